// Sequences of host calls on one CLAP instance, decoded from the fuzzer's bytes, through the
// module's binary interface: states of any content read and written a few bytes a call or failing
// part-way, blocks of events of any kind, time and value with missing or odd buffers, flushes,
// parameter queries and texts both ways, and activation in and out of order. Whatever the calls
// left, the instance's state loads into a fresh one with the same settings.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>
#include <vector>

#include "clap_host.h"
#include "fuzzed_buses.h"
#include "state_round_trip.h"

namespace {

// Loaded by the first input and kept for all later ones, so whatever the module holds outside an
// instance carries over from input to input. The host and the plug-in instances are made anew for
// each input.
std::unique_ptr<claphost::Module> module;

// Half the draws come from the edge list. The other half span the finite doubles only, so
// infinities and NaN reach the plug-in through the list alone.
double anyValue(FuzzedDataProvider& in) {
    static constexpr double kEdges[] = {0.0, 1.0, 0.5, -1.0, 2.0, 1e300, -0.0, __builtin_inf(), __builtin_nan("")};
    return in.ConsumeBool() ? in.PickValueInArray(kEdges) : in.ConsumeFloatingPoint<double>();
}

// A random 32-bit id would hardly ever match a parameter, so half the draws pick a small id, the
// bypass id (0x62797073) or CLAP_INVALID_ID.
clap_id anyId(FuzzedDataProvider& in) {
    static constexpr clap_id kIds[] = {0, 1, 2, 3, 4, 0x62797073, CLAP_INVALID_ID};
    return in.ConsumeBool() ? in.PickValueInArray(kIds) : in.ConsumeIntegral<clap_id>();
}

// The events keep the order they were drawn in, so their times need not ascend, and a time of up
// to 80 can lie past the end of a block, which has at most 64 frames.
claphost::Events anyEvents(FuzzedDataProvider& in) {
    claphost::Events events;
    const int count = in.ConsumeIntegralInRange(0, 12);
    for (int k = 0; k < count; ++k) {
        clap_event_param_value_t e{};
        // The size written here is drawn apart from the sizeof e bytes stored below, so the two
        // can disagree; space and type may likewise name another kind of event than the body
        // holds. The braces evaluate left to right, which fixes the order in which the fuzzer's
        // bytes are used.
        e.header = {static_cast<uint32_t>(in.ConsumeBool() ? sizeof e : in.ConsumeIntegralInRange(0, 64)),
                    in.ConsumeIntegralInRange<uint32_t>(0, 80), in.ConsumeBool() ? uint16_t{0} : uint16_t{1},
                    static_cast<uint16_t>(in.ConsumeBool() ? CLAP_EVENT_PARAM_VALUE
                                                           : in.ConsumeIntegralInRange<uint16_t>(0, 12)),
                    0};
        e.param_id = anyId(in);
        e.value = anyValue(in);
        events.addRaw(&e, sizeof e);
    }
    return events;
}

// Each buffer holds 64 samples whatever the frame count, so its pointer is valid even for a block
// of 0 frames, and 64 is also the largest block the instance is activated for. A buffer repeats
// one finite float value throughout.
template <typename Sample>
void process(const clap_plugin_t* plugin, FuzzedDataProvider& in) {
    const uint32_t frames = in.ConsumeIntegralInRange<uint32_t>(0, 64);
    std::vector<Sample> buffers[4];
    for (auto& b : buffers) b.assign(64, static_cast<Sample>(in.ConsumeFloatingPoint<float>()));
    const claphost::Events events = anyEvents(in);
    const FuzzedBuses<Sample> buses = anyBuses(in, buffers);
    claphost::process<Sample>(plugin, buses.ins, buses.outs, frames, in.ConsumeBool() ? &events : nullptr);
}

}  // namespace

// Each input builds one instance, activates it, spends its bytes on calls, and then checks that
// the state left behind survives a save and a load. An empty input skips the calls and checks the
// state of an instance that was only activated.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!module) module = std::make_unique<claphost::Module>(VELOSTRA_CLAP_BINARY);
    FuzzedDataProvider in(data, size);
    claphost::Host host;
    claphost::Plugin c(*module, host);
    const clap_plugin_t* p = c.plugin;
    c.activate(48000.0, 1, 64);
    // Choosing a call uses up at least one byte, so the loop ends. If the bytes run out inside a
    // case, integers come out as the low end of their range and booleans as false.
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 8)) {
            case 0: process<float>(p, in); break;
            case 1: process<double>(p, in); break;
            case 2: {
                // Up to 40 bytes, so the content can be shorter or longer than the 28 of a saved
                // state. The result of the load is ignored, as refusing such bytes is a valid
                // answer.
                const std::string bytes = in.ConsumeRandomLengthString(40);
                claphost::InStream stream(std::vector<unsigned char>(bytes.begin(), bytes.end()),
                                          in.ConsumeIntegralInRange<uint64_t>(0, 30),
                                          in.ConsumeIntegralInRange<uint64_t>(0, 40));
                c.state->load(p, stream.stream());
                break;
            }
            case 3: {
                claphost::OutStream stream(in.ConsumeIntegralInRange<uint64_t>(0, 30),
                                           in.ConsumeIntegralInRange<uint64_t>(0, 40));
                c.state->save(p, stream.stream());
                break;
            }
            case 4: {
                const claphost::Events events = anyEvents(in);
                c.params->flush(p, in.ConsumeBool() ? events.list() : nullptr, nullptr);
                break;
            }
            case 5: {
                char text[64];
                // The capacity drawn is at most 64, the size of text, so a plug-in that respects
                // it stays inside the array; 0 is drawn too.
                c.params->value_to_text(p, anyId(in), anyValue(in), text, in.ConsumeIntegralInRange<uint32_t>(0, 64));
                const std::string typed = in.ConsumeRandomLengthString(80);
                double value = 0.0;
                c.params->text_to_value(p, anyId(in), typed.c_str(), &value);
                clap_param_info_t info;
                c.params->get_info(p, in.ConsumeIntegralInRange<uint32_t>(0, 6), &info);
                c.params->get_value(p, anyId(in), &value);
                break;
            }
            case 6: {
                clap_audio_port_info_t info;
                c.ports->get(p, in.ConsumeIntegralInRange<uint32_t>(0, 2), in.ConsumeBool(), &info);
                p->get_extension(p, in.ConsumeRandomLengthString(20).c_str());
                break;
            }
            case 7: {
                // CLAP allows deactivate only on an active plug-in, hence the test. The calls go
                // straight to p, so the flag has to be cleared by hand. The rate that follows may
                // be negative, infinite or NaN, and the later cases go ahead whether or not it was
                // accepted.
                if (c.active) {
                    p->stop_processing(p);
                    p->deactivate(p);
                    c.active = false;
                }
                c.activate(anyValue(in), 1, 64);
                break;
            }
            default: p->reset(p); break;
        }
    }
    claphost::OutStream saved;
    // The 28 bytes are an 8-byte header and five floats of 4 bytes each.
    if (!c.state->save(p, saved.stream()) || saved.bytes.size() != 28) __builtin_trap();
    claphost::Plugin d(*module, host);
    claphost::InStream reread(saved.bytes);
    claphost::OutStream resaved;
    if (!d.state->load(d.plugin, reread.stream()) || !d.state->save(d.plugin, resaved.stream())) __builtin_trap();
    // Adding 8 skips the header on both sides. A saved 1.5 has to come back as 1.0, while a NaN
    // passes the clamp and has to come back with the same bits.
    if (!sameSettingsAfterReload(saved.bytes.data() + 8, resaved.bytes.data() + 8)) __builtin_trap();
    return 0;
}

// Sequences of host calls on one VST 3 instance, decoded from the fuzzer's bytes, through the
// module's binary interface: states of any size and content read in pieces of any size, process
// calls with parameter changes at any offset and of any value and with missing or odd buffers,
// bus and arrangement queries with any index, value texts both ways, and any set-up. Whatever the
// calls left, the instance's state loads into a fresh one with the same settings.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>
#include <vector>

#include "fuzzed_buses.h"
#include "state_round_trip.h"
#include "vst3_host.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// Shared by all inputs of the run: the binary is loaded once, and each input makes its own
// instances from it.
std::unique_ptr<vst3host::Module> module;

// Serves for parameter values and for the sample rate. Infinities and NaN come only from the list,
// as the other draws are finite.
double anyValue(FuzzedDataProvider& in) {
    static constexpr double kEdges[] = {0.0, 1.0, 0.5, -1.0, 2.0, 1e300, -0.0, __builtin_inf(), __builtin_nan("")};
    return in.ConsumeBool() ? in.PickValueInArray(kEdges) : in.ConsumeFloatingPoint<double>();
}

// Besides small ids and the bypass id, the list has 0xFFFFFFFF, which VST 3 reserves for "no
// parameter", and 0x7FFFFFFF, the top of the range open to plug-ins.
ParamID anyId(FuzzedDataProvider& in) {
    static constexpr ParamID kIds[] = {0, 1, 2, 3, 4, 0x62797073, 0xFFFFFFFF, 0x7FFFFFFF};
    return in.ConsumeBool() ? in.PickValueInArray(kIds) : in.ConsumeIntegral<ParamID>();
}

// The frame count can be negative, yet the buffers always hold 64 samples, the largest count
// drawn. Nothing ties Sample to the sample size of the last set-up, so a block of doubles can
// reach a processor set up for floats.
template <typename Sample>
void process(IAudioProcessor* processor, FuzzedDataProvider& in) {
    const int32 frames = in.ConsumeIntegralInRange<int32>(-2, 64);
    std::vector<Sample> buffers[4];
    for (auto& b : buffers) b.assign(64, static_cast<Sample>(in.ConsumeFloatingPoint<float>()));
    vst3host::ParamChanges changes;
    const int queues = in.ConsumeIntegralInRange(0, 20);
    for (int q = 0; q < queues; ++q) {
        std::vector<vst3host::Point> points(in.ConsumeIntegralInRange(0, 6));
        // Offsets run from -3 to 70, so they fall on both sides of the block, and they are not
        // sorted. A queue may have no points, and two queues may carry the same id.
        for (auto& p : points) p = {in.ConsumeIntegralInRange<int32>(-3, 70), anyValue(in)};
        changes.add(anyId(in), points);
    }
    const FuzzedBuses<Sample> buses = anyBuses(in, buffers);
    vst3host::process<Sample>(processor, buses.ins, buses.outs, frames, in.ConsumeBool() ? &changes : nullptr);
}

}  // namespace

// One instance is started and takes calls until the bytes run out; then its state must load into a
// second one. The results of the calls in the loop are ignored, since a refusal is a valid answer
// there; only the round trip at the end can trap.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!module) module = std::make_unique<vst3host::Module>(VELOSTRA_VST3_BINARY);
    FuzzedDataProvider in(data, size);
    vst3host::Plugin p(*module);
    p.start(48000.0, kSample32, 64);
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange(0, 9)) {
            case 0: process<float>(p.processor, in); break;
            case 1: process<double>(p.processor, in); break;
            case 2: {
                const auto piece = in.ConsumeIntegralInRange<int32>(1, 24);
                const std::string bytes = in.ConsumeRandomLengthString(40);
                // The piece size makes the reader cope with short reads: 20 bytes in pieces of 3
                // take seven reads, and a piece can also end in the middle of a float. The same
                // kind of bytes goes to either the component or the controller.
                vst3host::MemoryStream stream(std::vector<char>(bytes.begin(), bytes.end()), piece);
                if (in.ConsumeBool()) {
                    p.component->setState(&stream);
                } else {
                    p.controller->setComponentState(&stream);
                }
                break;
            }
            case 3: {
                vst3host::MemoryStream stream({}, in.ConsumeIntegralInRange<int32>(1, 24));
                // A read-only stream stands for a host whose stream refuses the write.
                stream.readOnly = in.ConsumeBool();
                p.component->getState(&stream);
                break;
            }
            case 4: {
                BusInfo bus;
                // Media types and directions are 0 or 1 in VST 3, so -1 and 2 lie just outside on
                // either side.
                p.component->getBusInfo(in.ConsumeIntegralInRange(-1, 2), in.ConsumeIntegralInRange(-1, 2),
                                        in.ConsumeIntegralInRange(-1, 2), bus);
                p.component->activateBus(in.ConsumeIntegralInRange(-1, 2), in.ConsumeIntegralInRange(-1, 2),
                                         in.ConsumeIntegralInRange(-1, 2), in.ConsumeBool());
                SpeakerArrangement arrangement = 0;
                p.processor->getBusArrangement(in.ConsumeIntegralInRange(-1, 2), in.ConsumeIntegralInRange(-1, 2),
                                               arrangement);
                break;
            }
            case 5: {
                SpeakerArrangement a[3] = {in.ConsumeIntegral<uint64>(), SpeakerArr::kStereo, SpeakerArr::kMono};
                // Both lists share the array: up to three inputs start at a[0] and up to two
                // outputs at a[1], so the largest counts end exactly at a[2]. Raising a limit
                // means enlarging the array.
                p.processor->setBusArrangements(a, in.ConsumeIntegralInRange(-1, 3), a + 1,
                                                in.ConsumeIntegralInRange(-1, 2));
                break;
            }
            case 6: {
                String128 text;
                p.controller->getParamStringByValue(anyId(in), anyValue(in), text);
                std::u16string typed;
                // Going through unsigned char keeps bytes from 0x80 up in the range of one byte:
                // 0xB0 becomes 0x00B0, where a signed char would be extended to 0xFFB0.
                for (char c : in.ConsumeRandomLengthString(80)) typed.push_back(static_cast<unsigned char>(c));
                ParamValue value = 0.0;
                p.controller->getParamValueByString(anyId(in), typed.data(), value);
                break;
            }
            case 7: {
                ParameterInfo info;
                p.controller->getParameterInfo(in.ConsumeIntegralInRange(-1, 6), info);
                p.controller->setParamNormalized(anyId(in), anyValue(in));
                p.controller->getParamNormalized(anyId(in));
                p.controller->normalizedParamToPlain(anyId(in), anyValue(in));
                break;
            }
            case 8: {
                ProcessSetup setup{kRealtime, in.ConsumeIntegralInRange(-1, 2), 64, anyValue(in)};
                // VST 3 allows a new set-up only while the component is inactive, so it is
                // switched off first. It is switched on again even if the set-up was refused, and
                // later blocks then run with whatever the processor kept.
                p.component->setActive(false);
                p.processor->setupProcessing(setup);
                p.component->setActive(true);
                break;
            }
            default: p.processor->setProcessing(in.ConsumeBool()); break;
        }
    }
    vst3host::MemoryStream saved;
    // The component's state is five floats of 4 bytes, 20 in all, with no header, so the
    // comparison below starts at the first byte.
    if (p.component->getState(&saved) != kResultOk || saved.bytes().size() != 20) __builtin_trap();
    // This instance is never started: a state has to load and save before any set-up or
    // activation.
    vst3host::Plugin q(*module);
    vst3host::MemoryStream reread(saved.bytes()), resaved;
    if (q.component->setState(&reread) != kResultOk || q.component->getState(&resaved) != kResultOk) __builtin_trap();
    const auto* before = reinterpret_cast<const unsigned char*>(saved.bytes().data());
    if (!sameSettingsAfterReload(before, reinterpret_cast<const unsigned char*>(resaved.bytes().data()))) {
        __builtin_trap();
    }
    return 0;
}

// Sequences of host calls on one instance, decoded from the fuzzer's bytes, through the library's
// binary interface: every dispatcher opcode with any index and value and valid pointers, texts of
// any length, chunks of any size and content, any sample rate or parameter value, and processing
// calls of a few frames in both precisions.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vst_host.h"

namespace {

std::unique_ptr<vsthost::PluginLibrary> library;

// Floats a host may send: anything, with the edges of the range and the non-numbers often.
float anyFloat(FuzzedDataProvider& in) {
    static constexpr float kEdges[] = {0.0f,
                                       1.0f,
                                       -1.0f,
                                       0.5f,
                                       44100.0f,
                                       1e-45f,
                                       3.4e38f,
                                       -0.0f,
                                       __builtin_inff(),
                                       -__builtin_inff(),
                                       __builtin_nanf("")};
    return in.ConsumeBool() ? in.PickValueInArray(kEdges) : in.ConsumeFloatingPoint<float>();
}

template <typename Sample>
void process(AEffect* e, FuzzedDataProvider& in) {
    const int32_t frames = in.ConsumeIntegralInRange<int32_t>(-2, 64);
    std::vector<Sample> buffers[4];
    for (auto& b : buffers) {
        b.assign(64, Sample(0));
        for (auto& x : b) x = static_cast<Sample>(anyFloat(in));
    }
    const bool inPlace = in.ConsumeBool();
    Sample* ins[] = {buffers[0].data(), buffers[1].data()};
    Sample* outs[] = {buffers[inPlace ? 0 : 2].data(), buffers[inPlace ? 1 : 3].data()};
    if constexpr (sizeof(Sample) == 4) {
        e->processReplacing(e, ins, outs, frames);
    } else {
        e->processDoubleReplacing(e, ins, outs, frames);
    }
}

void dispatch(AEffect* e, FuzzedDataProvider& in) {
    const VstInt32 opcode = in.ConsumeIntegralInRange<VstInt32>(-1, 80);
    if (opcode == effClose) return;  // the instance ends with the input
    const VstInt32 index =
        in.ConsumeBool() ? in.ConsumeIntegralInRange<VstInt32>(-1, 4) : in.ConsumeIntegral<VstInt32>();
    VstIntPtr value = in.ConsumeIntegral<VstIntPtr>();
    const float opt = anyFloat(in);
    std::vector<char> buffer(1024, 0);  // room for any text or record an opcode writes
    void* ptr = buffer.data();
    std::string text;
    std::vector<uint8_t> chunk;
    void* address = nullptr;
    void* arrangements[2] = {&address, &address};
    switch (opcode) {
        case effSetProgramName:
        case effCanDo:
        case effString2Parameter:
            text = in.ConsumeRandomLengthString(300);
            ptr = text.data();
            break;
        case effSetChunk:
            chunk = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 64));
            chunk.reserve(1);  // a valid pointer also for an empty chunk
            ptr = chunk.data();
            value = static_cast<VstIntPtr>(chunk.size());
            break;
        case effGetChunk:
        case effEditGetRect: ptr = &address; break;
        case effGetSpeakerArrangement:
            value = reinterpret_cast<VstIntPtr>(&arrangements[0]);
            ptr = &arrangements[1];
            break;
        default: break;
    }
    const VstIntPtr result = e->dispatcher(e, opcode, index, value, ptr, opt);
    if (opcode == effGetChunk && result > 0 && address) {  // read it all, as a host copies it
        std::vector<uint8_t> copy(static_cast<size_t>(result));
        std::memcpy(copy.data(), address, copy.size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    library = std::make_unique<vsthost::PluginLibrary>(VELOSTRA_VST_PLUGIN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    vsthost::Effect effect(*library);
    AEffect* e = effect.record();
    while (in.remaining_bytes() > 0) {
        switch (in.ConsumeIntegralInRange<int>(0, 5)) {
            case 0:
            case 1: dispatch(e, in); break;
            case 2: e->setParameter(e, in.ConsumeIntegralInRange<VstInt32>(-2, 5), anyFloat(in)); break;
            case 3: e->getParameter(e, in.ConsumeIntegralInRange<VstInt32>(-2, 5)); break;
            case 4: process<float>(e, in); break;
            default: process<double>(e, in); break;
        }
    }
    return 0;
}

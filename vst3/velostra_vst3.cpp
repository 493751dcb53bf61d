#include "velostra_vst3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "state_chunk.h"
#include "stereo_block.h"
#include "value_text.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using velostra::kNumParameters;
using velostra::kParameters;

namespace {

constexpr int kBypassIndex = kNumParameters;

void copyUtf16(const char* text, char16* out, size_t capacity) {
    size_t i = 0;
    for (; text[i] && i + 1 < capacity; ++i) out[i] = static_cast<char16>(static_cast<unsigned char>(text[i]));
    out[i] = 0;
}

// Reads up to `size` bytes, as many as the stream gives in as many reads as it takes, into
// `total`. A stream that fails, rather than ends, holds a damaged state: false.
bool readFully(IBStream* stream, char* data, int32 size, int32& total) {
    total = 0;
    while (total < size) {
        int32 got = 0;
        if (stream->read(data + total, size - total, &got) != kResultOk || got > size - total) return false;
        if (got <= 0) break;
        total += got;
    }
    return true;
}

bool writeFully(IBStream* stream, char* data, int32 size) {
    int32 total = 0;
    while (total < size) {
        int32 put = 0;
        if (stream->write(data + total, size - total, &put) != kResultOk || put <= 0 || put > size - total)
            return false;
        total += put;
    }
    return true;
}

// The next point of one parameter's queue in a block, its offset held within 0..frames.
struct Cursor {
    IParamValueQueue* queue;
    int index;
    int32 count;
    int32 offset;
    double value;

    bool load(int32 frames) {
        while (index < count) {
            int32 at = 0;
            double v = 0.0;
            if (queue->getPoint(index, at, v) == kResultOk) {
                offset = std::clamp(at, int32{0}, frames);
                value = v;
                return true;
            }
            ++index;  // a point the host cannot give is skipped
        }
        return false;
    }
};

// Hosts pass references as pointers, and a faulty one may pass null. A compiler may take a
// reference to be never null, so the address is hidden from it before it is tested.
bool isNull(const void* address) {
    __asm__("" : "+r"(address));
    return address == nullptr;
}

constexpr int kMostQueues = 16;  // a host with more (one parameter twice) gets their last points from the start

}  // namespace

VelostraVst3::VelostraVst3() {
    velostra::seedNoiseState(left_);
    velostra::seedNoiseState(right_);
    for (int i = 0; i < kNumParameters; ++i) controllerValues_[i] = parameters_.get(i);
    controllerValues_[kBypassIndex] = 0.0;
}

tresult PLUGIN_API VelostraVst3::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    void* face = nullptr;
    if (FUnknown::iid == iid || IPluginBase::iid == iid || IComponent::iid == iid) {
        face = static_cast<IComponent*>(this);
    } else if (IAudioProcessor::iid == iid) {
        face = static_cast<IAudioProcessor*>(this);
    } else if (IProcessContextRequirements::iid == iid) {
        face = static_cast<IProcessContextRequirements*>(this);
    } else if (IEditController::iid == iid) {
        face = static_cast<IEditController*>(this);
    }
    *obj = face;
    if (!face) return kNoInterface;
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API VelostraVst3::addRef() { return ++references_; }

uint32 PLUGIN_API VelostraVst3::release() {
    const uint32 left = --references_;
    if (left == 0) delete this;
    return left;
}

// The instance holds no reference to the host's context or handler: nothing to take or drop.
tresult PLUGIN_API VelostraVst3::initialize(FUnknown*) { return kResultOk; }
tresult PLUGIN_API VelostraVst3::terminate() { return kResultOk; }

// Its own controller: there is no separate controller class.
tresult PLUGIN_API VelostraVst3::getControllerClassId(TUID) { return kNotImplemented; }
tresult PLUGIN_API VelostraVst3::setIoMode(IoMode) { return kNotImplemented; }

int32 PLUGIN_API VelostraVst3::getBusCount(MediaType type, BusDirection dir) {
    return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult PLUGIN_API VelostraVst3::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    if (type != kAudio || (dir != kInput && dir != kOutput) || index != 0 || isNull(&bus)) return kInvalidArgument;
    std::memset(&bus, 0, sizeof bus);
    bus.mediaType = kAudio;
    bus.direction = dir;
    bus.channelCount = 2;
    copyUtf16(dir == kInput ? "Stereo In" : "Stereo Out", bus.name, 128);
    bus.busType = kMain;
    bus.flags = BusInfo::kDefaultActive;
    return kResultOk;
}

tresult PLUGIN_API VelostraVst3::getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) {
    if (isNull(&inInfo) || isNull(&outInfo) || inInfo.mediaType != kAudio || inInfo.busIndex != 0) return kResultFalse;
    outInfo = {kAudio, 0, inInfo.channel};
    return kResultOk;
}

tresult PLUGIN_API VelostraVst3::activateBus(MediaType type, BusDirection dir, int32 index, TBool) {
    return getBusCount(type, dir) > index && index >= 0 ? kResultOk : kInvalidArgument;
}

// Activation and processing carry the state on, as the VST 2's suspend and resume do.
tresult PLUGIN_API VelostraVst3::setActive(TBool) { return kResultOk; }
tresult PLUGIN_API VelostraVst3::setProcessing(TBool) { return kResultOk; }

void VelostraVst3::showInController(const float (&values)[kNumParameters], bool bypassed) {
    for (int i = 0; i < kNumParameters; ++i) controllerValues_[i] = values[i];
    controllerValues_[kBypassIndex] = bypassed ? 1.0 : 0.0;
}

// The state is the VST 2's chunk (four floats, x86 byte order) and then the bypass as a fifth
// float, 0 or 1. A VST 2 chunk is a state without a bypass, and the VST 2 reads the first 16 bytes
// of this.
bool VelostraVst3::readState(IBStream* state, float (&values)[kNumParameters], bool& bypassed) {
    if (!state) return false;
    char bytes[velostra::kBypassedStateBytes];
    int32 got = 0;
    return readFully(state, bytes, sizeof bytes, got) && velostra::readBypassedState(bytes, got, values, bypassed);
}

tresult VelostraVst3::setProcessorState(IBStream* state) {
    float values[kNumParameters];
    bool bypassed = false;
    if (!readState(state, values, bypassed)) return kResultFalse;
    for (int i = 0; i < kNumParameters; ++i) parameters_.set(i, values[i]);
    bypassed_.store(bypassed, std::memory_order_relaxed);
    showInController(values, bypassed);  // one object is both sides: the controller shows it at once
    return kResultOk;
}

tresult VelostraVst3::getProcessorState(IBStream* state) {
    if (!state) return kInvalidArgument;
    unsigned char bytes[velostra::kBypassedStateBytes];
    velostra::writeBypassedState(parameters_, bypassed_.load(std::memory_order_relaxed), bytes);
    return writeFully(state, reinterpret_cast<char*>(bytes), sizeof bytes) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API VelostraVst3::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                    SpeakerArrangement* outputs, int32 numOuts) {
    if (numIns < 0 || numOuts < 0) return kInvalidArgument;
    const bool stereo = numIns == 1 && numOuts == 1 && inputs && outputs && inputs[0] == SpeakerArr::kStereo &&
                        outputs[0] == SpeakerArr::kStereo;
    return stereo ? kResultTrue : kResultFalse;  // anything else leaves the buses stereo
}

tresult PLUGIN_API VelostraVst3::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if ((dir != kInput && dir != kOutput) || index != 0 || isNull(&arr)) return kInvalidArgument;
    arr = SpeakerArr::kStereo;
    return kResultTrue;
}

tresult PLUGIN_API VelostraVst3::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API VelostraVst3::getLatencySamples() { return 0; }
uint32 PLUGIN_API VelostraVst3::getTailSamples() { return kNoTail; }
uint32 PLUGIN_API VelostraVst3::getProcessContextRequirements() { return 0; }

// The rate is kept in single precision, as the VST 2 keeps the rate its host gives; a rate that is
// not a positive number is refused and the last good one stays.
tresult PLUGIN_API VelostraVst3::setupProcessing(ProcessSetup& setup) {
    if (isNull(&setup) || canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
    const auto rate = static_cast<float>(setup.sampleRate);
    if (!std::isfinite(rate) || rate <= 0.0f) return kResultFalse;
    sampleRate_.store(rate, std::memory_order_relaxed);
    return kResultOk;
}

int VelostraVst3::indexOf(ParamID id) {
    if (id < static_cast<ParamID>(kNumParameters)) return static_cast<int>(id);
    return id == kBypassId ? kBypassIndex : -1;
}

void VelostraVst3::applyChange(int index, double value) {
    if (index == kBypassIndex) {
        bypassed_.store(value >= 0.5, std::memory_order_relaxed);
    } else if (index >= 0) {
        parameters_.set(index, static_cast<float>(value));  // the VST 2's setParameter takes a float
    }
}

template <typename Sample>
void VelostraVst3::render(Sample** in, Sample** out, int32 start, int32 frames) {
    const Sample* inputs[2] = {in[0] + start, in[1] + start};
    Sample* outputs[2] = {out[0] + start, out[1] + start};
    if (bypassed_.load(std::memory_order_relaxed)) {
        velostra::passStereoThrough(inputs, outputs, frames);
    } else {
        velostra::processStereoBlock(parameters_, sampleRate_.load(std::memory_order_relaxed), {left_, right_}, inputs,
                                     outputs, frames);
    }
}

// The block runs from one change point to the next; the changes at a point are applied between
// the two runs, as a VST 2 host sets parameters between calls. Points beyond the block's last
// sample are applied after it.
template <typename Sample>
void VelostraVst3::processBlock(ProcessData& data, Sample** in, Sample** out) {
    const int32 frames = std::max(data.numSamples, int32{0});
    Cursor cursors[kMostQueues];
    int queues = 0;
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 count = changes->getParameterCount();
        for (int32 q = 0; q < count; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            if (!queue) continue;
            const int index = indexOf(queue->getParameterId());
            if (index < 0) continue;
            if (queues < kMostQueues) {
                cursors[queues] = {queue, 0, queue->getPointCount(), 0, 0.0};
                if (cursors[queues].load(frames)) ++queues;
            } else {
                int32 at = 0;
                double value = 0.0;
                const int32 last = queue->getPointCount() - 1;
                if (last >= 0 && queue->getPoint(last, at, value) == kResultOk) applyChange(index, value);
            }
        }
    }
    int32 done = 0;
    for (;;) {
        int32 next = frames;
        for (int q = 0; q < queues; ++q) {
            if (cursors[q].index < cursors[q].count) next = std::min(next, cursors[q].offset);
        }
        if (in && next > done) render(in, out, done, next - done);
        done = next;
        bool pending = false;
        for (int q = 0; q < queues; ++q) {
            Cursor& c = cursors[q];
            while (c.index < c.count && c.offset <= done) {
                applyChange(indexOf(c.queue->getParameterId()), c.value);
                ++c.index;
                if (!c.load(frames)) break;
            }
            pending |= c.index < c.count;
        }
        if (!pending && done >= frames) break;
    }
    if (in && frames == 0) {
        // As a VST 2 call of no frames: no sample is touched, but the block's start is (a highpass
        // turned off forgets its memory).
        if (!bypassed_.load(std::memory_order_relaxed)) {
            velostra::processStereoBlock(parameters_, sampleRate_.load(std::memory_order_relaxed), {left_, right_}, in,
                                         out, 0);
        }
    }
}

tresult PLUGIN_API VelostraVst3::process(ProcessData& data) {
    if (isNull(&data)) return kInvalidArgument;
    const bool doubles = data.symbolicSampleSize == kSample64;
    auto channels = [&](AudioBusBuffers* buses, int32 count) -> void** {
        if (!buses || count < 1 || buses[0].numChannels < 2 || !buses[0].channelBuffers32) return nullptr;
        void** pointers = reinterpret_cast<void**>(buses[0].channelBuffers32);
        return pointers[0] && pointers[1] ? pointers : nullptr;
    };
    void** in = channels(data.inputs, data.numInputs);
    void** out = channels(data.outputs, data.numOutputs);
    if (out && !in && data.numSamples > 0) {  // no input to process: silence out
        for (int c = 0; c < 2; ++c) std::memset(out[c], 0, (doubles ? 8 : 4) * static_cast<size_t>(data.numSamples));
    }
    const bool audio = in && out && (doubles || data.symbolicSampleSize == kSample32);
    if (doubles) {
        processBlock(data, audio ? reinterpret_cast<double**>(in) : nullptr, reinterpret_cast<double**>(out));
    } else {
        processBlock(data, audio ? reinterpret_cast<float**>(in) : nullptr, reinterpret_cast<float**>(out));
    }
    if (out) data.outputs[0].silenceFlags = 0;
    if (data.outputs && data.numSamples > 0 && (doubles || data.symbolicSampleSize == kSample32)) {
        // What this plug-in does not write (a bus of one channel, channels past the pair, further
        // buses) is silence, not what the host left in it.
        const size_t bytes = (doubles ? 8 : 4) * static_cast<size_t>(data.numSamples);
        for (int32 b = 0; b < data.numOutputs; ++b) {
            void** buffers = reinterpret_cast<void**>(data.outputs[b].channelBuffers32);
            for (int32 c = b == 0 && out ? 2 : 0; buffers && c < data.outputs[b].numChannels; ++c) {
                if (buffers[c]) std::memset(buffers[c], 0, bytes);
            }
        }
    }
    return kResultOk;
}

tresult PLUGIN_API VelostraVst3::setComponentState(IBStream* state) {
    float values[kNumParameters];
    bool bypassed = false;
    if (!readState(state, values, bypassed)) return kResultFalse;
    showInController(values, bypassed);
    return kResultOk;
}

// The controller keeps nothing of its own: its state is empty.
tresult VelostraVst3::setControllerState(IBStream*) { return kResultOk; }
tresult VelostraVst3::getControllerState(IBStream*) { return kResultOk; }

int32 PLUGIN_API VelostraVst3::getParameterCount() { return kParameterCount; }

tresult PLUGIN_API VelostraVst3::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (paramIndex < 0 || paramIndex >= kParameterCount || isNull(&info)) return kInvalidArgument;
    std::memset(&info, 0, sizeof info);
    if (paramIndex == kBypassIndex) {
        info.id = kBypassId;
        copyUtf16("Bypass", info.title, 128);
        copyUtf16("Bypass", info.shortTitle, 128);
        info.stepCount = 1;
        info.flags = ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass;
        return kResultOk;
    }
    const velostra::ParameterInfo& p = kParameters[paramIndex];
    info.id = static_cast<ParamID>(paramIndex);
    copyUtf16(p.name, info.title, 128);
    copyUtf16(p.vstName, info.shortTitle, 128);
    info.defaultNormalizedValue = p.defaultValue;
    info.flags = ParameterInfo::kCanAutomate;
    return kResultOk;
}

// The texts the VST 2 shows for the same stored value.
tresult PLUGIN_API VelostraVst3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    const int index = indexOf(id);
    if (index < 0 || !string) return kInvalidArgument;
    char text[kVstMaxParamStrLen + 1] = {};
    if (index == kBypassIndex) {
        std::strcpy(text, valueNormalized >= 0.5 ? "On" : "Off");
    } else {
        velostra::valueText(index, static_cast<float>(valueNormalized), text);
    }
    copyUtf16(text, string, 128);
    return kResultOk;
}

tresult PLUGIN_API VelostraVst3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    const int index = indexOf(id);
    if (index < 0 || !string || isNull(&valueNormalized)) return kInvalidArgument;
    char text[64];
    size_t n = 0;
    for (; string[n] && n + 1 < sizeof text; ++n) {
        if (string[n] > 0x7F) return kResultFalse;
        text[n] = static_cast<char>(string[n]);
    }
    if (string[n]) return kResultFalse;  // longer than any value text
    text[n] = 0;
    if (index == kBypassIndex) {
        if (!std::strcmp(text, "On") || !std::strcmp(text, "1")) return valueNormalized = 1.0, kResultOk;
        if (!std::strcmp(text, "Off") || !std::strcmp(text, "0")) return valueNormalized = 0.0, kResultOk;
        return kResultFalse;
    }
    return velostra::storedValueOfText(text, index, valueNormalized) ? kResultOk : kResultFalse;
}

ParamValue PLUGIN_API VelostraVst3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    const int index = indexOf(id);
    if (index >= 0 && index < kNumParameters && kParameters[index].densityScale) return valueNormalized * 5.0 - 1.0;
    return valueNormalized;
}

ParamValue PLUGIN_API VelostraVst3::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    const int index = indexOf(id);
    if (index >= 0 && index < kNumParameters && kParameters[index].densityScale) return (plainValue + 1.0) / 5.0;
    return plainValue;
}

ParamValue PLUGIN_API VelostraVst3::getParamNormalized(ParamID id) {
    const int index = indexOf(id);
    return index >= 0 ? controllerValues_[index] : 0.0;
}

tresult PLUGIN_API VelostraVst3::setParamNormalized(ParamID id, ParamValue value) {
    const int index = indexOf(id);
    if (index < 0) return kInvalidArgument;
    controllerValues_[index] = value;
    return kResultOk;
}

tresult PLUGIN_API VelostraVst3::setComponentHandler(IComponentHandler*) { return kResultOk; }

IPlugView* PLUGIN_API VelostraVst3::createView(FIDString) { return nullptr; }

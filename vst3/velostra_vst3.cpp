#include "velostra_vst3.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "value_text.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using velostra::kNumParameters;
using velostra::PluginInstance;
using velostra::TimedChange;

namespace {

constexpr int kBypassIndex = PluginInstance::kBypassIndex;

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
    int parameter;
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

// The first input or output bus's channel pair, or null where there is none to use.
void** mainPair(AudioBusBuffers* buses, int32 count) {
    if (!buses || count < 1 || buses[0].numChannels < 2 || !buses[0].channelBuffers32) return nullptr;
    void** pointers = reinterpret_cast<void**>(buses[0].channelBuffers32);
    return pointers[0] && pointers[1] ? pointers : nullptr;
}

// What this plug-in does not write is silence, not what the host left in it: the pair when there
// is no input to process, a bus of one channel, the channels past the pair, further buses.
void silenceOutputs(ProcessData& data, size_t sampleBytes, int32 firstOfMainBus) {
    const size_t bytes = sampleBytes * static_cast<size_t>(data.numSamples);
    for (int32 b = 0; data.outputs && b < data.numOutputs; ++b) {
        void** buffers = reinterpret_cast<void**>(data.outputs[b].channelBuffers32);
        for (int32 c = b == 0 ? firstOfMainBus : 0; buffers && c < data.outputs[b].numChannels; ++c) {
            if (buffers[c]) std::memset(buffers[c], 0, bytes);
        }
    }
}

constexpr int kMostQueues = 16;  // a host with more (one parameter twice) gets their last points from the start

// The host's queues, one per parameter, as one sequence of changes in time order (at one offset,
// in queue order).
class QueueMerge {
public:
    QueueMerge(IParameterChanges* changes, int32 frames, PluginInstance& instance) : frames_(frames) {
        const int32 count = changes ? changes->getParameterCount() : 0;
        for (int32 q = 0; q < count; ++q) {
            IParamValueQueue* queue = changes->getParameterData(q);
            const int parameter = queue ? PluginInstance::indexOf(queue->getParameterId()) : -1;
            if (parameter < 0) continue;
            if (queues_ < kMostQueues) {
                cursors_[queues_] = {queue, parameter, 0, queue->getPointCount(), 0, 0.0};
                if (cursors_[queues_].load(frames)) ++queues_;
                continue;
            }
            int32 at = 0;
            double value = 0.0;
            const int32 last = queue->getPointCount() - 1;
            if (last >= 0 && queue->getPoint(last, at, value) == kResultOk) instance.set(parameter, value);
        }
    }

    bool operator()(TimedChange& change) {
        Cursor* first = nullptr;
        for (int q = 0; q < queues_; ++q) {
            Cursor& c = cursors_[q];
            if (c.index < c.count && (!first || c.offset < first->offset)) first = &c;
        }
        if (!first) return false;
        change = {first->offset, first->parameter, first->value};
        ++first->index;
        if (!first->load(frames_)) first->index = first->count;
        return true;
    }

private:
    Cursor cursors_[kMostQueues];
    int queues_ = 0;
    int32 frames_;
};

// Hosts pass references as pointers, and a faulty one may pass null. A compiler may take a
// reference to be never null, so the address is hidden from it before it is tested.
bool isNull(const void* address) {
    __asm__("" : "+r"(address));
    return address == nullptr;
}

}  // namespace

VelostraVst3::VelostraVst3() {
    for (int i = 0; i < kParameterCount; ++i) controllerValues_[i] = instance_.value(i);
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
    char bytes[PluginInstance::kStateBytes];
    int32 got = 0;
    return readFully(state, bytes, sizeof bytes, got) && PluginInstance::readState(bytes, got, values, bypassed);
}

tresult VelostraVst3::setProcessorState(IBStream* state) {
    float values[kNumParameters];
    bool bypassed = false;
    if (!readState(state, values, bypassed)) return kResultFalse;
    for (int i = 0; i < kNumParameters; ++i) instance_.set(i, values[i]);
    instance_.set(kBypassIndex, bypassed ? 1.0 : 0.0);
    showInController(values, bypassed);  // one object is both sides: the controller shows it at once
    return kResultOk;
}

tresult VelostraVst3::getProcessorState(IBStream* state) {
    if (!state) return kInvalidArgument;
    unsigned char bytes[PluginInstance::kStateBytes];
    instance_.saveState(bytes);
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
    return instance_.setSampleRate(setup.sampleRate) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API VelostraVst3::process(ProcessData& data) {
    if (isNull(&data)) return kInvalidArgument;
    const bool doubles = data.symbolicSampleSize == kSample64;
    const bool knownSize = doubles || data.symbolicSampleSize == kSample32;
    void** in = mainPair(data.inputs, data.numInputs);
    void** out = mainPair(data.outputs, data.numOutputs);
    const bool audio = in && out && knownSize;
    QueueMerge changes(data.inputParameterChanges, std::max(data.numSamples, int32{0}), instance_);
    if (doubles) {
        instance_.render(audio ? reinterpret_cast<double**>(in) : nullptr, reinterpret_cast<double**>(out),
                         data.numSamples, changes);
    } else {
        instance_.render(audio ? reinterpret_cast<float**>(in) : nullptr, reinterpret_cast<float**>(out),
                         data.numSamples, changes);
    }
    if (out) data.outputs[0].silenceFlags = 0;
    if (knownSize && data.numSamples > 0) silenceOutputs(data, doubles ? 8 : 4, audio ? 2 : 0);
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
    info.id = PluginInstance::idOf(paramIndex);
    copyUtf16(PluginInstance::name(paramIndex), info.title, 128);
    copyUtf16(PluginInstance::shortName(paramIndex), info.shortTitle, 128);
    info.defaultNormalizedValue = PluginInstance::defaultValue(paramIndex);
    info.flags = ParameterInfo::kCanAutomate;
    if (paramIndex == kBypassIndex) {
        info.stepCount = 1;
        info.flags |= ParameterInfo::kIsBypass;
    }
    return kResultOk;
}

// The texts the VST 2 shows for the same stored value.
tresult PLUGIN_API VelostraVst3::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    const int index = PluginInstance::indexOf(id);
    char text[velostra::kValueTextPlaces + 1];
    if (index < 0 || !string || !velostra::valueText(index, valueNormalized, text, sizeof text))
        return kInvalidArgument;
    copyUtf16(text, string, 128);
    return kResultOk;
}

tresult PLUGIN_API VelostraVst3::getParamValueByString(ParamID id, TChar* string, ParamValue& valueNormalized) {
    const int index = PluginInstance::indexOf(id);
    if (index < 0 || !string || isNull(&valueNormalized)) return kInvalidArgument;
    char text[64];
    size_t n = 0;
    for (; string[n] && n + 1 < sizeof text; ++n) {
        if (string[n] > 0x7F) return kResultFalse;
        text[n] = static_cast<char>(string[n]);
    }
    if (string[n]) return kResultFalse;  // longer than any value text
    text[n] = 0;
    return velostra::storedValueOfText(index, text, valueNormalized) ? kResultOk : kResultFalse;
}

ParamValue PLUGIN_API VelostraVst3::normalizedParamToPlain(ParamID id, ParamValue valueNormalized) {
    const int index = PluginInstance::indexOf(id);
    return index >= 0 && index < kNumParameters ? velostra::shownInDouble(index, valueNormalized) : valueNormalized;
}

ParamValue PLUGIN_API VelostraVst3::plainParamToNormalized(ParamID id, ParamValue plainValue) {
    const int index = PluginInstance::indexOf(id);
    return index >= 0 && index < kNumParameters ? velostra::storedInDouble(index, plainValue) : plainValue;
}

ParamValue PLUGIN_API VelostraVst3::getParamNormalized(ParamID id) {
    const int index = PluginInstance::indexOf(id);
    return index >= 0 ? controllerValues_[index] : 0.0;
}

tresult PLUGIN_API VelostraVst3::setParamNormalized(ParamID id, ParamValue value) {
    const int index = PluginInstance::indexOf(id);
    if (index < 0) return kInvalidArgument;
    controllerValues_[index] = value;
    return kResultOk;
}

tresult PLUGIN_API VelostraVst3::setComponentHandler(IComponentHandler*) { return kResultOk; }

IPlugView* PLUGIN_API VelostraVst3::createView(FIDString) { return nullptr; }

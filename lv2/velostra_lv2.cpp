// The LV2 binding: the host's calls translated to the core, as the VST makes them. Controls show
// Density on the -1..4 scale that hosts display for the VST and the others as the VST's 0..1
// values; audio runs the VST's 32-bit stereo path, seeded as a new VST instance is.
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "channel_state.h"
#include "float_mode.h"
#include "parameter_set.h"
#include "parameters.h"
#include "stereo_block.h"

namespace {

constexpr const char* kUri = "urn:quillhaven:velostra";

// The controls first, in the VST's parameter order, then the audio (as the description numbers them).
enum Port : uint32_t {
    kControls = 0,
    kInputLeft = velostra::kNumParameters,
    kInputRight,
    kOutputLeft,
    kOutputRight,
    kPortCount
};

struct VelostraLv2 {
    explicit VelostraLv2(float rate) : sampleRate(rate) {
        velostra::seedNoiseState(left);
        velostra::seedNoiseState(right);
    }

    // A control's value reaches the core only within its range; NaN keeps the last good value.
    void readControls() {
        for (int i = 0; i < velostra::kNumParameters; ++i) {
            if (!controls[i] || std::isnan(*controls[i])) continue;
            const velostra::ParameterInfo& p = velostra::kParameters[i];
            parameters.set(i, velostra::storedValue(i, std::clamp(*controls[i], p.shownMinimum, p.shownMaximum)));
        }
    }

    float sampleRate;
    velostra::ChannelState left, right;
    velostra::StereoAhead ahead;
    velostra::ParameterSet parameters;  // the VST's values, the last good ones
    const float* controls[velostra::kNumParameters] = {};
    const float* inputs[2] = {};
    float* outputs[2] = {};
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
    // The VST's rate is a float: a rate that is none, or none as a float, gives no instance.
    if (!(rate > 0.0 && rate <= std::numeric_limits<float>::max())) return nullptr;
    const auto sampleRate = static_cast<float>(rate);
    if (!(sampleRate > 0.0f)) return nullptr;
    return new (std::nothrow) VelostraLv2(sampleRate);
}

void connectPort(LV2_Handle handle, uint32_t port, void* data) {
    auto* v = static_cast<VelostraLv2*>(handle);
    if (port < kInputLeft) {
        v->controls[port] = static_cast<const float*>(data);
    } else if (port < kOutputLeft) {
        v->inputs[port - kInputLeft] = static_cast<const float*>(data);
    } else if (port < kPortCount) {
        v->outputs[port - kOutputLeft] = static_cast<float*>(data);
    }
}

void run(LV2_Handle handle, uint32_t frames) {
    const velostra::SpecifiedFloatMode mode;  // turning a control into the VST's value is arithmetic too
    auto* v = static_cast<VelostraLv2*>(handle);
    v->readControls();
    if (frames > static_cast<uint32_t>(INT32_MAX)) return;  // no buffer holds that many
    // A run of no frames reads and writes no sample, but starts a block as the VST's does.
    if (frames > 0 && (!v->inputs[0] || !v->inputs[1] || !v->outputs[0] || !v->outputs[1])) {
        for (float* out : v->outputs) {  // nothing to process: what is connected is silent
            if (out) std::fill_n(out, frames, 0.0f);
        }
        return;
    }
    velostra::processStereoBlock(v->parameters, v->sampleRate, {v->left, v->right, &v->ahead}, v->inputs, v->outputs,
                                 static_cast<int32_t>(frames));
}

void cleanup(LV2_Handle handle) { delete static_cast<VelostraLv2*>(handle); }

const void* extensionData(const char*) { return nullptr; }

// Activation keeps the state, as the VST's resume and suspend do: a host that deactivates and
// activates again hears the same continuation as from the VST.
const LV2_Descriptor kDescriptor = {kUri, instantiate, connectPort, nullptr, run, nullptr, cleanup, extensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }

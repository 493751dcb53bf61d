#pragma once

// What the VST 3 and CLAP suites compare with: stereo test signals, bit-for-bit comparison, and the
// VST 2 library called with a block split at parameter changes, the values set between the calls,
// as a VST 2 host would.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "cross_target_scenario.h"
#include "vst_host.h"

namespace splitblocks {

template <typename Sample>
using Stereo = std::vector<std::vector<Sample>>;

template <typename Sample>
Stereo<Sample> signal(size_t frames, uint32_t seed) {
    std::vector<double> l, r;
    scenario::input(l, r, static_cast<int32_t>(frames), seed);
    return {std::vector<Sample>(l.begin(), l.end()), std::vector<Sample>(r.begin(), r.end())};
}

template <typename Sample>
bool sameBits(const Stereo<Sample>& a, const Stereo<Sample>& b) {
    return a.size() == b.size() && a[0].size() == b[0].size() &&
           std::memcmp(a[0].data(), b[0].data(), a[0].size() * sizeof(Sample)) == 0 &&
           std::memcmp(a[1].data(), b[1].data(), a[1].size() * sizeof(Sample)) == 0;
}

// A change of the VST 2's parameter `index` (others, as a bypass, are not the VST 2's) at a
// frame of the block.
struct ParameterChange {
    uint32_t index;
    int64_t offset;
    double value;
};

// The VST 2 given `frames` frames from `start` as calls split at the change points, taken in the
// order given (a change earlier than the one before it applies where that one did; offsets outside
// the block at its nearer end). A block of no frames is one call of no frames, after the changes.
template <typename Sample>
void vst2Block(vsthost::Effect& e, const Stereo<Sample>& in, Stereo<Sample>& out, size_t start, int32_t frames,
               const std::vector<ParameterChange>& changes) {
    int32_t done = 0;
    auto run = [&](int32_t upTo) {
        std::vector<const Sample*> i = {in[0].data() + start + done, in[1].data() + start + done};
        std::vector<Sample*> o = {out[0].data() + start + done, out[1].data() + start + done};
        AEffect* r = e.record();
        if constexpr (sizeof(Sample) == 4) {
            r->processReplacing(r, const_cast<float**>(i.data()), o.data(), upTo - done);
        } else {
            r->processDoubleReplacing(r, const_cast<double**>(i.data()), o.data(), upTo - done);
        }
        done = upTo;
    };
    for (const ParameterChange& c : changes) {
        const auto offset = static_cast<int32_t>(std::clamp<int64_t>(c.offset, 0, frames));
        if (offset > done) run(offset);
        if (c.index < 4) e.setParameter(static_cast<VstInt32>(c.index), static_cast<float>(c.value));
    }
    if (frames > done || frames == 0) run(frames);
}

}  // namespace splitblocks

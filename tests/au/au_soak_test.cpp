// A long run through the host calls: ten sample rates from 8 to 384 kHz, slices from 0 to 65536
// frames, in place and not, one buffer per channel and interleaved, parameters automated between
// renders within, beyond and outside their published range. For finite input every output is
// finite and within what the curves allow, and nothing past the frames asked for is written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "au_host.h"
#include "soak.h"

namespace {

constexpr Float64 kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000, 96000, 192000, 384000};
constexpr UInt32 kSlices[] = {0, 1, 2, 3, 17, 64, 511, 512, 4096, 65536};
constexpr UInt32 kLongestSlice = 65536;
// Room kept behind the longest slice, so that a render of 65536 frames still has 16 sentinels
// after it that an overrun would change.
constexpr size_t kGuard = 16;
constexpr float kSentinel = 12345.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Indexed by parameter id, like the two limits below; run() passes all three to soak::asProcessed
// to learn the value the unit is expected to work with.
constexpr double kDefaults[4] = {0.0, 0.0, 1.0, 1.0};
constexpr double kLowest[4] = {-1, 0, 0, 0}, kHighest[4] = {4, 1, 1, 1};

const soak::Settings kSettings[] = {
    {"within the range",
     {{-1.0f, -0.5f, -0.05f, 0.0f, 0.05f, 0.5f, 1.0f, 2.5f, 4.0f},
      {0.0f, 0.05f, 0.3f, 0.7f, 1.0f},
      {0.0f, 0.5f, 1.0f},
      {0.0f, 0.3f, 1.0f}}},
    {"beyond the range", {{-3.5f, -1.5f, 5.0f, 9.0f}, {-0.5f, 1.5f, 3.0f}, {-1.0f, 1.5f, 2.0f}, {-1.0f, 1.5f, 2.0f}}},
    {"not numbers", {{kNaN, kInf, 1.5f}, {kNaN, -kInf, 0.9f}, {kInf, kNaN, 1.0f}, {kNaN, -kInf, 0.5f}}},
    soak::kFarOutOfRangeSettings,
};
// Renders into buffers of the test's own, each followed by a guard of sentinels.
struct GuardedOutput {
    std::vector<float> samples[2];
    std::vector<unsigned char> listMemory;
    AudioBufferList* list;

    explicit GuardedOutput(bool interleaved) {
        // AudioBufferList declares one trailing AudioBuffer, so the room for two is counted from
        // the offset of mBuffers. `list` points into listMemory, so a copy of this struct would
        // still refer to the original's bytes.
        listMemory.resize(offsetof(AudioBufferList, mBuffers) + 2 * sizeof(AudioBuffer));
        list = reinterpret_cast<AudioBufferList*>(listMemory.data());
        list->mNumberBuffers = interleaved ? 1 : 2;
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b)
            samples[b].resize((interleaved ? 2 : 1) * kLongestSlice + kGuard);
    }
    // Refills the whole buffer, guard included, so nothing left by an earlier, longer slice can
    // pass for an overrun. The byte size counts the channels: 512 frames are 2048 bytes in a
    // planar buffer and 4096 interleaved.
    void prepare(UInt32 frames) {
        for (UInt32 b = 0; b < list->mNumberBuffers; ++b) {
            std::fill(samples[b].begin(), samples[b].end(), kSentinel);
            list->mBuffers[b].mNumberChannels = list->mNumberBuffers == 1 ? 2 : 1;
            list->mBuffers[b].mDataByteSize = frames * 4 * list->mBuffers[b].mNumberChannels;
            list->mBuffers[b].mData = samples[b].data();
        }
    }
    size_t used(UInt32 frames) const { return static_cast<size_t>(frames) * (list->mNumberBuffers == 1 ? 2 : 1); }
};

// Returns an empty string on success, otherwise a description of the first failure. The unit must
// already be initialised for two channels and slices of 65536 frames.
std::string run(auhost::Unit& unit, const soak::Settings& settings, bool interleaved, uint32_t seed) {
    soak::Random random{seed};
    GuardedOutput output(interleaved);
    double inputPeak = 0;
    Float64 sampleTime = 0;
    for (size_t k = 0; k < std::size(kSlices); ++k) {
        // Stepping by 3 through ten entries visits each size exactly once, from a start the seed
        // picks: a seed ending in 4 gives indices 4, 7, 0, 3, that is 17, 512, 0 and 3 frames, and
        // so on.
        const UInt32 frames = kSlices[(k * 3 + seed) % std::size(kSlices)];
        double p[4];
        for (UInt32 id = 0; id < 4; ++id) {
            const auto& values = settings.values[id];
            const float v = values[random.next() % values.size()];
            unit.setParameter(id, v);
            // The unit gets the raw value, NaN and infinity included, while the bound below is
            // worked out from the value as processed.
            p[id] = soak::asProcessed(v, kLowest[id], kHighest[id], kDefaults[id]);
        }
        const double level = soak::kLevels[random.next() % std::size(soak::kLevels)];
        auhost::Planar in(2, std::vector<float>(frames));
        for (auto& channel : in)
            for (float& x : channel) x = static_cast<float>(level * random.uniform());
        // The unit is not reset between slices, so what it keeps may stem from a louder one; the
        // bound therefore uses the highest level so far.
        inputPeak = std::max(inputPeak, level);
        unit.setInput(in);

        output.prepare(frames);
        AudioTimeStamp ts{};
        ts.mSampleTime = sampleTime;
        ts.mFlags = kAudioTimeStampSampleTimeValid;
        sampleTime += frames;
        AudioUnitRenderActionFlags flags = 0;
        const OSStatus status = AudioUnitRender(unit.get(), &flags, &ts, 0, frames, output.list);
        if (status != noErr) return "a slice of " + std::to_string(frames) + " answered " + std::to_string(status);

        const double limit = soak::outputBound(p[0] + 1.0, p[2], p[3], 1.0 - p[3], inputPeak);
        for (UInt32 b = 0; b < output.list->mNumberBuffers; ++b) {
            const std::vector<float>& s = output.samples[b];
            for (size_t i = 0; i < output.used(frames); ++i) {
                // Finiteness is tested separately because a NaN compares false with the limit and
                // would slip through the second test.
                if (!std::isfinite(s[i]) || std::fabs(s[i]) > limit) {
                    char what[160];
                    std::snprintf(what, sizeof what, "slice of %u, buffer %u, sample %zu: %.9g beyond %.9g", frames, b,
                                  i, s[i], limit);
                    return what;
                }
            }
            // Starts right after the slice, not at the guard: after 17 planar frames, samples 17
            // to 65551 must be intact, and after 0 frames the whole buffer.
            for (size_t i = output.used(frames); i < s.size(); ++i) {
                if (s[i] != kSentinel) return "a slice of " + std::to_string(frames) + " wrote past its end";
            }
        }
    }
    return {};
}

}  // namespace

TEST(AudioUnitSoak, AcrossRatesSliceSizesLayoutsAndSettings) {
    uint32_t seed = 0x9E3779B9u;
    for (Float64 rate : kRates) {
        for (const soak::Settings& settings : kSettings) {
            for (UInt32 inPlace : {1u, 0u}) {
                for (bool interleaved : {false, true}) {
                    auhost::Unit unit;
                    ASSERT_EQ(unit.setFormats(2, interleaved, rate), noErr);
                    ASSERT_EQ(unit.setUInt32(kAudioUnitProperty_InPlaceProcessing, inPlace), noErr);
                    ASSERT_EQ(unit.setUInt32(kAudioUnitProperty_MaximumFramesPerSlice, kLongestSlice), noErr);
                    ASSERT_EQ(unit.initialize(), noErr);
                    // The sum wraps at 32 bits; as the step is odd, each of the 160 combinations
                    // gets a seed of its own.
                    seed += 0x61C88647u;
                    ASSERT_EQ(run(unit, settings, interleaved, seed), "")
                        << rate << " Hz, " << settings.name << (inPlace ? ", in place" : ", separate buffers")
                        << (interleaved ? ", interleaved" : ", a buffer per channel");
                }
            }
        }
    }
}

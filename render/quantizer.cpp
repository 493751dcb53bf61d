#include "quantizer.h"

#include <cmath>
#include <cstring>

#include "lanes.h"

namespace velostra::render {

uint64_t ditherSeedFor(const std::string& outputName) {
    const size_t slash = outputName.find_last_of('/');
    const std::string name = slash == std::string::npos ? outputName : outputName.substr(slash + 1);
    uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a, then a SplitMix64 finish so that names one
    for (unsigned char c : name) {          // letter apart start far apart
        hash ^= c;
        hash *= 0x100000001B3ull;
    }
    hash ^= hash >> 30;
    hash *= 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 27;
    hash *= 0x94D049BB133111EBull;
    hash ^= hash >> 31;
    return hash ? hash : 0x853C49E6748FEA9Bull;  // xorshift stays at zero for ever
}

Quantizer::Quantizer(int bits, bool dither, uint64_t seed)
    : dither_(dither && bits < 24),
      bits_(bits),
      scale_(std::ldexp(1.0, bits - 1)),
      lowest_(-std::ldexp(1.0, bits - 1)),
      highestPlusOne_(std::ldexp(1.0, bits - 1)),
      random_(seed ? seed : 0x853C49E6748FEA9Bull) {}

using lanes::Doubles, lanes::Masks, lanes::UnsignedWords, lanes::Words, lanes::kLanes, lanes::load, lanes::splat;

template <bool kDither, typename Sample>
void Quantizer::quantizeRuns(const Sample* samples, int32_t* words, size_t count) {
    const Doubles scale = splat(scale_), half = splat(0.5), one = splat(1.0);
    const Doubles lowest = splat(lowest_), highestPlusOne = splat(highestPlusOne_);
    const int shift = 32 - bits_;
    // x * scale + 0.5 (+ the dither), rounded down: truncated, and one less where that went up.
    // Where a value is out of range or NaN, which music hardly ever is, the group goes sample by
    // sample: clipped, or silence for a NaN.
    const auto quantizeGroup = [&](Doubles x, Doubles dither) {
        Doubles rounded = x * scale + half;
        if constexpr (kDither) rounded += dither;
        const Masks inRange = (rounded >= lowest) & (rounded < highestPlusOne);
        Words q;
        if (inRange[0] && inRange[1]) {
            const Doubles truncated = __builtin_convertvector(__builtin_convertvector(rounded, Words), Doubles);
            q = __builtin_convertvector(truncated > rounded ? truncated - one : truncated, Words);
        } else {
            for (size_t j = 0; j < kLanes; ++j) {
                const double r = rounded[j];
                if (r >= highestPlusOne_) {
                    q[j] = static_cast<int32_t>(highestPlusOne_ - 1.0);
                    ++clipped_;
                } else if (r < lowest_) {
                    q[j] = static_cast<int32_t>(lowest_);
                    ++clipped_;
                } else if (std::isnan(r)) {  // no sample at all: silence rather than a full-scale click
                    q[j] = 0;
                    ++clipped_;
                } else {
                    q[j] = static_cast<int32_t>(std::floor(r));
                }
            }
        }
        // The word's top bits: shifted as unsigned, since a negative value's shift is undefined.
        return __builtin_convertvector(__builtin_convertvector(q, UnsignedWords) << shift, Words);
    };
    // TPDF: the difference of two uniform values in [0, 1), the halves of one xorshift64* draw; one
    // step either way at most. The generator's steps wait on each other, and the rest of a group's
    // work overlaps them.
    uint64_t random = random_;
    const auto triangular = [&random] {
        random ^= random >> 12;
        random ^= random << 25;
        random ^= random >> 27;
        const uint64_t bits = random * 0x2545F4914F6CDD1Dull;
        return static_cast<double>(static_cast<int64_t>(bits >> 32) - static_cast<int64_t>(bits & 0xFFFFFFFFu)) *
               0x1p-32;
    };
    const size_t whole = count - count % kLanes;
    for (size_t i = 0; i < whole; i += kLanes) {
        Doubles dither{};
        if constexpr (kDither) {
            dither[0] = triangular();
            dither[1] = triangular();
        }
        const Words w = quantizeGroup(load(samples + i), dither);
        std::memcpy(words + i, &w, sizeof w);
    }
    if (whole < count) {  // the last one, the other lane silence, which never clips
        Doubles x{static_cast<double>(samples[whole]), 0.0}, dither{};
        if constexpr (kDither) dither[0] = triangular();
        words[whole] = quantizeGroup(x, dither)[0];
    }
    random_ = random;
}

template <typename Sample>
void Quantizer::quantize(const Sample* samples, int32_t* words, size_t count) {
    if (dither_) {
        quantizeRuns<true>(samples, words, count);
    } else {
        quantizeRuns<false>(samples, words, count);
    }
}

template void Quantizer::quantize(const float*, int32_t*, size_t);
template void Quantizer::quantize(const double*, int32_t*, size_t);

}  // namespace velostra::render

#pragma once

// Integer output: each sample scaled to the word length, rounded, clipped at full scale (never
// wrapped; a NaN becomes silence), with TPDF dither of one step peak below 24 bits unless it is
// turned off. Counts what it clipped: every sample that rounds beyond the largest or smallest
// code, so also a saturated signal just below full scale (+32767/32768 is 16 bits' largest).
#include <cmath>
#include <cstdint>
#include <string>

namespace velostra::render {

// The dither's starting point for an output: a hash of the output's file name (its name within its
// folder), so that each file of a batch gets a sequence of its own, uncorrelated with the others',
// while the same output rendered again gets the same bits.
uint64_t ditherSeedFor(const std::string& outputName);

class Quantizer {
public:
    Quantizer(int bits, bool dither, uint64_t seed);

    // The sample as a 32-bit integer whose top `bits` bits hold it, as libsndfile takes integers.
    int32_t operator()(double x) {
        double rounded = x * scale_ + 0.5;
        if (dither_) rounded += triangular();
        int64_t q;
        if (rounded >= highestPlusOne_) {
            q = highest_;
            ++clipped_;
        } else if (rounded < lowest_) {
            q = lowest_;
            ++clipped_;
        } else if (std::isnan(rounded)) {  // no sample at all: silence rather than a full-scale click
            q = 0;
            ++clipped_;
        } else {
            q = static_cast<int64_t>(rounded);  // floor, from truncation toward zero
            q -= static_cast<double>(q) > rounded;
        }
        return static_cast<int32_t>(q * shift_);
    }

    int64_t clipped() const { return clipped_; }
    bool dithers() const { return dither_; }

private:
    // The difference of two uniform values in [0, 1), the two halves of one xorshift64* draw:
    // triangular, one step either way at most.
    double triangular() {
        random_ ^= random_ >> 12;
        random_ ^= random_ << 25;
        random_ ^= random_ >> 27;
        const uint64_t bits = random_ * 0x2545F4914F6CDD1Dull;
        return static_cast<double>(static_cast<int64_t>(bits >> 32) - static_cast<int64_t>(bits & 0xFFFFFFFFu)) *
               0x1p-32;
    }

    bool dither_;
    double scale_;
    int64_t lowest_, highest_, shift_;
    double highestPlusOne_;
    uint64_t random_;
    int64_t clipped_ = 0;
};

}  // namespace velostra::render

#pragma once

// Integer output: each sample scaled to the word length, rounded, clipped at full scale (never
// wrapped; a NaN becomes silence), with TPDF dither of one step peak below 24 bits unless it is
// turned off. Counts what it clipped: every sample that rounds beyond the largest or smallest
// code, so also a saturated signal just below full scale (+32767/32768 is 16 bits' largest).
#include <cstddef>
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

    // Each sample as a 32-bit integer whose top `bits` bits hold it, as libsndfile takes integers:
    // x * 2^(bits - 1) + 0.5, plus the dither, rounded down; in order, the dither's sequence going
    // on from call to call.
    template <typename Sample>
    void quantize(const Sample* samples, int32_t* words, size_t count);

    int64_t clipped() const { return clipped_; }
    bool dithers() const { return dither_; }

private:
    template <bool kDither, typename Sample>
    void quantizeRuns(const Sample* samples, int32_t* words, size_t count);

    bool dither_;
    int bits_;
    double scale_;
    double lowest_, highestPlusOne_;
    uint64_t random_;
    int64_t clipped_ = 0;
};

}  // namespace velostra::render

#pragma once

// The noise states of a run of frames, eight lanes at a time. A channel's states are the orbit
// of its xorshift generator; the orbit is cut into segments that lanes step through side by side,
// each lane starting where a jump over the segments before it lands (the generator is linear over
// GF(2), so a jump is a fixed 32 x 32 bit matrix, applied here a nibble at a time). The right
// channel's states are a walk along its own orbit, one or two steps a frame as the separation
// decides; those decisions are read off bitmasks that compare each frame's left state with the
// candidates the walk can reach. Only code compiled for AVX2 includes this.
#include <immintrin.h>

#include <cstdint>

#include "output_noise.h"

namespace velostra {
namespace {

constexpr int kNoiseChunkFrames = 512;             // the most frames whose noise is worked out at once
constexpr int kLaneSteps = kNoiseChunkFrames / 8;  // the longest segment a lane steps through

// The generator's state some steps ahead, as a table for each of the state's eight nibbles.
struct Jump {
    uint32_t byNibble[8][16];
};

constexpr uint32_t jump(const Jump& j, uint32_t v) {
    uint32_t result = 0;
    for (int nibble = 0; nibble < 8; ++nibble) result ^= j.byNibble[nibble][(v >> (4 * nibble)) & 15];
    return result;
}

// The jump whose column for each bit is `column` of that bit's state.
template <typename Column>
constexpr Jump jumpOfColumns(Column column) {
    Jump jump{};
    for (int nibble = 0; nibble < 8; ++nibble) {
        for (uint32_t value = 0; value < 16; ++value) {
            for (int bit = 0; bit < 4; ++bit) {
                if ((value >> bit) & 1) jump.byNibble[nibble][value] ^= column(1u << (4 * nibble + bit));
            }
        }
    }
    return jump;
}

constexpr Jump makeJump(int steps) {
    return jumpOfColumns([steps](uint32_t v) {
        for (int k = 0; k < steps; ++k) v = advanceNoiseState(v);
        return v;
    });
}

constexpr Jump twice(const Jump& j) {
    return jumpOfColumns([&j](uint32_t v) { return jump(j, jump(j, v)); });
}

// by[m][k]: a jump of 2^m segments of 8 (k + 1) steps, the segment lengths a lane can have. The
// lanes' starts are worked out in a tree, each round doubling the lanes known (see laneStarts).
struct Jumps {
    Jump by[4][kLaneSteps / 8];
};

constexpr Jumps makeJumps() {
    Jumps jumps{};
    for (int k = 0; k < kLaneSteps / 8; ++k) {
        jumps.by[0][k] = makeJump(8 * (k + 1));
        for (int m = 1; m < 4; ++m) jumps.by[m][k] = twice(jumps.by[m - 1][k]);
    }
    return jumps;
}

constexpr Jumps kJumps = makeJumps();

// The xorshift in eight lanes.
inline __m256i advanceNoiseState(__m256i s) {
    s = _mm256_xor_si256(s, _mm256_slli_epi32(s, 13));
    s = _mm256_xor_si256(s, _mm256_srli_epi32(s, 17));
    return _mm256_xor_si256(s, _mm256_slli_epi32(s, 5));
}

// Rows become columns: eight successive steps of eight lanes become eight runs of a lane.
inline void transpose(__m256i r[8]) {
    __m256i t[8], u[8];
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm256_unpacklo_epi32(r[2 * i], r[2 * i + 1]);
        t[2 * i + 1] = _mm256_unpackhi_epi32(r[2 * i], r[2 * i + 1]);
    }
    for (int half = 0; half < 2; ++half) {
        for (int k = 0; k < 2; ++k) {
            u[4 * half + k] = _mm256_unpacklo_epi64(t[4 * half + k], t[4 * half + 2 + k]);
            u[4 * half + 2 + k] = _mm256_unpackhi_epi64(t[4 * half + k], t[4 * half + 2 + k]);
        }
    }
    static constexpr int kColumn[4] = {0, 2, 1, 3};  // u[k] holds columns kColumn[k] and kColumn[k] + 4
    for (int k = 0; k < 4; ++k) {
        r[kColumn[k]] = _mm256_permute2x128_si256(u[k], u[4 + k], 0x20);
        r[kColumn[k] + 4] = _mm256_permute2x128_si256(u[k], u[4 + k], 0x31);
    }
}

// A segment length for `frames` states in eight lanes, a whole number of transposes.
inline int laneSteps(int frames) { return ((frames + 7) / 8 + 7) / 8 * 8; }

// The first state of each of `lanes` segments (8 or 16) of `steps` states after `start`: the state
// one step after it, then each a jump of `steps` after the one before, found in rounds that double
// the lanes known, so that the jumps of a round are independent of one another.
inline void laneStarts(uint32_t start, int steps, uint32_t* starts, int lanes) {
    starts[0] = advanceNoiseState(start);
    for (int m = 0, known = 1; known < lanes; ++m, known *= 2) {
        const Jump& j = kJumps.by[m][steps / 8 - 1];
        for (int lane = 0; lane < known; ++lane) starts[known + lane] = jump(j, starts[lane]);
    }
}

// Steps kVectors vectors of eight lanes from `starts` side by side, `steps` states a lane (a
// multiple of 8 up to kLaneSteps), and writes lane k of vector v as states 1 + k * steps onwards
// of orbits[v]. The vectors' xorshift chains are independent: several at once keep the pipes
// busy where one would wait on its own latency.
template <int kVectors>
inline void stepLanes(const uint32_t* starts, uint32_t* const* orbits, int steps) {
    __m256i lanes[kVectors];
    for (int v = 0; v < kVectors; ++v) lanes[v] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(starts + 8 * v));
    for (int first = 0; first < steps; first += 8) {
        __m256i rows[kVectors][8];
        for (int s = 0; s < 8; ++s) {
            for (int v = 0; v < kVectors; ++v) {
                rows[v][s] = lanes[v];
                lanes[v] = advanceNoiseState(lanes[v]);
            }
        }
        for (int v = 0; v < kVectors; ++v) {
            transpose(rows[v]);
            for (int lane = 0; lane < 8; ++lane) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(orbits[v] + 1 + lane * steps + first), rows[v][lane]);
            }
        }
    }
}

// Writes orbit[k] = the state k steps after `start`, for k = 1 .. 8 * steps; orbit[0] is left for
// the caller.
inline void generateOrbit(uint32_t start, int steps, uint32_t* orbit) {
    uint32_t starts[8];
    laneStarts(start, steps, starts, 8);
    uint32_t* const orbits[1] = {orbit};
    stepLanes<1>(starts, orbits, steps);
}

// The states of one channel: states[0] is the state before the run, states[n + 1] the state after
// frame n. frames is at most kNoiseChunkFrames, and states holds kNoiseChunkFrames + 1.
inline void singleNoise(uint32_t* states, int frames) {
    if (frames < 32) {  // too few to pay for the lanes
        for (int n = 0; n < frames; ++n) states[n + 1] = advanceNoiseState(states[n]);
        return;
    }
    generateOrbit(states[0], laneSteps(frames), states);
}

// The noise of a stereo pair over a chunk of frames: per frame the left state steps once, the
// right one once, and once more when the two then lie closer than 2^30 on the 32-bit circle. The
// left states are the left orbit, worked out when the chunk begins; the right ones come from a
// walk along the right orbit, a few frames at a time as the caller asks for them. States as in
// singleNoise: left[0] and right[0] the states before the chunk, [n + 1] those after frame n.
class StereoNoise {
public:
    // The orbit's room: 1 + 16 * kLaneSteps + 16 states.
    explicit StereoNoise(uint32_t* rightOrbit) : rightOrbit_(rightOrbit) {}

    void begin(uint32_t* left, uint32_t* right, int frames) {
        left_ = left;
        right_ = right;
        base_ = 0;
        walked_ = frames < 32;
        if (walked_) {  // too few to pay for the lanes
            for (int n = 0; n < frames; ++n) {
                left[n + 1] = advanceNoiseState(left[n]);
                right[n + 1] = separatedRightState(left[n + 1], advanceNoiseState(right[n]));
            }
            return;
        }
        // The right walk can take two steps a frame; its candidates are read eight at a time.
        // Both orbits in one pass: the left in eight lanes, the right in sixteen.
        const int steps = laneSteps(frames);
        uint32_t starts[24];
        laneStarts(left[0], steps, starts, 8);
        laneStarts(right[0], steps, starts + 8, 16);
        uint32_t* const orbits[3] = {left, rightOrbit_, rightOrbit_ + 8 * steps};
        stepLanes<3>(starts, orbits, steps);
        rightOrbit_[0] = right[0];
        for (int k = 1 + 16 * steps; k < 1 + 16 * steps + 16; ++k) rightOrbit_[k] = 0;  // read, never taken
    }

    // Goes on with a walk that an earlier call began over a chunk of `frames` frames, its extra
    // steps so far `base`, its orbit where begin left it.
    void resume(uint32_t* left, uint32_t* right, uint32_t base, int frames) {
        left_ = left;
        right_ = right;
        base_ = base;
        walked_ = frames < 32;
    }
    uint32_t base() const { return base_; }

    // The right states after frames first .. first + count - 1, count at most 8, in order.
    // Frame n tests the candidate rightOrbit[n + 1 + d], d being the extra steps taken before it:
    // bit k of frame n's mask tells whether candidate n + 1 + base + k lies close to frame n's
    // left state (noiseStatesClose's signed sum, in lanes), base being d at the first of these frames.
    // Inlined wherever it is called: out of line, the loop around it spills and reloads its vectors.
    //
    // Returns the right states before the first four of these frames, for their tiny-input
    // substitutes, put together in a register from the values just stored: loaded as one vector,
    // the four separate stores could not be forwarded to it, and the load would wait until they
    // reached the cache.
    [[gnu::always_inline]] __m128i walk(int first, int count) {
        if (walked_) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(right_ + first));
        const __m256i bias = _mm256_set1_epi32(static_cast<int32_t>(kStereoSeparation));
        const __m256i zero = _mm256_setzero_si256();
        uint32_t masks[8];
        for (int k = 0; k < count; ++k) {
            const int n = first + k;
            const __m256i candidates =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rightOrbit_ + n + 1 + base_));
            const __m256i distance = _mm256_add_epi32(
                _mm256_sub_epi32(_mm256_set1_epi32(static_cast<int32_t>(left_[n + 1])), candidates), bias);
            masks[k] =
                static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(distance, zero))));
        }
        const uint32_t* window = rightOrbit_ + first + 1 + base_;
        uint32_t extra = 0;  // extra steps among these frames
        uint32_t before[4] = {right_[first], 0, 0, 0};
        for (int k = 0; k < count; ++k) {
            // extra += bit `extra` of the mask: bt and adc keep the walk at two cycles a frame.
            __asm__("bt %[extra], %[mask]\n\tadc $0, %[extra]" : [extra] "+r"(extra) : [mask] "r"(masks[k]) : "cc");
            const uint32_t state = window[k + extra];
            right_[first + k + 1] = state;
            if (k < 3) before[k + 1] = state;
        }
        base_ += extra;
        return _mm_setr_epi32(static_cast<int>(before[0]), static_cast<int>(before[1]), static_cast<int>(before[2]),
                              static_cast<int>(before[3]));
    }

private:
    uint32_t* rightOrbit_;
    uint32_t* left_ = nullptr;
    uint32_t* right_ = nullptr;
    uint32_t base_ = 0;
    bool walked_ = true;
};

}  // namespace
}  // namespace velostra

#include "programme_loudness.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace velostra::render {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kBlockSegments = 4;       // 400 ms
constexpr size_t kShortTermSegments = 30;  // 3 s
constexpr size_t kShortTermStep = 10;      // a range block every second

double energyOf(double lufs) { return std::pow(10.0, (lufs + 0.691) / 10.0); }
double lufsOf(double energy) { return 10.0 * std::log10(energy) - 0.691; }

// The channel weights of ITU-R BS.1770 for a count's usual layout: 1 for the front channels,
// 1.41 for the surrounds, 0 for the LFE and anything past 5.1.
std::vector<double> weightsFor(size_t channels, bool dualMono) {
    if (channels == 1) return {dualMono ? 2.0 : 1.0};
    if (channels == 4) return {1.0, 1.0, 1.41, 1.41};
    if (channels == 5) return {1.0, 1.0, 1.0, 1.41, 1.41};
    std::vector<double> w(channels, 0.0);
    const double layout[] = {1.0, 1.0, 1.0, 0.0, 1.41, 1.41};
    std::copy_n(layout, std::min<size_t>(channels, 6), w.begin());
    return w;
}

}  // namespace

std::array<ProgrammeLoudness::Biquad, 2> ProgrammeLoudness::kWeighting(int sampleRate) {
    const double rate = sampleRate;
    // The high shelf (+4 dB above about 1.7 kHz) and the high-pass (about 38 Hz) as analogue
    // prototypes, taken to the rate by the bilinear transform: at 48 kHz BS.1770's coefficients.
    double k = std::tan(kPi * 1681.974450955533 / rate);
    double q = 0.7071752369554196;
    const double vh = std::pow(10.0, 3.999843853973347 / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    double a0 = 1.0 + k / q + k * k;
    const Biquad shelf{(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                       2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    k = std::tan(kPi * 38.13547087602444 / rate);
    q = 0.5003270373238773;
    a0 = 1.0 + k / q + k * k;
    const Biquad highPass{1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
    return {shelf, highPass};
}

ProgrammeLoudness::ProgrammeLoudness(int channels, int sampleRate, bool dualMono)
    : channels_(static_cast<size_t>(channels)),
      weights_(weightsFor(channels_, dualMono)),
      filter_(kWeighting(sampleRate)),
      pairs_((channels_ + 1) / 2),
      segmentFrames_((static_cast<size_t>(sampleRate) + 5) / 10),
      segmentLeft_(segmentFrames_),
      recentSegments_(kShortTermSegments, 0.0) {}

// Filters `frames` frames of the channels `first` and, with kBoth, `first + 1`, adding the squares
// of the results to the pair's sums. Each output's terms are added in one order, the previous
// output's last, so that the loop waits on one multiplication and one addition per stage.
template <bool kBoth>
void ProgrammeLoudness::filterPair(Pair& p, const double* in, size_t frames, size_t first) const {
    const auto both = [](double v) { return Lanes{v, v}; };
    const Biquad& s = filter_[0];
    const Biquad& h = filter_[1];
    const Lanes sb0 = both(s.b0), sb1 = both(s.b1), sb2 = both(s.b2), sa1 = both(s.a1), sa2 = both(s.a2);
    const Lanes ha1 = both(h.a1), ha2 = both(h.a2);  // its numerator is 1, -2, 1
    Lanes x1 = p.x1, x2 = p.x2, y1 = p.y1, y2 = p.y2, z1 = p.z1, z2 = p.z2, squares = p.squares;
    in += first;
    for (size_t i = 0; i < frames; ++i, in += channels_) {
        const Lanes x{in[0], kBoth ? in[1] : 0.0};
        const Lanes y = sb0 * x + sb1 * x1 + sb2 * x2 - sa2 * y2 - sa1 * y1;
        // 1 * y + -2 * y1 + 1 * y2, the products exact: fewer registers, the same bits.
        const Lanes z = y - (y1 + y1) + y2 - ha2 * z2 - ha1 * z1;
        squares += z * z;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        z2 = z1;
        z1 = z;
    }
    p.x1 = x1, p.x2 = x2, p.y1 = y1, p.y2 = y2, p.z1 = z1, p.z2 = z2, p.squares = squares;
}

void ProgrammeLoudness::add(const double* interleaved, size_t frames) {
    while (frames > 0) {
        const size_t n = std::min(frames, segmentLeft_);
        for (size_t p = 0; p < pairs_.size(); ++p) {
            if (2 * p + 1 < channels_) {
                filterPair<true>(pairs_[p], interleaved, n, 2 * p);
            } else {
                filterPair<false>(pairs_[p], interleaved, n, 2 * p);
            }
        }
        interleaved += n * channels_;
        frames -= n;
        segmentLeft_ -= n;
        if (segmentLeft_ == 0) endSegment();
    }
}

void ProgrammeLoudness::endSegment() {
    segmentLeft_ = segmentFrames_;
    double sum = 0.0;
    for (size_t c = 0; c < channels_; ++c) sum += weights_[c] * pairs_[c / 2].squares[c % 2];
    for (Pair& p : pairs_) {
        p.squares = Lanes{};
        // A filter ringing out in silence would reach subnormal values, which cost a hundred times
        // more to compute with: below the smallest normal double the states are silence.
        for (Lanes* v : {&p.x1, &p.x2, &p.y1, &p.y2, &p.z1, &p.z2}) {
            for (int lane = 0; lane < 2; ++lane) {
                if (std::fabs((*v)[lane]) < DBL_MIN) (*v)[lane] = 0.0;
            }
        }
    }
    recentSegments_[segmentsSeen_ % kShortTermSegments] = sum;
    ++segmentsSeen_;
    // The sum of the last `count` segments' sums, oldest first, as a mean square.
    const auto meanOfLast = [this](size_t count) {
        double total = 0.0;
        for (size_t k = segmentsSeen_ - count; k < segmentsSeen_; ++k) total += recentSegments_[k % kShortTermSegments];
        return total / static_cast<double>(count * segmentFrames_);
    };
    const double absoluteGate = energyOf(-70.0);
    if (segmentsSeen_ >= kBlockSegments) {
        const double block = meanOfLast(kBlockSegments);
        if (block >= absoluteGate) blocks_.push_back(block);
    }
    if (segmentsSeen_ >= kShortTermSegments && (segmentsSeen_ - kShortTermSegments) % kShortTermStep == 0) {
        const double block = meanOfLast(kShortTermSegments);
        if (block >= absoluteGate) shortTerm_.push_back(block);
    }
}

double ProgrammeLoudness::integratedLufs() const {
    if (blocks_.empty()) return -std::numeric_limits<double>::infinity();
    double total = 0.0;
    for (double b : blocks_) total += b;
    const double relativeGate = total / static_cast<double>(blocks_.size()) * 0.1;  // 10 LU below
    double gated = 0.0;
    size_t count = 0;
    for (double b : blocks_) {
        if (b >= relativeGate) {
            gated += b;
            ++count;
        }
    }
    if (count == 0) return -std::numeric_limits<double>::infinity();
    return lufsOf(gated / static_cast<double>(count));
}

double ProgrammeLoudness::rangeLu() const {
    if (shortTerm_.empty()) return 0.0;
    std::vector<double> sorted = shortTerm_;
    std::sort(sorted.begin(), sorted.end());
    double total = 0.0;
    for (double b : sorted) total += b;
    const double relativeGate = total / static_cast<double>(sorted.size()) * 0.01;  // 20 LU below
    const auto first = std::lower_bound(sorted.begin(), sorted.end(), relativeGate);
    const size_t count = static_cast<size_t>(sorted.end() - first);
    if (count == 0) return 0.0;
    // The percentiles as libebur128 takes them: the value nearest the fraction of the way along.
    const auto percentile = [&](double fraction) {
        return first[std::lround(static_cast<double>(count - 1) * fraction)];
    };
    return lufsOf(percentile(0.95)) - lufsOf(percentile(0.10));
}

}  // namespace velostra::render

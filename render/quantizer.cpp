#include "quantizer.h"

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
      scale_(std::ldexp(1.0, bits - 1)),
      lowest_(-(int64_t{1} << (bits - 1))),
      highest_((int64_t{1} << (bits - 1)) - 1),
      shift_(int64_t{1} << (32 - bits)),
      highestPlusOne_(static_cast<double>(highest_) + 1.0),
      random_(seed ? seed : 0x853C49E6748FEA9Bull) {}

}  // namespace velostra::render

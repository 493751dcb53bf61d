#include "quantizer.h"

namespace velostra::render {

Quantizer::Quantizer(int bits, bool dither)
    : dither_(dither && bits < 24),
      scale_(std::ldexp(1.0, bits - 1)),
      lowest_(-(int64_t{1} << (bits - 1))),
      highest_((int64_t{1} << (bits - 1)) - 1),
      shift_(int64_t{1} << (32 - bits)),
      highestPlusOne_(static_cast<double>(highest_) + 1.0) {}

}  // namespace velostra::render

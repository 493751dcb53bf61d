#pragma once

namespace bench {

// `count` double divisions back to back, independent of each other, in the widest vector the
// processor has (four lanes with AVX2, two with SSE2): the least time the drive stage's divisions
// can take. Returns a value the compiler must keep.
double divideBackToBack(long count);

}  // namespace bench

#pragma once

namespace bench {

// `count` double divisions back to back, independent of each other, in the widest vector the
// processor has (four lanes with AVX2, two with SSE2), or in SSE2's two lanes: the least time the
// drive stage's divisions can take on that path. Returns a value the compiler must keep.
double divideBackToBack(long count, bool sse2 = false);

// The core's clock, which a VM's hidden counters do not tell: a chain of dependent integer
// additions takes one cycle each on every x86 core, so additions per ns are cycles per ns.
// The best of several runs, after a warm-up that lets the clock rise.
double cyclesPerNanosecond();

}  // namespace bench

#pragma once

namespace velostra {

// The instruction sets a processing call can run on. Every path gives the same bits; the best one
// the processor and the operating system support is chosen once, when the library loads (on x86,
// VELOSTRA_SIMD=sse2 in the environment chooses SSE2 instead, for tests and benches). x86 builds
// have SSE2 and AVX2, aarch64 builds NEON alone.
enum class SimdPath { kSse2, kAvx2, kNeon };

#if defined(__aarch64__)
inline constexpr SimdPath kCompiledSimdPaths[] = {SimdPath::kNeon};
#else
inline constexpr SimdPath kCompiledSimdPaths[] = {SimdPath::kSse2, SimdPath::kAvx2};
#endif

bool simdPathAvailable(SimdPath path);
SimdPath bestSimdPath();                  // the path calls that name none take
const char* simdPathName(SimdPath path);  // "SSE2", "AVX2", "NEON"

}  // namespace velostra

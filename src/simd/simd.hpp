// The vector instructions the kernels are built with, their load and compare
// helpers, and the one pattern every kernel follows.
//
// SSE2 wherever the compiler targets it; AVX2 in addition, chosen at run
// time, on x86-64 except Windows, whose compilers here do not keep the stack
// aligned for 32-byte vectors. AVX2 functions carry TARNOCK_AVX2_FN, so that
// the rest of the library is built for the baseline processor.
//
// A kernel is one function type with a complete scalar peer and a version
// for each instruction set it has, collected in a Kernel<Fn> row:
//
//     constexpr Kernel<CountFn> kCount{count_scalar, TARNOCK_IF_SSE2(count_sse2),
//                                      TARNOCK_IF_AVX2(count_avx2)};
//     size_t count(..., Path path) { return pick(kCount, path)(...); }
//
// pick() gives the version for the path, or the best one below it that the
// row has (a kernel without an AVX2 version runs its SSE2 one on the AVX2
// path). Every version gives the scalar peer's result on every input.
//
// A new kernel goes here, in src/simd/: its scalar peer first, then its
// SSE2 and AVX2 versions in #if defined(TARNOCK_SCAN_SSE2) / _AVX2 blocks
// (AVX2 ones marked TARNOCK_AVX2_FN, lambdas inside them too), built from
// the helpers below; its Kernel row; and the entry point that calls
// pick(row, path) with path defaulting to path_in_use(), declared in a
// header of its own here. The file goes into src/simd/CMakeLists.txt (the
// target that uses it), and a case comparing every path of paths() with the
// scalar peer on tricky_lines() into tests/basic/scan_paths_test.cpp, and
// one into fuzz/fuzz_scan_paths.cpp.
#pragma once

#include <cstdint>

#include "simd/path.hpp"

#if defined(__SSE2__)
#define TARNOCK_SCAN_SSE2 1
#include <emmintrin.h>
#endif
#if defined(TARNOCK_SCAN_SSE2) && defined(__x86_64__) && !defined(_WIN32)
#define TARNOCK_SCAN_AVX2 1
#include <immintrin.h>
#define TARNOCK_AVX2_FN __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt,pclmul")))
#endif

// A kernel's version for an instruction set, or none where the build lacks it.
#if defined(TARNOCK_SCAN_SSE2)
#define TARNOCK_IF_SSE2(fn) fn
#else
#define TARNOCK_IF_SSE2(fn) nullptr
#endif
#if defined(TARNOCK_SCAN_AVX2)
#define TARNOCK_IF_AVX2(fn) fn
#else
#define TARNOCK_IF_AVX2(fn) nullptr
#endif

namespace tarnock::simd {

// One kernel: its scalar peer and its vector versions (null where there is
// none). A kernel whose scalar peer is a loop of its caller's (the stop
// classifier, whose caller's byte loop covers every byte itself) leaves
// `scalar` null and says so.
template <typename Fn> struct Kernel {
    Fn scalar;
    Fn sse2;
    Fn avx2;
};

// The version of `kernel` for `path`, or the best the kernel has below it.
template <typename Fn> constexpr Fn pick(const Kernel<Fn> &kernel, Path path) {
    switch (path) {
    case Path::avx2:
        if (kernel.avx2 != nullptr) return kernel.avx2;
        [[fallthrough]];
    case Path::sse2:
        if (kernel.sse2 != nullptr) return kernel.sse2;
        [[fallthrough]];
    default:
        return kernel.scalar;
    }
}

#if defined(TARNOCK_SCAN_SSE2)
inline __m128i load16(const void *p) { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
inline void store16(void *p, __m128i v) { _mm_storeu_si128(static_cast<__m128i *>(p), v); }
// Bit k set where byte k of the vector is all ones (a compare's result).
inline uint32_t bits16(__m128i eq) { return static_cast<uint32_t>(_mm_movemask_epi8(eq)); }
// Bit k set where p[k] equals the byte of v, for the 16 bytes at p.
inline uint32_t eq16(const void *p, __m128i v) { return bits16(_mm_cmpeq_epi8(load16(p), v)); }
#endif

#if defined(TARNOCK_SCAN_AVX2)
TARNOCK_AVX2_FN inline __m256i load32(const void *p) {
    return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}
TARNOCK_AVX2_FN inline uint32_t bits32(__m256i eq) {
    return static_cast<uint32_t>(_mm256_movemask_epi8(eq));
}
TARNOCK_AVX2_FN inline uint32_t eq32(const void *p, __m256i v) {
    return bits32(_mm256_cmpeq_epi8(load32(p), v));
}
#endif

} // namespace tarnock::simd

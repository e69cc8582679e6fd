// Which vector instructions the scans are built with. SSE2 wherever the
// compiler targets it; AVX2 in addition, chosen at run time, on x86-64 except
// Windows, whose compilers here do not keep the stack aligned for 32-byte
// vectors.
#pragma once

#if defined(__SSE2__)
#define TARNOCK_SCAN_SSE2 1
#include <emmintrin.h>
#endif
#if defined(TARNOCK_SCAN_SSE2) && defined(__x86_64__) && !defined(_WIN32)
#define TARNOCK_SCAN_AVX2 1
#include <immintrin.h>
#define TARNOCK_AVX2_FN __attribute__((target("avx2,bmi,bmi2,lzcnt,popcnt,pclmul")))
#endif

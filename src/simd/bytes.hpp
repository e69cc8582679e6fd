// Byte scans over many bytes at a time: counting a byte, finding its last
// occurrence, and bit masks of the bytes of a 64-byte block that equal a
// given one, and tab expansion. Each is a kernel (simd/simd.hpp): a scalar
// peer (a plain byte loop) and, where the build and the processor have them,
// SSE2 and AVX2 versions. Every path gives the same result on every input;
// the vector paths read only the bytes they are given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd/path.hpp"

namespace tarnock::simd {

// How many of the n bytes at p equal b.
size_t count(const uint8_t *p, size_t n, uint8_t b, Path path = path_in_use());

// The index of the last of the n bytes at p that equals b, plus 1; 0 when
// none does.
size_t last_plus_one(const uint8_t *p, size_t n, uint8_t b, Path path = path_in_use());

// Bit k set where p[k] == b, for the 64 bytes at p.
using Mask64 = uint64_t (*)(const uint8_t *p, uint8_t b);
Mask64 equal_mask(Path path);

// Writes the n bytes at p with every byte t replaced by `width` spaces into
// out. False, with nothing written past out_n bytes, unless out holds exactly
// n + (number of t) * (width - 1) bytes.
bool expand(const uint8_t *p, size_t n, uint8_t t, size_t width, uint8_t *out, size_t out_n,
            Path path = path_in_use());

} // namespace tarnock::simd

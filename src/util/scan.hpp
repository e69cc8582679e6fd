// Byte scans over many bytes at a time: counting a byte, finding its last
// occurrence, and bit masks of the bytes of a 64-byte block that equal a
// given one. Each has a scalar path (a plain byte loop) and, where the build
// and the processor have them, SSE2 and AVX2 paths, chosen once at run time.
// Every path gives the same result on every input; the vector paths read
// only the bytes they are given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnock::scan {

enum class Path : uint8_t { scalar, sse2, avx2 };

// The fastest path this processor runs.
Path best_path();
// Every path this build can run on this processor, scalar first.
std::span<const Path> paths();
const char *path_name(Path path);

// How many of the n bytes at p equal b.
size_t count(const uint8_t *p, size_t n, uint8_t b, Path path = best_path());

// The index of the last of the n bytes at p that equals b, plus 1; 0 when
// none does.
size_t last_plus_one(const uint8_t *p, size_t n, uint8_t b, Path path = best_path());

// Bit k set where p[k] == b, for the 64 bytes at p (vector paths) .
using Mask64 = uint64_t (*)(const uint8_t *p, uint8_t b);
Mask64 equal_mask(Path path);

// Writes the n bytes at p with every byte t replaced by `width` spaces into
// out. False, with nothing written past out_n bytes, unless out holds exactly
// n + (number of t) * (width - 1) bytes.
bool expand(const uint8_t *p, size_t n, uint8_t t, size_t width, uint8_t *out, size_t out_n,
            Path path = best_path());

} // namespace tarnock::scan

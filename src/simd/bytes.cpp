#include "simd/bytes.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "simd/simd.hpp"

namespace tarnock::simd {
namespace {

// ---- Scalar -------------------------------------------------------------------

size_t count_scalar(const uint8_t *p, size_t n, uint8_t b) {
    size_t c = 0;
    for (size_t i = 0; i < n; ++i)
        c += p[i] == b;
    return c;
}

size_t last_scalar(const uint8_t *p, size_t n, uint8_t b) {
    for (size_t i = n; i > 0; --i)
        if (p[i - 1] == b) return i;
    return 0;
}

uint64_t mask_scalar(const uint8_t *p, uint8_t b) {
    uint64_t m = 0;
    for (unsigned k = 0; k < 64; ++k)
        m |= uint64_t{p[k] == b} << k;
    return m;
}

bool expand_scalar(const uint8_t *p, size_t n, uint8_t t, size_t width, uint8_t *out,
                   size_t out_n) {
    size_t o = 0;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == t) {
            if (out_n - o < width) return false;
            for (size_t k = 0; k < width; ++k)
                out[o++] = 0x20;
        } else {
            if (o == out_n) return false;
            out[o++] = p[i];
        }
    }
    return o == out_n;
}

#if defined(TARNOCK_SCAN_SSE2)

// ---- SSE2 -----------------------------------------------------------------------

size_t count_sse2(const uint8_t *p, size_t n, uint8_t b) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(b)), zero = _mm_setzero_si128();
    size_t total = 0, i = 0;
    while (n - i >= 16) {
        // Each byte lane counts up to 255 matches before the lanes are summed.
        const size_t blocks = std::min<size_t>((n - i) / 16, 255);
        __m128i acc = zero;
        for (size_t k = 0; k < blocks; ++k, i += 16)
            acc = _mm_sub_epi8(acc, _mm_cmpeq_epi8(load16(p + i), v));
        const __m128i sums = _mm_sad_epu8(acc, zero);
        total += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
                 static_cast<size_t>(_mm_extract_epi16(sums, 4));
    }
    return total + count_scalar(p + i, n - i, b);
}

size_t last_sse2(const uint8_t *p, size_t n, uint8_t b) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(b));
    size_t i = n;
    while (i >= 64) {
        const uint8_t *q = p + i - 64;
        const uint64_t m = uint64_t{eq16(q, v)} | uint64_t{eq16(q + 16, v)} << 16 |
                           uint64_t{eq16(q + 32, v)} << 32 | uint64_t{eq16(q + 48, v)} << 48;
        if (m != 0) return i - 64 + 64 - static_cast<size_t>(std::countl_zero(m));
        i -= 64;
    }
    while (i >= 16) {
        const uint32_t m = eq16(p + i - 16, v);
        if (m != 0) return i - 16 + 32 - static_cast<size_t>(std::countl_zero(m));
        i -= 16;
    }
    return last_scalar(p, i, b);
}

uint64_t mask_sse2(const uint8_t *p, uint8_t b) {
    const __m128i v = _mm_set1_epi8(static_cast<char>(b));
    return uint64_t{eq16(p, v)} | uint64_t{eq16(p + 16, v)} << 16 |
           uint64_t{eq16(p + 32, v)} << 32 | uint64_t{eq16(p + 48, v)} << 48;
}

// Copies n bytes in 16-byte pieces, writing and reading up to 15 bytes past
// the n; the caller has made sure both lie inside their buffers, and what is
// written past the n is written again with the right bytes later.
inline void copy_over(uint8_t *dst, const uint8_t *src, size_t n) {
    for (size_t k = 0; k < n; k += 16)
        store16(dst + k, load16(src + k));
}
inline void spaces_over(uint8_t *dst, size_t n) {
    const __m128i s = _mm_set1_epi8(0x20);
    for (size_t k = 0; k < n; k += 16)
        store16(dst + k, s);
}

// Tab expansion by block copies: the bytes between two tabs go over in one
// copy, the spaces of a tab in one fill. Pieces near either buffer's end,
// and long ones, are copied exactly.
bool expand_blocks(const uint8_t *p, size_t n, uint8_t t, size_t width, uint8_t *out,
                   size_t out_n) {
    constexpr size_t kShort = 128;
    auto round16 = [](size_t k) { return (k + 15) & ~size_t{15}; };
    size_t a = 0, o = 0; // the next byte to copy; the next byte to write
    bool fits = true;    // every byte so far had its place in out
    auto piece = [&](size_t j) {
        const size_t length = j - a;
        if (length == 0 || !fits) return;
        if (length <= kShort && a + round16(length) <= n && o + round16(length) <= out_n)
            copy_over(out + o, p + a, length);
        else if (out_n - o >= length)
            std::memcpy(out + o, p + a, length);
        else
            fits = false;
        o += length;
    };
    const __m128i spaces = _mm_set1_epi8(0x20);
    auto tab = [&](size_t j) {
        // The common case, a short piece and a narrow tab far from both ends:
        // one 16-byte copy and one 16-byte fill.
        if (fits && j - a <= 16 && width <= 16 && a + 16 <= n && o + 32 <= out_n) {
            store16(out + o, load16(p + a));
            o += j - a;
            store16(out + o, spaces);
            o += width;
            a = j + 1;
            return;
        }
        piece(j);
        a = j + 1;
        if (!fits || width == 0) return;
        if (width <= kShort && o + round16(width) <= out_n)
            spaces_over(out + o, width);
        else if (out_n - o >= width)
            std::memset(out + o, 0x20, width);
        else
            fits = false;
        o += width;
    };
    size_t base = 0;
    for (; n - base >= 64; base += 64) {
        // The tabs of the block by SSE2 compares inlined here, on the AVX2
        // path too: cheaper than a call for each block.
        uint64_t m = mask_sse2(p + base, t);
        if (m == 0) continue;
        // A block far from both ends, with narrow tabs: no piece of it or
        // space of it can reach an end (a block writes at most 64 tabs'
        // spaces and the piece in front of its last tab: kept under the ends
        // by the 16 bytes a store may run over), so a short piece goes over
        // in one 16-byte copy and the spaces of each tab in one 16-byte
        // store without further tests.
        if (fits && width <= 16 && n - base >= 64 + 16 &&
            out_n - o >= (base + 64 - a) + 64 * 16 + 16) {
            for (; m != 0; m &= m - 1) {
                const size_t j = base + static_cast<size_t>(std::countr_zero(m));
                const size_t length = j - a;
                if (length <= 16)
                    store16(out + o, load16(p + a));
                else
                    std::memcpy(out + o, p + a, length);
                o += length;
                store16(out + o, spaces);
                o += width;
                a = j + 1;
            }
            continue;
        }
        for (; m != 0; m &= m - 1)
            tab(base + static_cast<size_t>(std::countr_zero(m)));
    }
    for (size_t j = base; j < n; ++j)
        if (p[j] == t) tab(j);
    piece(n);
    return fits && o == out_n;
}

#endif

#if defined(TARNOCK_SCAN_AVX2)

// ---- AVX2 -----------------------------------------------------------------------

TARNOCK_AVX2_FN size_t count_avx2(const uint8_t *p, size_t n, uint8_t b) {
    const __m256i v = _mm256_set1_epi8(static_cast<char>(b)), zero = _mm256_setzero_si256();
    size_t total = 0, i = 0;
    while (n - i >= 64) {
        const size_t blocks = std::min<size_t>((n - i) / 64, 255);
        __m256i acc0 = zero, acc1 = zero;
        for (size_t k = 0; k < blocks; ++k, i += 64) {
            acc0 = _mm256_sub_epi8(acc0, _mm256_cmpeq_epi8(load32(p + i), v));
            acc1 = _mm256_sub_epi8(acc1, _mm256_cmpeq_epi8(load32(p + i + 32), v));
        }
        const __m256i sums =
            _mm256_add_epi64(_mm256_sad_epu8(acc0, zero), _mm256_sad_epu8(acc1, zero));
        const __m128i half =
            _mm_add_epi64(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
        total += static_cast<size_t>(_mm_cvtsi128_si64(half)) +
                 static_cast<size_t>(_mm_extract_epi64(half, 1));
    }
    return total + count_sse2(p + i, n - i, b);
}

TARNOCK_AVX2_FN size_t last_avx2(const uint8_t *p, size_t n, uint8_t b) {
    const __m256i v = _mm256_set1_epi8(static_cast<char>(b));
    size_t i = n;
    while (i >= 128) {
        const uint8_t *q = p + i - 128;
        const __m256i any = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(load32(q), v), _mm256_cmpeq_epi8(load32(q + 32), v)),
            _mm256_or_si256(_mm256_cmpeq_epi8(load32(q + 64), v),
                            _mm256_cmpeq_epi8(load32(q + 96), v)));
        if (!_mm256_testz_si256(any, any)) break;
        i -= 128;
    }
    while (i >= 32) {
        const uint32_t m = eq32(p + i - 32, v);
        if (m != 0) return i - 32 + 32 - static_cast<size_t>(std::countl_zero(m));
        i -= 32;
    }
    return last_scalar(p, i, b);
}

TARNOCK_AVX2_FN uint64_t mask_avx2(const uint8_t *p, uint8_t b) {
    const __m256i v = _mm256_set1_epi8(static_cast<char>(b));
    return uint64_t{eq32(p, v)} | uint64_t{eq32(p + 32, v)} << 32;
}

#endif

// The kernels' rows. Tab expansion has one vector version: its block loop
// finds the tabs with SSE2 compares on the AVX2 path too.
using CountFn = size_t (*)(const uint8_t *, size_t, uint8_t);
using ExpandFn = bool (*)(const uint8_t *, size_t, uint8_t, size_t, uint8_t *, size_t);
constexpr Kernel<CountFn> kCount{count_scalar, TARNOCK_IF_SSE2(count_sse2),
                                 TARNOCK_IF_AVX2(count_avx2)};
constexpr Kernel<CountFn> kLast{last_scalar, TARNOCK_IF_SSE2(last_sse2),
                                TARNOCK_IF_AVX2(last_avx2)};
constexpr Kernel<Mask64> kMask{mask_scalar, TARNOCK_IF_SSE2(mask_sse2), TARNOCK_IF_AVX2(mask_avx2)};
constexpr Kernel<ExpandFn> kExpand{expand_scalar, TARNOCK_IF_SSE2(expand_blocks), nullptr};

} // namespace

size_t count(const uint8_t *p, size_t n, uint8_t b, Path path) {
    return pick(kCount, path)(p, n, b);
}

size_t last_plus_one(const uint8_t *p, size_t n, uint8_t b, Path path) {
    return pick(kLast, path)(p, n, b);
}

Mask64 equal_mask(Path path) { return pick(kMask, path); }

bool expand(const uint8_t *p, size_t n, uint8_t t, size_t width, uint8_t *out, size_t out_n,
            Path path) {
    return pick(kExpand, path)(p, n, t, width, out, out_n);
}

} // namespace tarnock::simd

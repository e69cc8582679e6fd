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
// and long ones, are copied exactly. The phases: the 64-byte blocks, each
// either far from both ends (fast_block) or not (one tab() for each tab);
// the bytes after the last block; the piece after the last tab.
class BlockExpansion {
  public:
    BlockExpansion(const uint8_t *p, size_t n, size_t width, uint8_t *out, size_t out_n)
        : p_(p), n_(n), width_(width), out_(out), out_n_(out_n) {}

    // The tabs of the block at base, at the bits of m.
    void block(size_t base, uint64_t m) {
        if (far_from_ends(base)) {
            fast_block(base, m);
            return;
        }
        for (; m != 0; m &= m - 1)
            tab(base + static_cast<size_t>(std::countr_zero(m)));
    }

    // The tab at j.
    void tab(size_t j) {
        // The common case, a short piece and a narrow tab far from both ends:
        // one 16-byte copy and one 16-byte fill.
        if (fits_ && j - a_ <= 16 && width_ <= 16 && a_ + 16 <= n_ && o_ + 32 <= out_n_) {
            store16(out_ + o_, load16(p_ + a_));
            o_ += j - a_;
            store16(out_ + o_, _mm_set1_epi8(0x20));
            o_ += width_;
            a_ = j + 1;
            return;
        }
        piece(j);
        a_ = j + 1;
        if (!fits_ || width_ == 0) return;
        if (width_ <= kShort && o_ + round16(width_) <= out_n_)
            spaces_over(out_ + o_, width_);
        else if (out_n_ - o_ >= width_)
            std::memset(out_ + o_, 0x20, width_);
        else
            fits_ = false;
        o_ += width_;
    }

    // The piece after the last tab; whether out was filled exactly.
    bool finish() {
        piece(n_);
        return fits_ && o_ == out_n_;
    }

  private:
    static constexpr size_t kShort = 128;
    static size_t round16(size_t k) { return (k + 15) & ~size_t{15}; }

    // The bytes from the last tab to j.
    void piece(size_t j) {
        const size_t length = j - a_;
        if (length == 0 || !fits_) return;
        if (length <= kShort && a_ + round16(length) <= n_ && o_ + round16(length) <= out_n_)
            copy_over(out_ + o_, p_ + a_, length);
        else if (out_n_ - o_ >= length)
            std::memcpy(out_ + o_, p_ + a_, length);
        else
            fits_ = false;
        o_ += length;
    }

    // A block far from both ends, with narrow tabs: no piece of it or space
    // of it can reach an end (a block writes at most 64 tabs' spaces and the
    // piece in front of its last tab: kept under the ends by the 16 bytes a
    // store may run over).
    bool far_from_ends(size_t base) const {
        return fits_ && width_ <= 16 && n_ - base >= 64 + 16 &&
               out_n_ - o_ >= (base + 64 - a_) + 64 * 16 + 16;
    }

    // Such a block: a short piece goes over in one 16-byte copy and the
    // spaces of each tab in one 16-byte store without further tests.
    void fast_block(size_t base, uint64_t m) {
        const __m128i spaces = _mm_set1_epi8(0x20);
        for (; m != 0; m &= m - 1) {
            const size_t j = base + static_cast<size_t>(std::countr_zero(m));
            const size_t length = j - a_;
            if (length <= 16)
                store16(out_ + o_, load16(p_ + a_));
            else
                std::memcpy(out_ + o_, p_ + a_, length);
            o_ += length;
            store16(out_ + o_, spaces);
            o_ += width_;
            a_ = j + 1;
        }
    }

    const uint8_t *p_;
    size_t n_, width_;
    uint8_t *out_;
    size_t out_n_;
    size_t a_ = 0, o_ = 0; // the next byte to copy; the next byte to write
    bool fits_ = true;     // every byte so far had its place in out
};

bool expand_blocks(const uint8_t *p, size_t n, uint8_t t, size_t width, uint8_t *out,
                   size_t out_n) {
    BlockExpansion expansion(p, n, width, out, out_n);
    size_t base = 0;
    for (; n - base >= 64; base += 64) {
        // The tabs of the block by SSE2 compares inlined here, on the AVX2
        // path too: cheaper than a call for each block.
        const uint64_t m = mask_sse2(p + base, t);
        if (m != 0) expansion.block(base, m);
    }
    for (size_t j = base; j < n; ++j)
        if (p[j] == t) expansion.tab(j);
    return expansion.finish();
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

#include "simd/stop_masks.hpp"

#include <bit>

#include "simd/simd.hpp"
#include "tarnock/basic.hpp"

namespace tarnock::basic {
namespace {

using namespace simd;

// Both versions mark the same comment candidates: an apostrophe, or an r/R
// with a space before it and e/E after it, the first two bytes of " rem ";
// comment_starts_at() checks the rest where a candidate is handed out (two
// more compares here cost more on lines without comments than the few
// candidates they would drop). Bit 5 set folds the ASCII letters to lower
// case: of all bytes only R and r give r, E and e give e.

#if defined(TARNOCK_SCAN_SSE2)

void block_sse2(const uint8_t *p, const uint8_t *before, StopMasks &m) {
    const __m128i quote = _mm_set1_epi8(kQuote), colon = _mm_set1_epi8(kColon),
                  apostrophe = _mm_set1_epi8(kApostrophe), space = _mm_set1_epi8(kSpace),
                  r = _mm_set1_epi8('r'), e = _mm_set1_epi8('e');
    uint64_t quotes = 0;
    m = {};
    for (unsigned k = 0; k < 64; k += 16) {
        const uint8_t *q = p + k;
        const __m128i x = load16(q);
        const __m128i rem =
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(x, space), r),
                                        _mm_cmpeq_epi8(_mm_or_si128(load16(q + 1), space), e)),
                          _mm_cmpeq_epi8(load16(before + k), space));
        auto bits = [&](__m128i eq) { return uint64_t{bits16(eq)} << k; };
        quotes |= bits(_mm_cmpeq_epi8(x, quote));
        m.colon |= bits(_mm_cmpeq_epi8(x, colon));
        m.comment |= bits(_mm_or_si128(_mm_cmpeq_epi8(x, apostrophe), rem));
    }
    for (unsigned s = 1; s < 64; s *= 2)
        quotes ^= quotes << s;
    m.parity = quotes;
    m.colon_starts[0] = static_cast<unsigned>(std::popcount(colon_starts(m.colon & ~quotes)));
    m.colon_starts[1] = static_cast<unsigned>(std::popcount(colon_starts(m.colon & quotes)));
}

void masks_sse2(const uint8_t *p, const uint8_t *before, size_t blocks, StopMasks *masks) {
    for (size_t k = 0; k < blocks; ++k)
        block_sse2(p + 64 * k, k == 0 ? before : p + 64 * k - 1, masks[k]);
}

#endif

#if defined(TARNOCK_SCAN_AVX2)

struct Half {
    uint32_t quote, colon, comment;
};

TARNOCK_AVX2_FN inline Half half_avx2(const uint8_t *q, const uint8_t *before) {
    const __m256i space = _mm256_set1_epi8(kSpace);
    const __m256i x = load32(q);
    const __m256i rem = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_cmpeq_epi8(_mm256_or_si256(x, space), _mm256_set1_epi8('r')),
            _mm256_cmpeq_epi8(_mm256_or_si256(load32(q + 1), space), _mm256_set1_epi8('e'))),
        _mm256_cmpeq_epi8(load32(before), space));
    return {bits32(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(kQuote))),
            bits32(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(kColon))),
            bits32(_mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(kApostrophe)), rem))};
}

TARNOCK_AVX2_FN inline void block_avx2(const uint8_t *p, const uint8_t *before, StopMasks &m) {
    const Half lo = half_avx2(p, before), hi = half_avx2(p + 32, before + 32);
    const uint64_t quotes = uint64_t{lo.quote} | uint64_t{hi.quote} << 32;
    // The prefix parity as a carry-less product with all ones.
    const __m128i product =
        _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<int64_t>(quotes)), _mm_set1_epi8(-1), 0);
    m.parity = static_cast<uint64_t>(_mm_cvtsi128_si64(product));
    m.colon = uint64_t{lo.colon} | uint64_t{hi.colon} << 32;
    m.comment = uint64_t{lo.comment} | uint64_t{hi.comment} << 32;
    m.colon_starts[0] = static_cast<unsigned>(_mm_popcnt_u64(colon_starts(m.colon & ~m.parity)));
    m.colon_starts[1] = static_cast<unsigned>(_mm_popcnt_u64(colon_starts(m.colon & m.parity)));
}

TARNOCK_AVX2_FN void masks_avx2(const uint8_t *p, const uint8_t *before, size_t blocks,
                                StopMasks *masks) {
    for (size_t k = 0; k < blocks; ++k)
        block_avx2(p + 64 * k, k == 0 ? before : p + 64 * k - 1, masks[k]);
}

#endif

// No scalar version: StopScan's byte loop is the scalar peer.
constexpr Kernel<StopMaskFn> kStopMasks{nullptr, TARNOCK_IF_SSE2(masks_sse2),
                                        TARNOCK_IF_AVX2(masks_avx2)};

} // namespace

StopMaskFn stop_masks(simd::Path path) { return pick(kStopMasks, path); }

} // namespace tarnock::basic

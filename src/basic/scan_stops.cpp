/*
 * Classifies 64 bytes of a line at a time into bit masks, bit i standing for byte i, so that a
 * scan can find its stops with word operations. The SSE2 and AVX2 variants mark the same bytes,
 * and stop_masks picks one by path.
 */
#include "basic/scan_stops.hpp"

#include "util/simd.hpp"

namespace tarnock::basic {
namespace {

#if defined(TARNOCK_SCAN_SSE2)

void masks_sse2(const uint8_t *p, StopMasks &m) {
    const __m128i quote = _mm_set1_epi8(kQuote), colon = _mm_set1_epi8(kColon),
                  apostrophe = _mm_set1_epi8(kApostrophe), r = _mm_set1_epi8('r'),
                  space = _mm_set1_epi8(kSpace);
    // Cleared first because each 16-byte step ORs its bits in.
    m = {};
    for (unsigned k = 0; k < 64; k += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + k));
        // Widened before the shift: a quote at byte 18 is bit 2 of the step at k = 16 and lands in
        // bit 18.
        auto bits = [&](__m128i eq) { return uint64_t{uint32_t(_mm_movemask_epi8(eq))} << k; };
        m.quote |= bits(_mm_cmpeq_epi8(x, quote));
        m.stop |= bits(_mm_or_si128(_mm_cmpeq_epi8(x, colon), _mm_cmpeq_epi8(x, apostrophe)));
        // Only R (0x52) and r (0x72) give r once bit 5 is set.
        m.r |= bits(_mm_cmpeq_epi8(_mm_or_si128(x, space), r));
        m.space |= bits(_mm_cmpeq_epi8(x, space));
    }
}

#endif

#if defined(TARNOCK_SCAN_AVX2)

// The uint32_t casts stop a match at byte 31, the sign bit of the int result, from spreading over
// the upper half.
TARNOCK_AVX2_FN inline uint64_t bits(__m256i eq0, __m256i eq1) {
    return uint64_t{uint32_t(_mm256_movemask_epi8(eq0))} |
           uint64_t{uint32_t(_mm256_movemask_epi8(eq1))} << 32;
}

TARNOCK_AVX2_FN void masks_avx2(const uint8_t *p, StopMasks &m) {
    const __m256i quote = _mm256_set1_epi8(kQuote), colon = _mm256_set1_epi8(kColon),
                  apostrophe = _mm256_set1_epi8(kApostrophe), r = _mm256_set1_epi8('r'),
                  space = _mm256_set1_epi8(kSpace);
    // Reads all 64 bytes from p, at any alignment.
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    m.quote = bits(_mm256_cmpeq_epi8(x0, quote), _mm256_cmpeq_epi8(x1, quote));
    m.stop = bits(_mm256_or_si256(_mm256_cmpeq_epi8(x0, colon), _mm256_cmpeq_epi8(x0, apostrophe)),
                  _mm256_or_si256(_mm256_cmpeq_epi8(x1, colon), _mm256_cmpeq_epi8(x1, apostrophe)));
    // The space constant, 0x20, doubles as the case bit here.
    m.r = bits(_mm256_cmpeq_epi8(_mm256_or_si256(x0, space), r),
               _mm256_cmpeq_epi8(_mm256_or_si256(x1, space), r));
    m.space = bits(_mm256_cmpeq_epi8(x0, space), _mm256_cmpeq_epi8(x1, space));
}

#endif

} // namespace

StopMaskFn stop_masks(scan::Path path) {
    switch (path) {
#if defined(TARNOCK_SCAN_AVX2)
    case scan::Path::avx2:
        return masks_avx2;
#endif
#if defined(TARNOCK_SCAN_SSE2)
    case scan::Path::sse2:
        return masks_sse2;
#endif
    // Null when the path has no variant compiled in; StopScan then makes no blocks and reads every
    // byte in its table loop.
    default:
        return nullptr;
    }
}

} // namespace tarnock::basic

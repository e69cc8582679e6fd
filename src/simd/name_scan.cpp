// The command's line prefilters (tarnock/vb/name_scan.hpp) as kernels: a
// byte loop and an SSE2 version that tests sixteen starting places at a time.
#include "tarnock/vb/name_scan.hpp"

#include "simd/simd.hpp"

namespace tarnock::vb {
namespace {

constexpr uint8_t or20(char c) { return static_cast<uint8_t>(static_cast<uint8_t>(c) | 0x20); }

// text[i, i + name.size()) equals name byte for byte once both have 0x20 set.
inline bool or20_equal_at(std::string_view text, size_t i, std::string_view name) {
    for (size_t k = 0; k < name.size(); ++k)
        if (or20(text[i + k]) != or20(name[k])) return false;
    return true;
}

// Whether no name byte stands right before text[i] or right after
// text[i, i + n).
inline bool word_at(std::string_view text, size_t i, size_t n) {
    return (i == 0 || !vb::NameCharSet[static_cast<uint8_t>(text[i - 1])]) &&
           (i + n == text.size() || !vb::NameCharSet[static_cast<uint8_t>(text[i + n])]);
}

template <bool kWord> bool may_hold_scalar(std::string_view text, std::string_view name) {
    const size_t n = name.size();
    if (n == 0) return true;
    if (text.size() < n) return false;
    const size_t last = text.size() - n; // the last index a match can begin at
    for (size_t i = 0; i <= last; ++i)
        if (or20(text[i]) == or20(name[0]) && or20_equal_at(text, i, name) &&
            (!kWord || word_at(text, i, n)))
            return true;
    return false;
}

// Whether a line may end at text[i] with a continuation: "_" before a CR
// or an LF.
inline bool continuation_at(std::string_view text, size_t i) {
    return text[i] == '_' && i + 1 < text.size() && (text[i + 1] == '\r' || text[i + 1] == '\n');
}

// Whether word_stop() stops at text[i]: a continuation, or the name as a
// whole word.
inline bool stops_at(std::string_view text, size_t i, std::string_view name) {
    return continuation_at(text, i) ||
           (i + name.size() <= text.size() && or20(text[i]) == or20(name[0]) &&
            or20_equal_at(text, i, name) && word_at(text, i, name.size()));
}

size_t word_stop_scalar(std::string_view text, std::string_view name) {
    if (name.empty()) return 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (stops_at(text, i, name)) return i;
    return text.size();
}

#if defined(TARNOCK_SCAN_SSE2)

// Sixteen places at a time: those whose first two bytes may begin the name
// (one byte for a one-byte name), and those where "_" stands before a CR or
// an LF, each of the first kind then checked in full; the rest of the text,
// fewer than seventeen bytes, byte by byte.
size_t word_stop_sse2(std::string_view text, std::string_view name) {
    const size_t n = name.size();
    if (n == 0) return 0;
    const __m128i bit = _mm_set1_epi8(0x20);
    const __m128i first = _mm_set1_epi8(static_cast<char>(or20(name[0])));
    const __m128i second = _mm_set1_epi8(static_cast<char>(n > 1 ? or20(name[1]) : 0));
    const __m128i under = _mm_set1_epi8('_'), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
    const char *p = text.data();
    size_t i = 0;
    for (; i + 17 <= text.size(); i += 16) {
        const __m128i here = simd::load16(p + i), after = simd::load16(p + i + 1);
        __m128i name_hit = _mm_cmpeq_epi8(_mm_or_si128(here, bit), first);
        if (n > 1)
            name_hit = _mm_and_si128(name_hit, _mm_cmpeq_epi8(_mm_or_si128(after, bit), second));
        const __m128i end_hit =
            _mm_and_si128(_mm_cmpeq_epi8(here, under),
                          _mm_or_si128(_mm_cmpeq_epi8(after, cr), _mm_cmpeq_epi8(after, lf)));
        unsigned names = simd::bits16(name_hit);
        const unsigned ends = simd::bits16(end_hit);
        if ((names | ends) == 0) continue;
        // The first place of either kind; a name place that is no whole
        // word is dropped and the next looked at.
        for (;;) {
            const unsigned both = names | ends;
            if (both == 0) break;
            const unsigned k = static_cast<unsigned>(__builtin_ctz(both));
            const size_t at = i + k;
            if ((ends >> k & 1) != 0) return at;
            if (at + n <= text.size() && or20_equal_at(text, at, name) && word_at(text, at, n))
                return at;
            names &= names - 1;
        }
    }
    for (; i < text.size(); ++i)
        if (stops_at(text, i, name)) return i;
    return text.size();
}

template <bool kWord> bool may_hold_sse2(std::string_view text, std::string_view name) {
    const size_t n = name.size();
    // Sixteen starting places at a time: those whose first two bytes match
    // (one byte for a one-byte name), each then checked in full. The places
    // left at the end are covered by one more load that ends at the last
    // byte, its places already seen masked off. Shorter texts go to the byte
    // loop.
    const size_t span = n > 1 ? 17 : 16;
    if (n == 0 || text.size() < span) return may_hold_scalar<kWord>(text, name);
    const size_t last = text.size() - n; // the last index a match can begin at
    const __m128i bit = _mm_set1_epi8(0x20);
    const __m128i first = _mm_set1_epi8(static_cast<char>(or20(name[0])));
    const __m128i second = _mm_set1_epi8(static_cast<char>(n > 1 ? or20(name[1]) : 0));
    const char *p = text.data();
    const auto hits = [&](size_t at) {
        __m128i hit = _mm_cmpeq_epi8(_mm_or_si128(simd::load16(p + at), bit), first);
        if (n > 1)
            hit = _mm_and_si128(
                hit, _mm_cmpeq_epi8(_mm_or_si128(simd::load16(p + at + 1), bit), second));
        return simd::bits16(hit);
    };
    const auto check = [&](size_t at, unsigned mask) {
        for (; mask != 0; mask &= mask - 1) {
            const size_t k = at + static_cast<size_t>(__builtin_ctz(mask));
            if (k > last) return false;
            if (or20_equal_at(text, k, name) && (!kWord || word_at(text, k, n))) return true;
        }
        return false;
    };
    size_t i = 0;
    for (; i + span <= text.size(); i += 16)
        if (check(i, hits(i))) return true;
    if (i > last) return false;
    const size_t at = text.size() - span;
    return check(at, hits(at) & (~0u << (i - at)));
}

#endif

using MayHoldFn = bool (*)(std::string_view text, std::string_view name);
constexpr simd::Kernel<MayHoldFn> kName{may_hold_scalar<false>,
                                        TARNOCK_IF_SSE2(may_hold_sse2<false>), nullptr};
constexpr simd::Kernel<MayHoldFn> kWord{may_hold_scalar<true>, TARNOCK_IF_SSE2(may_hold_sse2<true>),
                                        nullptr};

using WordStopFn = size_t (*)(std::string_view text, std::string_view name);
constexpr simd::Kernel<WordStopFn> kWordStop{word_stop_scalar, TARNOCK_IF_SSE2(word_stop_sse2),
                                             nullptr};

} // namespace

size_t word_stop(std::string_view text, std::string_view name) {
    static const WordStopFn fn = simd::pick(kWordStop, simd::path_in_use());
    return fn(text, name);
}

bool may_hold_name(std::string_view text, std::string_view name) {
    static const MayHoldFn fn = simd::pick(kName, simd::path_in_use());
    return fn(text, name);
}

bool may_hold_word(std::string_view text, std::string_view name) {
    static const MayHoldFn fn = simd::pick(kWord, simd::path_in_use());
    return fn(text, name);
}

} // namespace tarnock::vb

// Quick tests of whether a line of VB source can hold a name, or a comment,
// at all, made before the full scans so that the lines that cannot are passed
// over at memory speed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "tarnock/vb/lines.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnock::vb {

namespace detail {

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

template <bool kWord> bool may_hold(std::string_view text, std::string_view name) {
    const size_t n = name.size();
    if (n == 0) return true;
    if (text.size() < n) return false;
    const size_t last = text.size() - n; // the last index a match can begin at
    size_t i = 0;
#if defined(__SSE2__)
    // Sixteen starting places at a time: those whose first two bytes match
    // (one byte for a one-byte name), each then checked in full. The places
    // left at the end are covered by one more load that ends at the last
    // byte, its places already seen masked off.
    const size_t span = n > 1 ? 17 : 16;
    if (text.size() >= span) {
        const __m128i bit = _mm_set1_epi8(0x20);
        const __m128i first = _mm_set1_epi8(static_cast<char>(or20(name[0])));
        const __m128i second = _mm_set1_epi8(static_cast<char>(n > 1 ? or20(name[1]) : 0));
        const char *p = text.data();
        const auto hits = [&](size_t at) {
            const __m128i a =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at)), bit);
            __m128i hit = _mm_cmpeq_epi8(a, first);
            if (n > 1) {
                const __m128i b = _mm_or_si128(
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + at + 1)), bit);
                hit = _mm_and_si128(hit, _mm_cmpeq_epi8(b, second));
            }
            return static_cast<unsigned>(_mm_movemask_epi8(hit));
        };
        const auto check = [&](size_t at, unsigned mask) {
            for (; mask != 0; mask &= mask - 1) {
                const size_t k = at + static_cast<size_t>(__builtin_ctz(mask));
                if (k > last) return false;
                if (or20_equal_at(text, k, name) && (!kWord || word_at(text, k, n))) return true;
            }
            return false;
        };
        for (; i + span <= text.size(); i += 16)
            if (check(i, hits(i))) return true;
        if (i > last) return false;
        const size_t at = text.size() - span;
        return check(at, hits(at) & (~0u << (i - at)));
    }
#endif
    for (; i <= last; ++i)
        if (or20(text[i]) == or20(name[0]) && or20_equal_at(text, i, name) &&
            (!kWord || word_at(text, i, n)))
            return true;
    return false;
}

} // namespace detail

// Whether `text` holds `name` with every byte compared with bit 0x20 set on
// both sides. Wherever the two are equal with ASCII letters in either case,
// this holds, so a false answer means no match can be there; a true answer
// may also come from a few other bytes (`@` for `` ` ``), which the full test
// then rejects. An empty name is held by any text.
inline bool may_hold_name(std::string_view text, std::string_view name) {
    return detail::may_hold<false>(text, name);
}

// The same with no name byte right before or right after the place: where
// the name stands as a whole word, as a name token or as a word in a comment
// or a string literal (a name token never begins right after a name byte,
// since a number runs on through the name bytes after it), this holds; so a
// false answer means the line holds no match. An empty name is held by any
// text.
inline bool may_hold_word(std::string_view text, std::string_view name) {
    return detail::may_hold<true>(text, name);
}

// Whether a line can hold a comment: an apostrophe, or REM followed by a
// space, or the line REM itself (letters in either case), anywhere. False
// means that the comment strip gives the line back whole.
inline bool may_hold_comment(std::string_view line) {
    return line.empty() || std::memchr(line.data(), '\'', line.size()) != nullptr ||
           may_hold_name(line, "rem ") || (line.size() == 3 && may_hold_name(line, "rem"));
}

} // namespace tarnock::vb

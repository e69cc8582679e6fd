// The token scanner's inner step, inline for the readers that take the tokens
// of every line (the definition reader), beside Scanner::next() and
// Scanner::code_tokens(), which are the same step out of line.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tarnock/vb/lines.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnock::vb {
namespace scan {

// What each byte can be, as bits, so that one look at a table answers what
// a chain of tests would.
enum : uint8_t {
    kName = 1,        // NameCharSet
    kNameStart = 2,   // NameStartSet
    kBlank = 4,       // a space or tab
    kSuffix = 8,      // SuffixSet
    kDigit = 16,      // 0-9
    kMayNumber = 32,  // "." or "&": a number may begin there
    kMemberMark = 64, // "." or "!": a name right after it is a member
    // "_", "'", '"', a digit, ".", "&" or "#": a token longer than the byte
    // may begin there (a name begins at a kNameStart byte too).
    kMayStart = 128,
};

inline constexpr std::array<uint8_t, 256> kClass = [] {
    std::array<uint8_t, 256> c{};
    for (unsigned b = 0; b < 256; ++b) {
        const auto u = static_cast<uint8_t>(b);
        c[b] = static_cast<uint8_t>(
            (NameCharSet[u] ? kName : 0) | (NameStartSet[u] ? kNameStart : 0) |
            (u == ' ' || u == '\t' ? kBlank : 0) | (SuffixSet[u] ? kSuffix : 0) |
            (u >= '0' && u <= '9' ? kDigit : 0) | (u == '.' || u == '&' ? kMayNumber : 0) |
            (u == '.' || u == '!' ? kMemberMark : 0) |
            (u == '_' || u == '\'' || u == '"' || (u >= '0' && u <= '9') || u == '.' || u == '&' ||
                     u == '#'
                 ? kMayStart
                 : 0));
    }
    return c;
}();

inline uint8_t class_of(uint8_t b) { return kClass[b]; }

inline uint8_t at(std::string_view s, size_t i) {
    return i < s.size() ? static_cast<uint8_t>(s[i]) : uint8_t{0};
}

// The end of the run of bytes of class `bits` from i.
inline size_t run_of(std::string_view s, size_t i, uint8_t bits) {
    while (i < s.size() && (class_of(static_cast<uint8_t>(s[i])) & bits) != 0)
        ++i;
    return i;
}

// Eight bytes at a time: the top bit of each byte of a mask stands for that
// byte, the first byte lowest.
inline constexpr uint64_t kOnes = 0x0101010101010101u, kTops = 0x80 * kOnes, kLows = 0x7F * kOnes;

// The bytes of x that are zero.
constexpr uint64_t zero_bytes(uint64_t x) { return ~(((x & kLows) + kLows) | x | kLows); }

// The bytes of y (every top bit clear) from lo to hi, lo > 0.
constexpr uint64_t in_range(uint64_t y, uint8_t lo, uint8_t hi) {
    return (y + (0x80 - lo) * kOnes) & ~(y + (0x7F - hi) * kOnes) & kTops;
}

// The bytes of x that are no name bytes (NameCharSet): not a digit, letter,
// "_" or 0xC0-0xFF.
constexpr uint64_t non_name_bytes(uint64_t x) {
    const uint64_t y = x & kLows;
    const uint64_t ascii = in_range(y | 0x20 * kOnes, 'a', 'z') | in_range(y, '0', '9') |
                           zero_bytes(y ^ ('_' * kOnes));
    const uint64_t name = (ascii & ~x) | (x & (x << 1) & kTops);
    return ~name & kTops;
}

// The bytes of x that are neither a space nor a tab.
constexpr uint64_t non_blank_bytes(uint64_t x) {
    return ~(zero_bytes(x ^ (' ' * kOnes)) | zero_bytes(x ^ ('\t' * kOnes))) & kTops;
}

// The end of the run from i of the bytes that `stops` leaves out, eight at a
// time while eight are left.
template <uint64_t (*stops)(uint64_t)>
[[gnu::always_inline]] inline size_t run_to(std::string_view s, size_t i, uint8_t bits) {
    const char *p = s.data();
    while (i + 8 <= s.size()) {
        const uint64_t m = stops(detail::load8(p + i));
        if (m != 0) return i + static_cast<size_t>(std::countr_zero(m)) / 8;
        i += 8;
    }
    return run_of(s, i, bits);
}

#if defined(__SSE2__)
// Sixteen bytes at a time where SSE2 is (every x86-64): a bit of a mask
// stands for each byte, the first byte lowest.
inline __m128i load16(const char *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// The bytes of x that are no name bytes, as non_name_bytes() has them.
[[gnu::always_inline]] inline unsigned non_name_mask(__m128i x) {
    // A byte from lo to lo + n - 1 is moved to -128 to -128 + n - 1, where
    // a signed comparison tells it.
    const auto below = [](__m128i v, char lo, int n) {
        const __m128i t = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - lo)));
        return _mm_cmplt_epi8(t, _mm_set1_epi8(static_cast<char>(-128 + n)));
    };
    const __m128i letter = below(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 26);
    const __m128i digit = below(x, '0', 10);
    const __m128i under = _mm_cmpeq_epi8(x, _mm_set1_epi8('_'));
    const __m128i c0 = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i high = _mm_cmpeq_epi8(_mm_and_si128(x, c0), c0); // 0xC0-0xFF
    const __m128i name = _mm_or_si128(_mm_or_si128(letter, digit), _mm_or_si128(under, high));
    return ~static_cast<unsigned>(_mm_movemask_epi8(name)) & 0xFFFFu;
}

// The bytes of x that are neither a space nor a tab.
[[gnu::always_inline]] inline unsigned non_blank_mask(__m128i x) {
    const __m128i blank =
        _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(x, _mm_set1_epi8('\t')));
    return ~static_cast<unsigned>(_mm_movemask_epi8(blank)) & 0xFFFFu;
}
#endif

// The runs the scanner passes over: the bytes each stops at, eight and (with
// SSE2) sixteen at a time, and its class.
struct NameRun {
    static constexpr uint8_t bits = kName;
    static constexpr uint64_t stops(uint64_t x) { return non_name_bytes(x); }
#if defined(__SSE2__)
    static unsigned stops16(__m128i x) { return non_name_mask(x); }
#endif
};
struct BlankRun {
    static constexpr uint8_t bits = kBlank;
    static constexpr uint64_t stops(uint64_t x) { return non_blank_bytes(x); }
#if defined(__SSE2__)
    static unsigned stops16(__m128i x) { return non_blank_mask(x); }
#endif
};

// The end of the run from i. A line of sixteen bytes or more is read sixteen
// at a time to its end, the last sixteen overlapping the ones before where
// fewer are left; a shorter one eight at a time.
template <typename Run> [[gnu::always_inline]] inline size_t run_end(std::string_view s, size_t i) {
#if defined(__SSE2__)
    const char *p = s.data();
    const size_t n = s.size();
    if (n >= 16) {
        for (; i + 16 <= n; i += 16) {
            const unsigned m = Run::stops16(load16(p + i));
            if (m != 0) return i + static_cast<size_t>(std::countr_zero(m));
        }
        if (i >= n) return i;
        // The last sixteen bytes, those before i shifted out.
        const unsigned m = Run::stops16(load16(p + n - 16)) >> (i - (n - 16));
        return m != 0 ? i + static_cast<size_t>(std::countr_zero(m)) : n;
    }
#endif
    return run_to<Run::stops>(s, i, Run::bits);
}

// Whether a number begins at i (a digit, "." or "&" there).
bool number_starts(std::string_view s, size_t i);
// The end of the string literal whose opening quote is at i.
size_t string_end(std::string_view s, size_t i);

} // namespace scan

[[gnu::always_inline]] inline bool Scanner::scan(Token &token) {
    using namespace scan;
    const size_t n = line_.size();
    const char *const s = line_.data();
    size_t i = at_;
    // Mostly one blank between tokens; a run of them at the start of a line.
    if (i < n && (class_of(static_cast<uint8_t>(s[i])) & kBlank) != 0 && ++i < n &&
        (class_of(static_cast<uint8_t>(s[i])) & kBlank) != 0)
        i = run_end<BlankRun>(line_, i + 1);
    if (i >= n) {
        at_ = i;
        return false;
    }
    const auto c = static_cast<uint8_t>(s[i]);
    const uint8_t cls = class_of(c);
    token.kind = TokenKind::punctuation;
    token.member = false;
    token.suffix = 0;
    token.offset = i;
    size_t end = i + 1;
    if ((cls & (kNameStart | kMayStart)) == 0) {
        // Most other bytes: one byte of punctuation, told at one look.
    } else if ((cls & kNameStart) != 0 || (c == '_' && (class_of(at(line_, i + 1)) & kName) != 0)) {
        end = run_end<NameRun>(line_, i + 1);
        token.kind = TokenKind::name;
        token.member = i > 0 && (class_of(static_cast<uint8_t>(s[i - 1])) & kMemberMark) != 0;
        // Rem, in any case, begins a comment.
        if (!token.member && end - i == 3 && (s[i] | 0x20) == 'r' && (s[i + 1] | 0x20) == 'e' &&
            (s[i + 2] | 0x20) == 'm') {
            token.kind = TokenKind::comment;
            end = n;
        }
    } else if (c == '\'') {
        token.kind = TokenKind::comment;
        end = n;
    } else if (c == '"') {
        token.kind = TokenKind::string;
        end = string_end(line_, i);
    } else if ((cls & kDigit) != 0 || ((cls & kMayNumber) != 0 &&
                                       (c != '.' || (class_of(at(line_, i + 1)) & kDigit) != 0) &&
                                       number_starts(line_, i))) {
        // A digit begins a number; "." only before a digit (else mostly a
        // member follows), which number_starts() tells with the rest.
        token.kind = TokenKind::number;
        end = number_end(i);
    } else if (c == '#') {
        const size_t date = date_end(i);
        if (date != i) {
            token.kind = TokenKind::date;
            end = date;
        }
    }
    token.length = end - i;
    // A type suffix right after a name or number; "!" and "&" before a name
    // byte are the bang operator and the concatenation instead.
    if (end < n && (token.kind == TokenKind::name || token.kind == TokenKind::number)) {
        const auto x = static_cast<uint8_t>(s[end]);
        if ((class_of(x) & kSuffix) != 0 &&
            !((x == '!' || x == '&') &&
              ((class_of(at(line_, end + 1)) & kName) != 0 || at(line_, end + 1) == '['))) {
            token.suffix = x;
            ++end;
        }
    }
    at_ = end;
    return true;
}

template <typename F>
[[gnu::always_inline]] inline size_t Scanner::code_tokens(std::string_view line, Token *out,
                                                          F &&fn) {
    Scanner scanner(line);
    size_t n = 0;
    while (scanner.scan(out[n]) && out[n].kind != TokenKind::comment) {
        fn(static_cast<const Token &>(out[n]), n);
        ++n;
    }
    return n;
}

} // namespace tarnock::vb

// The token scanner over a logical line of Visual Basic source.
#include <array>
#include <bit>
#include <cstring>

#include "tarnock/vb/lines.hpp"

namespace tarnock::vb {
namespace {

constexpr basic::ByteSet kHexDigits{{'0', '9'}, {'A', 'F'}, {'a', 'f'}};
constexpr basic::ByteSet kOctalDigits{{'0', '7'}};
// Bytes of a simple date literal between its two "#".
constexpr basic::ByteSet kDateChars{{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {' ', ' '},
                                    {'/', '/'}, {'-', '-'}, {':', ':'}, {'.', '.'}};

// What each byte can be, as bits, so that one look at a table answers what
// a chain of tests would.
enum : uint8_t {
    kName = 1,       // NameCharSet
    kNameStart = 2,  // NameStartSet
    kBlank = 4,      // a space or tab
    kSuffix = 8,     // SuffixSet
    kDigit = 16,     // 0-9
    kMayNumber = 32, // "." or "&": a number may begin there
};

constexpr std::array<uint8_t, 256> kClass = [] {
    std::array<uint8_t, 256> c{};
    for (unsigned b = 0; b < 256; ++b) {
        const auto u = static_cast<uint8_t>(b);
        c[b] = static_cast<uint8_t>(
            (NameCharSet[u] ? kName : 0) | (NameStartSet[u] ? kNameStart : 0) |
            (u == ' ' || u == '\t' ? kBlank : 0) | (SuffixSet[u] ? kSuffix : 0) |
            (u >= '0' && u <= '9' ? kDigit : 0) | (u == '.' || u == '&' ? kMayNumber : 0));
    }
    return c;
}();

uint8_t class_of(uint8_t b) { return kClass[b]; }

uint8_t at(std::string_view s, size_t i) {
    return i < s.size() ? static_cast<uint8_t>(s[i]) : uint8_t{0};
}

bool digit(uint8_t b) { return b >= '0' && b <= '9'; }

size_t run(std::string_view s, size_t i, const basic::ByteSet &set) {
    while (i < s.size() && set[static_cast<uint8_t>(s[i])])
        ++i;
    return i;
}

// The end of the run of bytes of class `bits` from i.
size_t run_of(std::string_view s, size_t i, uint8_t bits) {
    while (i < s.size() && (class_of(static_cast<uint8_t>(s[i])) & bits) != 0)
        ++i;
    return i;
}

// Eight bytes at a time: the top bit of each byte of a mask stands for that
// byte, the first byte lowest.
constexpr uint64_t kOnes = 0x0101010101010101u, kTops = 0x80 * kOnes, kLows = 0x7F * kOnes;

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

// Whether a number begins at i: a digit, a "." before a digit where no name
// or ")" stands before it (which would make it a member), or &H, &O or & and
// an octal digit.
bool number_starts(std::string_view s, size_t i) {
    const uint8_t c = at(s, i), next = at(s, i + 1);
    const uint8_t before = i > 0 ? at(s, i - 1) : uint8_t{0};
    if (digit(c)) return true;
    if (c == '.') return digit(next) && !NameCharSet[before] && before != ')';
    return c == '&' && (ascii_upper(next) == 'H' || ascii_upper(next) == 'O' || kOctalDigits[next]);
}

// The end of the string literal whose opening quote is at i: after its
// closing quote (doubled quotes stand inside it), or the end of the line.
size_t string_end(std::string_view s, size_t i) {
    const char *const begin = s.data(), *const end = begin + s.size();
    const char *p = begin + i + 1;
    while (p < end) {
        const auto *q =
            static_cast<const char *>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        if (q == nullptr) break;
        if (q + 1 == end || q[1] != '"') return static_cast<size_t>(q + 1 - begin); // closing
        p = q + 2; // a doubled quote inside
    }
    return s.size();
}

} // namespace

// The end of the number at i: &H and &O literals, or digits with a fraction
// and an exponent (E or D). Name bytes run on into it, so that "123abc" is one
// token and never holds the name abc.
size_t Scanner::number_end(size_t i) const {
    size_t j = i;
    if (at(line_, i) == '&') {
        const uint8_t radix = ascii_upper(at(line_, i + 1));
        if (radix == 'H')
            j = run(line_, i + 2, kHexDigits);
        else if (radix == 'O')
            j = run(line_, i + 2, kOctalDigits);
        else
            j = run(line_, i + 1, kOctalDigits);
    } else {
        j = run_of(line_, i, kDigit);
        if (at(line_, j) == '.') j = run_of(line_, j + 1, kDigit);
        const uint8_t e = ascii_upper(at(line_, j));
        if (e == 'E' || e == 'D') {
            size_t k = j + 1;
            if (at(line_, k) == '+' || at(line_, k) == '-') ++k;
            if (digit(at(line_, k))) j = run_of(line_, k, kDigit);
        }
    }
    return run_of(line_, j, kName);
}

// The end of a simple date literal starting with the "#" at i, or i when
// there is none: a digit first, then digits, letters, spaces and / - : . up
// to the closing "#".
size_t Scanner::date_end(size_t i) const {
    size_t j = i + 1;
    while (at(line_, j) == ' ')
        ++j;
    if (!digit(at(line_, j))) return i;
    j = run(line_, j, kDateChars);
    return at(line_, j) == '#' ? j + 1 : i;
}

// Scanner::next(), inline where the tokens of a whole line are taken in a
// row.
[[gnu::always_inline]] inline bool Scanner::scan(Token &token) {
    const size_t n = line_.size();
    const char *const s = line_.data();
    size_t i = at_;
    // Mostly one blank between tokens; a run of them at the start of a line.
    if (i < n && (class_of(static_cast<uint8_t>(s[i])) & kBlank) != 0 && ++i < n &&
        (class_of(static_cast<uint8_t>(s[i])) & kBlank) != 0)
        i = run_to<non_blank_bytes>(line_, i + 1, kBlank);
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
    if ((cls & kNameStart) != 0 || (c == '_' && (class_of(at(line_, i + 1)) & kName) != 0)) {
        end = run_to<non_name_bytes>(line_, i + 1, kName);
        token.kind = TokenKind::name;
        const uint8_t before = i > 0 ? static_cast<uint8_t>(s[i - 1]) : uint8_t{0};
        token.member = before == '.' || before == '!';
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
    } else if ((cls & (kDigit | kMayNumber)) != 0 && number_starts(line_, i)) {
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

bool Scanner::next(Token &token) { return scan(token); }

void Scanner::code_tokens(std::string_view line, std::vector<Token> &out) {
    Scanner scanner(line);
    Token token;
    while (scanner.scan(token) && token.kind != TokenKind::comment)
        out.push_back(token);
}

} // namespace tarnock::vb

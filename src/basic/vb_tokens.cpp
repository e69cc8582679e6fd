// The token scanner over a logical line of Visual Basic source.
#include <array>
#include <bit>
#include <cstring>

#include "tarnock/vb/scan.hpp"

namespace tarnock::vb {
using namespace scan;
namespace {

constexpr basic::ByteSet kHexDigits{{'0', '9'}, {'A', 'F'}, {'a', 'f'}};
constexpr basic::ByteSet kOctalDigits{{'0', '7'}};
// Bytes of a simple date literal between its two "#".
constexpr basic::ByteSet kDateChars{{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {' ', ' '},
                                    {'/', '/'}, {'-', '-'}, {':', ':'}, {'.', '.'}};

bool digit(uint8_t b) { return b >= '0' && b <= '9'; }

size_t run(std::string_view s, size_t i, const basic::ByteSet &set) {
    while (i < s.size() && set[static_cast<uint8_t>(s[i])])
        ++i;
    return i;
}

} // namespace

namespace scan {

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

} // namespace scan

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

bool Scanner::next(Token &token) { return scan(token); }

void Scanner::code_tokens(std::string_view line, std::vector<Token> &out) {
    Scanner scanner(line);
    Token token;
    while (scanner.scan(token) && token.kind != TokenKind::comment)
        out.push_back(token);
}

} // namespace tarnock::vb

// The token scanner over a logical line of Visual Basic source.
#include "tarnock/vb/lines.hpp"

namespace tarnock::vb {
namespace {

constexpr basic::ByteSet kHexDigits{{'0', '9'}, {'A', 'F'}, {'a', 'f'}};
constexpr basic::ByteSet kOctalDigits{{'0', '7'}};
// Bytes of a simple date literal between its two "#".
constexpr basic::ByteSet kDateChars{{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {' ', ' '},
                                    {'/', '/'}, {'-', '-'}, {':', ':'}, {'.', '.'}};

uint8_t at(std::string_view s, size_t i) {
    return i < s.size() ? static_cast<uint8_t>(s[i]) : uint8_t{0};
}

bool digit(uint8_t b) { return b >= '0' && b <= '9'; }

size_t run(std::string_view s, size_t i, const basic::ByteSet &set) {
    while (i < s.size() && set[static_cast<uint8_t>(s[i])])
        ++i;
    return i;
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
    size_t end = i + 1;
    while (end < s.size()) {
        if (s[end++] != '"') continue;
        if (at(s, end) != '"') break; // the closing quote
        ++end;                        // a doubled quote inside
    }
    return end;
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
        j = run(line_, i, basic::DigitSet);
        if (at(line_, j) == '.') j = run(line_, j + 1, basic::DigitSet);
        const uint8_t e = ascii_upper(at(line_, j));
        if (e == 'E' || e == 'D') {
            size_t k = j + 1;
            if (at(line_, k) == '+' || at(line_, k) == '-') ++k;
            if (digit(at(line_, k))) j = run(line_, k, basic::DigitSet);
        }
    }
    return run(line_, j, NameCharSet);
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

bool Scanner::next(Token &token) {
    const size_t n = line_.size();
    while (at_ < n && (line_[at_] == ' ' || line_[at_] == '\t'))
        ++at_;
    if (at_ >= n) return false;
    const size_t i = at_;
    const uint8_t c = at(line_, i);
    const uint8_t before = i > 0 ? at(line_, i - 1) : uint8_t{0};
    token = Token{};
    token.offset = i;
    size_t end = i + 1;
    if (c == '\'') {
        token.kind = TokenKind::comment;
        end = n;
    } else if (c == '"') {
        token.kind = TokenKind::string;
        end = string_end(line_, i);
    } else if (NameStartSet[c] || (c == '_' && NameCharSet[at(line_, i + 1)])) {
        end = run(line_, i, NameCharSet);
        token.kind = TokenKind::name;
        token.member = before == '.' || before == '!';
        if (!token.member && end - i == 3 && same_name(line_.substr(i, 3), "REM")) {
            token.kind = TokenKind::comment;
            end = n;
        }
    } else if (number_starts(line_, i)) {
        token.kind = TokenKind::number;
        end = number_end(i);
    } else if (c == '#' && date_end(i) != i) {
        token.kind = TokenKind::date;
        end = date_end(i);
    }
    token.length = end - i;
    // A type suffix right after a name or number; "!" and "&" before a name
    // byte are the bang operator and the concatenation instead.
    const uint8_t s = at(line_, end);
    if ((token.kind == TokenKind::name || token.kind == TokenKind::number) && SuffixSet[s] &&
        !((s == '!' || s == '&') &&
          (NameCharSet[at(line_, end + 1)] || at(line_, end + 1) == '['))) {
        token.suffix = s;
        ++end;
    }
    at_ = end;
    return true;
}

} // namespace tarnock::vb

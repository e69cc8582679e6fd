// Reading Visual Basic source as the VB IDE reads it, over byte views:
// logical lines (physical lines joined where they end in " _"), the tokens of
// a logical line, and a whole-word matcher for names.
//
// Bytes are Windows-1252 text; NUL and 0x80-0xFF are ordinary bytes. Case is
// folded for the ASCII letters only (tarnock::ascii_upper).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "tarnock/basic.hpp"
#include "tarnock/bytes.hpp"

namespace tarnock::vb {

// ---- Character sets ---------------------------------------------------------

// Bytes of a name: letters, digits, "_" and 0xC0-0xFF (the accented letters
// of Windows-1252), as the identifier sets have them.
inline constexpr basic::ByteSet NameCharSet{
    {'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {'_', '_'}, {0xC0, 0xFF}};
// Bytes that begin a name: letters and 0xC0-0xFF.
inline constexpr basic::ByteSet NameStartSet{{'A', 'Z'}, {'a', 'z'}, {0xC0, 0xFF}};
// Type suffixes: Integer, Long, Single, Double, String, Currency.
inline constexpr basic::ByteSet SuffixSet{{'%', '%'}, {'&', '&'}, {'!', '!'},
                                          {'#', '#'}, {'$', '$'}, {'@', '@'}};

// ---- Logical lines ------------------------------------------------------------

// Whether a physical line (without its line end) continues on the next one:
// its last two bytes are a space or tab and "_".
constexpr bool continues(std::string_view physical) {
    const size_t n = physical.size();
    return n >= 2 && physical[n - 1] == '_' && (physical[n - 2] == ' ' || physical[n - 2] == '\t');
}

// Where a byte of a logical line stands in the file.
struct Place {
    size_t line = 0;   // 1-based physical line number
    size_t column = 0; // 1-based byte column in that physical line
};

// One logical line, built from its physical lines. The "_" of each
// continuation is left out and the space or tab before it kept, so that the
// words on either side stay apart; every other byte is kept as it stands.
// The buffers are reused from line to line.
class LogicalLine {
  public:
    LogicalLine() = default;
    // A copy of a borrowed line reads the same bytes; of an owned one, its own.
    LogicalLine(const LogicalLine &other)
        : text_(other.text_), parts_(other.parts_), view_(other.view_), first_(other.first_),
          borrowed_(other.borrowed_) {
        if (!borrowed_) view_ = text_;
    }
    LogicalLine &operator=(const LogicalLine &other) {
        if (this != &other) {
            text_ = other.text_;
            parts_ = other.parts_;
            first_ = other.first_;
            borrowed_ = other.borrowed_;
            view_ = borrowed_ ? other.view_ : std::string_view(text_);
        }
        return *this;
    }

    // Starts a new logical line.
    void clear() {
        text_.clear();
        parts_.clear();
        view_ = text_;
        first_ = 0;
        borrowed_ = false;
    }
    // Starts a new logical line that is physical line `number` alone, taken
    // whole (as append() with `join` false): text() is then `physical`
    // itself, not a copy, and holds as long as those bytes do. Most lines do
    // not continue, and are read where they stand, with nothing copied or
    // recorded but the view and the number.
    void borrow(std::string_view physical, size_t number) {
        view_ = physical;
        first_ = number;
        borrowed_ = true;
    }
    // Appends physical line number `number` (without its line end). Returns
    // whether it continues, that is whether the next physical line belongs to
    // this logical line too. With `join` false the line is taken whole, "_"
    // and all, and never continues (one physical line at a time).
    bool append(std::string_view physical, size_t number, bool join = true);

    std::string_view text() const { return view_; }
    bool empty() const { return !borrowed_ && parts_.empty(); }
    size_t first_line() const { return first_; }
    size_t last_line() const {
        return borrowed_ ? first_ : parts_.empty() ? 0 : parts_.back().line;
    }
    size_t physical_lines() const { return borrowed_ ? 1 : parts_.size(); }

    // The physical line and column of byte `offset` of text(); an offset at
    // the end maps to the place just after the last byte.
    Place place(size_t offset) const {
        if (borrowed_ || parts_.size() <= 1) return Place{first_, offset + 1};
        return place_in_parts(offset);
    }
    // The bytes of text() that came from physical line `index` (0-based
    // among this logical line's), without the continuation's "_".
    std::string_view part(size_t index) const;
    // Whether physical line `index` ended in a continuation whose "_" was
    // left out of text().
    bool part_continues(size_t index) const {
        return !borrowed_ && index < parts_.size() && parts_[index].continues;
    }

  private:
    struct Part {
        size_t start; // offset in text_
        size_t line;
        bool continues;
    };
    Place place_in_parts(size_t offset) const;
    // After borrow(), text_ and parts_ are stale and view_ is the borrowed
    // line; else view_ is text_, and parts_ holds the physical lines.
    std::string text_;
    std::vector<Part> parts_;
    std::string_view view_;
    size_t first_ = 0; // the first physical line's number, 0 when empty
    bool borrowed_ = false;
};

// Splits `bytes` into physical lines (a line ends at LF; a CR before the LF is
// not part of it) and calls fn(const LogicalLine &) for each logical line. A
// continuation on the last line ends with the bytes.
template <typename F> void for_each_logical_line(std::string_view bytes, F &&fn) {
    LogicalLine line;
    size_t number = 0;
    bool open = false;
    while (!bytes.empty()) {
        size_t end = bytes.find('\n');
        std::string_view physical = bytes.substr(0, end);
        bytes = end == std::string_view::npos ? std::string_view() : bytes.substr(end + 1);
        if (end != std::string_view::npos && !physical.empty() && physical.back() == '\r')
            physical.remove_suffix(1);
        ++number;
        if (!open && !continues(physical)) {
            line.borrow(physical, number);
            fn(static_cast<const LogicalLine &>(line));
            continue;
        }
        if (!open) line.clear();
        open = line.append(physical, number);
        if (!open) fn(static_cast<const LogicalLine &>(line));
    }
    if (open) fn(static_cast<const LogicalLine &>(line));
}

// ---- Tokens -------------------------------------------------------------------

enum class TokenKind : uint8_t {
    name,        // a name or keyword; `member` when it follows "." or "!"
    number,      // 12, .5, &H1F, &O17, &17, 1.5E+3, 1.5D-2 (suffix apart)
    string,      // "..." with doubled quotes inside; unclosed: to the end
    date,        // #1/2/2000#, #12:30 PM#
    comment,     // "'" or the word Rem, to the end of the logical line
    punctuation, // any other byte but a space or tab, one byte a token
};

struct Token {
    TokenKind kind = TokenKind::punctuation;
    bool member = false; // a name right after "." or "!"
    uint8_t suffix = 0;  // a name's or number's type suffix (% & ! # $ @), or 0
    size_t offset = 0;   // in the logical line
    size_t length = 0;   // without the suffix

    // The token's bytes in `line` (without the suffix).
    std::string_view text(std::string_view line) const { return line.substr(offset, length); }
    // The bytes including the suffix.
    size_t full_length() const { return length + (suffix != 0 ? 1 : 0); }
};

// The tokens of one logical line, left to right; spaces and tabs are passed
// over. A comment is one token that runs to the end of the line.
class Scanner {
  public:
    explicit Scanner(std::string_view line) : line_(line) {}
    // The next token; false at the end of the line.
    bool next(Token &token);
    size_t position() const { return at_; }
    // Appends the tokens of `line` to `out`, as next() gives them, up to a
    // comment, which is left out with the rest of the line.
    static void code_tokens(std::string_view line, std::vector<Token> &out);
    // The same into out[0, n), returning n, where `out` has room for
    // line.size() + 1 tokens (a token takes at least a byte); fn(token, k) is
    // called on each token as it is written. Inline, in tarnock/vb/scan.hpp.
    template <typename F> static size_t code_tokens(std::string_view line, Token *out, F &&fn);

  private:
    bool scan(Token &token);
    size_t number_end(size_t i) const;
    size_t date_end(size_t i) const;
    std::string_view line_;
    size_t at_ = 0;
};

// Calls fn(const Token &) for every token of `line`.
template <typename F> void for_each_token(std::string_view line, F &&fn) {
    Scanner scanner(line);
    Token token;
    while (scanner.next(token))
        fn(static_cast<const Token &>(token));
}

// ---- Word matcher -------------------------------------------------------------

struct MatchOptions {
    bool comments = false; // also report the word inside comments
    bool strings = false;  // also report the word inside string literals
};

// The bare name `word` stands for: `word` less a type suffix at its end.
// Empty when the rest is not a run of name bytes.
std::string_view bare_name(std::string_view word);

namespace detail {

// Eight bytes with the ASCII letters a-z made upper case and every other byte
// as it was, 0x80-0xFF included: ascii_upper on each byte at once.
constexpr uint64_t fold8(uint64_t x) {
    constexpr uint64_t ones = 0x0101010101010101u;
    const uint64_t low = x & (0x7F * ones);                // no byte can carry into the next below
    const uint64_t from_a = low + (0x80 - 'a') * ones;     // top bit: low >= 'a'
    const uint64_t past_z = low + (0x80 - 'z' - 1) * ones; // top bit: low > 'z'
    const uint64_t lower = from_a & ~past_z & ~x & (0x80 * ones);
    return x ^ (lower >> 2);
}

// Eight or four bytes at `p` as a number, the first byte lowest.
inline uint64_t load8(const char *p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
    return v;
}
inline uint64_t load4(const char *p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap32(v);
    return v;
}

} // namespace detail

// Whether `a` and `b` are equal with the ASCII letters folded.
inline bool same_name(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char *p = a.data(), *q = b.data();
    if (n >= 8) {
        // Eight bytes at a time, the last eight overlapping the ones before.
        for (size_t i = 0; i + 8 < n; i += 8)
            if (detail::fold8(detail::load8(p + i)) != detail::fold8(detail::load8(q + i)))
                return false;
        return detail::fold8(detail::load8(p + n - 8)) == detail::fold8(detail::load8(q + n - 8));
    }
    if (n >= 4) {
        const uint64_t x = detail::load4(p) | detail::load4(p + n - 4) << 32;
        const uint64_t y = detail::load4(q) | detail::load4(q + n - 4) << 32;
        return detail::fold8(x) == detail::fold8(y);
    }
    for (size_t i = 0; i < n; ++i)
        if (ascii_upper(static_cast<uint8_t>(p[i])) != ascii_upper(static_cast<uint8_t>(q[i])))
            return false;
    return true;
}

// Whether `text` holds `name` anywhere, with the ASCII letters folded.
bool contains_folded(std::string_view text, std::string_view name);

// Calls fn(size_t offset, size_t length) for each place in the logical line
// where the bare name `name` stands as a whole word: a name token (a member
// after "." or "!" too; a type suffix after it does not matter) equal to it
// with the ASCII letters folded. Inside comments and string literals, where
// options allow, a whole word is a run of name bytes. Returns the number of
// places.
template <typename F>
size_t for_each_match(std::string_view line, std::string_view name, MatchOptions options, F &&fn);

// Whether `text` holds `name` as a whole run of name bytes; calls fn(offset,
// length) for each, offsets relative to `text`.
template <typename F>
size_t for_each_word_in_text(std::string_view text, std::string_view name, F &&fn) {
    size_t found = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (!NameCharSet[static_cast<uint8_t>(text[i])]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && NameCharSet[static_cast<uint8_t>(text[end])])
            ++end;
        if (same_name(text.substr(i, end - i), name)) {
            fn(i, end - i);
            ++found;
        }
        i = end;
    }
    return found;
}

template <typename F>
size_t for_each_match(std::string_view line, std::string_view name, MatchOptions options, F &&fn) {
    size_t found = 0;
    // Every match is a run of the line's bytes: most lines are passed over
    // without reading their tokens.
    if (name.empty() || !contains_folded(line, name)) return 0;
    for_each_token(line, [&](const Token &t) {
        switch (t.kind) {
        case TokenKind::name:
            if (same_name(t.text(line), name)) {
                fn(t.offset, t.length);
                ++found;
            }
            break;
        case TokenKind::comment:
        case TokenKind::string:
            if (t.kind == TokenKind::comment ? options.comments : options.strings)
                found += for_each_word_in_text(t.text(line), name,
                                               [&](size_t at, size_t n) { fn(t.offset + at, n); });
            break;
        default:
            break;
        }
    });
    return found;
}

} // namespace tarnock::vb

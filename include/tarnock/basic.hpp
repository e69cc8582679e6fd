// BASIC line analysis: the logic of NOCOMMENT, INQUOTES, NSTATEMENTS,
// GETSTATEMENTS, NEXTID, RCASE and HASTOKEN over byte views, usable without a
// host.
//
// A line is bytes (NUL and 0x80-0xFF are ordinary) of at most 65535 bytes, as
// host strings are; a longer view is read up to its first 65535 bytes.
// Lengths, indexes and positions are unsigned 16-bit numbers, so lines of
// 32768 bytes and more are served in full; a position above 32767 is handed
// back as its 16-bit pattern, which a caller holding it in a signed 16-bit
// variable sees as negative and can pass back unchanged.
//
// Two rules are shared by several routines:
// - quote parity: every double quote flips between outside and inside a
//   string literal; a literal that is never closed runs to the end;
// - comment start: outside a literal, an apostrophe, or r/R beginning "rem "
//   at index 0 or " rem " one byte earlier (ASCII letters folded).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>

#include "tarnock/bytes.hpp"

namespace tarnock::basic {

inline constexpr uint8_t kQuote = 0x22;
inline constexpr uint8_t kApostrophe = 0x27;
inline constexpr uint8_t kColon = 0x3A;

// ---- Character sets ---------------------------------------------------------

// A set of byte values, looked up by table.
class ByteSet {
  public:
    constexpr ByteSet(std::initializer_list<std::pair<uint8_t, uint8_t>> ranges) : in_{} {
        for (auto [first, last] : ranges)
            for (unsigned b = first; b <= last; ++b)
                in_[b] = true;
    }
    constexpr bool operator[](uint8_t b) const { return in_[b]; }
    constexpr size_t count() const {
        size_t n = 0;
        for (bool b : in_)
            n += b ? 1 : 0;
        return n;
    }
    static constexpr size_t kEntries = 256;

  private:
    std::array<bool, kEntries> in_;
};

// Bytes that begin a word of NEXTID: digits, ASCII letters, 0xC0-0xFF, "&".
inline constexpr ByteSet IdentStartSet{
    {'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {0xC0, 0xFF}, {'&', '&'}};
// Bytes that continue a word: digits, ASCII letters, 0xC0-0xFF, "_", ".", "!".
inline constexpr ByteSet IdentCharSet{{'0', '9'}, {'A', 'Z'}, {'a', 'z'}, {0xC0, 0xFF},
                                      {'_', '_'}, {'.', '.'}, {'!', '!'}};
inline constexpr ByteSet DigitSet{{'0', '9'}};
// Bytes that may stand in front of a token for HASTOKEN.
inline constexpr ByteSet TokenDelimiterSet{
    {' ', ' '}, {'(', '('}, {'=', '='},   {'+', '+'}, {'*', '*'}, {'/', '/'},  {'&', '&'},
    {';', ';'}, {',', ','}, {'\\', '\\'}, {'-', '-'}, {':', ':'}, {kTab, kTab}};

// ---- Shared rules -------------------------------------------------------------

// The literal state of a left-to-right scan under the quote-parity rule.
struct QuoteParity {
    bool inside = false;
    constexpr void see(uint8_t b) {
        if (b == kQuote) inside = !inside;
    }
};

// Whether a comment starts at index i of `line`, the scan being outside a
// literal there: an apostrophe, or an r/R with at least four bytes from it to
// the end that begins "rem " at index 0 or " rem " from index i - 1.
bool comment_starts_at(std::string_view line, size_t i);

// The index of the first comment start outside a literal; nullopt if none.
std::optional<size_t> comment_start(std::string_view line);

// ---- Comment stripping and quote test (NOCOMMENT, INQUOTES) ------------------

// NOCOMMENT: the line without its comment and the spaces in front of it, as a
// view into `line`; nullopt (the null handle) for an empty line, a line that
// begins with an apostrophe and a line that is exactly "rem" in any case.
// A line without a comment comes back whole.
std::optional<std::string_view> strip_comment(std::string_view line);

// INQUOTES: whether 1-based `position` lies inside a string literal: an odd
// number of double quotes before it. False for a position beyond the line.
bool in_quotes(std::string_view line, uint16_t position);

// ---- Statements (NSTATEMENTS, GETSTATEMENTS) -----------------------------------

// The statement-line strip: the line without leading and trailing spaces and
// colons (tabs stay). Empty when nothing else is left.
std::string_view statement_line(std::string_view line);

// NSTATEMENTS: the number of colon-separated statements of the stripped
// line, up to its comment. A colon adds one only when it stands two bytes or
// more after the previous colon (the first, two or more after index 0), and a
// comment with nothing but spaces between that point and it takes one back.
// So the count can differ from what split_statements() stores: "a:b" counts 1
// but splits into 2.
uint16_t count_statements(std::string_view line);

// A reference to the caller's callable bool(std::string_view) that keeps a
// statement, so that the split needs neither its type nor an allocation. It
// refers to an lvalue, which must outlive the split.
class StatementStore {
  public:
    // Not for a StatementStore itself, which is copied rather than wrapped.
    template <typename F>
    requires(std::is_invocable_r_v<bool, F &, std::string_view> &&
             !std::is_same_v<std::remove_cv_t<F>, StatementStore>)
        StatementStore(F &store) // implicit: callers pass the callable itself
        : store_(&store), keep_([](void *s, std::string_view statement) -> bool {
              return (*static_cast<F *>(s))(statement);
          }) {}

    bool operator()(std::string_view statement) const { return keep_(store_, statement); }

  private:
    void *store_;
    bool (*keep_)(void *store, std::string_view statement);
};

// GETSTATEMENTS: hands each statement, trimmed of spaces, to `store` in line
// order, as a view into `line`, and answers how many it stored. `store`
// returns false when it cannot keep a statement; the split then ends, and the
// answer is the number kept before it.
uint16_t split_statements(std::string_view line, StatementStore store);

// ---- Identifier scanner (NEXTID) ------------------------------------------------

// One call of a word walk.
struct WordStep {
    bool found = false;    // false: no word (the null handle)
    std::string_view word; // the word's bytes, a view into the line
    uint16_t position = 0; // where the next call starts; 0 when the walk is over
};

// The next name, number or string literal from 1-based `position` (0 and 1
// both mean the first byte), and the position after it.
WordStep next_word(std::string_view line, uint16_t position);

// ---- Case swap and token test (RCASE, HASTOKEN) --------------------------------

// RCASE: 97-122 and 224 and above lose 32; 65-90 and 192-223 gain 32; every
// other code, negative ones included, comes back unchanged.
constexpr int16_t rcase(int16_t code) {
    if ((code >= 97 && code <= 122) || code >= 224) return static_cast<int16_t>(code - 32);
    if ((code >= 65 && code <= 90) || (code >= 192 && code <= 223))
        return static_cast<int16_t>(code + 32);
    return code;
}

// HASTOKEN: whether `text` holds `token` (ASCII letters in either case) at a
// place where the byte in front is the start of the text or in
// TokenDelimiterSet. Candidates with the token's own first byte are tried
// first, then those with its case swapped.
bool has_token(std::string_view text, std::string_view token);

} // namespace tarnock::basic

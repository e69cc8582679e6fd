// Comments, string literals and statements of a line of BASIC source.
#include <cstdint>
#include <optional>
#include <string_view>

#include "tarnock/basic.hpp"

namespace tarnock::basic {
namespace {

// The bytes of `s` from index i equal `upper` (upper case) once folded.
bool folded_equal(std::string_view s, size_t i, std::string_view upper) {
    for (size_t k = 0; k < upper.size(); ++k)
        if (ascii_upper(at(s, i + k)) != at(upper, k)) return false;
    return true;
}

constexpr bool space_or_colon(uint8_t b) { return b == kSpace || b == kColon; }

// The bytes that can change a scan: the quote, the colon and the first bytes
// of a comment. Every other byte is passed over with one table lookup.
constexpr ByteSet kScanStops{
    {kQuote, kQuote}, {kColon, kColon}, {kApostrophe, kApostrophe}, {'R', 'R'}, {'r', 'r'}};

// The index of the last byte in front of a comment at i that is not a space,
// looking no further back than `prev`; `prev` itself when only spaces lie
// between.
size_t before_comment(std::string_view s, size_t i, size_t prev) {
    size_t k = i - 1;
    while (k > prev && at(s, k) == kSpace)
        --k;
    return k;
}

// s[begin, end) without spaces at either end.
std::string_view trim_spaces(std::string_view s, size_t begin, size_t end) {
    while (begin < end && at(s, begin) == kSpace)
        ++begin;
    while (end > begin && at(s, end - 1) == kSpace)
        --end;
    return s.substr(begin, end - begin);
}

} // namespace

bool comment_starts_at(std::string_view line, size_t i) {
    const uint8_t b = at(line, i);
    if (b == kApostrophe) return true;
    if (b != 'r' && b != 'R') return false;
    if (line.size() - i < 4) return false;
    if (i == 0) return folded_equal(line, 0, "REM ");
    return folded_equal(line, i - 1, " REM ");
}

namespace {

// A colon or a comment start outside a literal; `at` is the line's length
// when there is none.
struct Stop {
    size_t at;
    bool comment;
};

// The next stop at index i or later. `quotes` carries the literal state from
// one call to the next, so a scan is a run of calls each starting after the
// last stop.
inline Stop next_stop(std::string_view s, size_t i, QuoteParity &quotes) {
    for (; i < s.size(); ++i) {
        const uint8_t b = at(s, i);
        if (!kScanStops[b]) continue;
        quotes.see(b);
        if (quotes.inside || b == kQuote) continue;
        if (b == kColon) return {i, false};
        if (comment_starts_at(s, i)) return {i, true};
    }
    return {s.size(), false};
}

} // namespace

std::optional<size_t> comment_start(std::string_view line) {
    line = clip(line);
    QuoteParity quotes;
    for (Stop st = next_stop(line, 0, quotes); st.at < line.size();
         st = next_stop(line, st.at + 1, quotes))
        if (st.comment) return st.at;
    return std::nullopt;
}

std::optional<std::string_view> strip_comment(std::string_view line) {
    line = clip(line);
    if (line.empty() || at(line, 0) == kApostrophe) return std::nullopt;
    if (line.size() == 3 && folded_equal(line, 0, "REM")) return std::nullopt;
    const std::optional<size_t> start = comment_start(line);
    if (!start) return line;
    size_t e = *start;
    while (e > 0 && at(line, e - 1) == kSpace)
        --e;
    return line.substr(0, e);
}

bool in_quotes(std::string_view line, uint16_t position) {
    line = clip(line);
    if (position > line.size()) return false;
    const size_t before = position == 0 ? 0 : position - 1u;
    QuoteParity quotes;
    for (size_t i = 0; i < before; ++i)
        quotes.see(at(line, i));
    return quotes.inside;
}

std::string_view statement_line(std::string_view line) {
    line = clip(line);
    size_t begin = 0, end = line.size();
    while (begin < end && space_or_colon(at(line, begin)))
        ++begin;
    while (end > begin && space_or_colon(at(line, end - 1)))
        --end;
    return line.substr(begin, end - begin);
}

// One statement, and one more for each colon that stands two bytes or more
// after the previous colon. `prev` is the previous colon's index, and 0 before
// the first one, as though a colon stood at index 0: so "a:b" counts 1 (its
// colon is one byte from 0) while "ab:z" counts 2, and "ab::cd" counts 2. A
// comment ends the count and takes one statement back when nothing but spaces
// lies between `prev` and it; with the same reading of 0, "a 'z" counts 0.
uint16_t count_statements(std::string_view line) {
    const std::string_view s = statement_line(line);
    if (s.empty()) return 0;
    uint16_t count = 1;
    QuoteParity quotes;
    size_t prev = 0;
    for (Stop st = next_stop(s, 0, quotes); st.at < s.size();
         st = next_stop(s, st.at + 1, quotes)) {
        const size_t i = st.at;
        if (!st.comment) {
            if (i - prev >= 2) ++count;
            prev = i;
            continue;
        }
        if (i == 0) return 0;
        if (before_comment(s, i, prev) == prev) --count;
        return count;
    }
    return count;
}

uint16_t split_statements(std::string_view line, StatementStore store) {
    const std::string_view s = statement_line(line);
    if (s.empty()) return 0;
    uint16_t stored = 0;
    QuoteParity quotes;
    size_t prev = 0;
    // The current statement begins at 0 until a colon, then after the last one.
    auto begin = [&] { return prev == 0 ? size_t{0} : prev + 1; };
    auto keep = [&](std::string_view statement) {
        if (!store(statement)) return false;
        ++stored;
        return true;
    };
    for (Stop st = next_stop(s, 0, quotes); st.at < s.size();
         st = next_stop(s, st.at + 1, quotes)) {
        const size_t i = st.at;
        if (!st.comment) {
            const std::string_view statement = trim_spaces(s, begin(), i);
            if (!statement.empty() && !keep(statement)) return stored;
            prev = i;
            continue;
        }
        if (i == 0) return 0;
        if (before_comment(s, i, prev) == prev) return stored;
        keep(trim_spaces(s, begin(), i));
        return stored;
    }
    const std::string_view last = trim_spaces(s, begin(), s.size());
    if (!last.empty()) keep(last);
    return stored;
}

} // namespace tarnock::basic

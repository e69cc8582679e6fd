// Comments, string literals and statements of a line of BASIC source.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "basic/scan_stops.hpp"
#include "simd/bytes.hpp"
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

// The index of the last byte in front of a comment at i that is not a space,
// looking no further back than `prev`; `prev` itself when only spaces lie
// between.
size_t before_comment(std::string_view s, size_t i, size_t prev) {
    size_t k = i - 1;
    while (k > prev && at(s, k) == kSpace)
        --k;
    return k;
}

// s[begin, end) without spaces at either end. Eight bytes are tested at a
// time, read from within `s` (past `end` or before `begin` where the
// statement is shorter), so a statement costs a few word operations.
std::string_view trim_spaces(std::string_view s, size_t begin, size_t end) {
    constexpr uint64_t kSpaces = 0x2020202020202020u;
    auto word = [&](size_t i) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
        return w ^ kSpaces; // a zero byte for each space
    };
    while (begin < end) {
        if (s.size() - begin < 8) {
            while (begin < end && at(s, begin) == kSpace)
                ++begin;
            break;
        }
        const uint64_t w = word(begin);
        if (w != 0) {
            begin = std::min(end, begin + static_cast<size_t>(std::countr_zero(w)) / 8);
            break;
        }
        begin += 8;
    }
    while (end > begin) {
        if (end < 8) {
            while (end > begin && at(s, end - 1) == kSpace)
                --end;
            break;
        }
        const uint64_t w = word(end - 8);
        if (w != 0) {
            end -= static_cast<size_t>(std::countl_zero(w)) / 8; // stays above begin
            break;
        }
        end -= 8;
    }
    if (end < begin) end = begin;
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

// The next stop after the last one `scan` gave.
inline Stop next_stop(std::string_view s, StopScan &scan) {
    for (size_t i = scan.next(); i < s.size(); i = scan.next()) {
        if (at(s, i) == kColon) return {i, false};
        if (comment_starts_at(s, i)) return {i, true};
    }
    return {s.size(), false};
}

} // namespace

std::optional<size_t> comment_start(std::string_view line) {
    return comment_start(line, simd::path_in_use());
}

std::optional<size_t> comment_start(std::string_view line, simd::Path path) {
    line = clip(line);
    StopScan scan(line, false, path);
    for (Stop st = next_stop(line, scan); st.at < line.size(); st = next_stop(line, scan))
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
    return in_quotes(line, position, simd::path_in_use());
}

bool in_quotes(std::string_view line, uint16_t position, simd::Path path) {
    line = clip(line);
    if (position > line.size()) return false;
    const size_t before = position == 0 ? 0 : position - 1u;
    // Odd parity: inside a literal.
    return simd::count(reinterpret_cast<const uint8_t *>(line.data()), before, kQuote, path) % 2;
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
    return count_statements(line, simd::path_in_use());
}

namespace {

// The count of a stripped statement line, in its phases: whole blocks
// without a comment candidate, counted from their masks; blocks with one,
// stop by stop; and the bytes after the last whole block, stop by stop.
class StatementCount {
  public:
    explicit StatementCount(std::string_view s) : s_(s) {}

    uint16_t count() const { return count_; }

    // A block without a comment candidate. A colon counts unless the byte in
    // front of it is a colon or the line's first byte (where prev starts), so
    // the block is counted from the colons that follow no colon in it, less
    // one where the first of them does follow one: at the block's start
    // (`after_`: the byte before the block counts as a colon), or at index 1
    // of the line.
    void quiet_block(const StopScan::Block &b) {
        unsigned starts = b.colon_starts;
        if ((b.colons & after_) != 0) --starts;
        if (b.base == 0 && (b.colons & 3) == 2) --starts;
        count_ = static_cast<uint16_t>(count_ + starts);
        after_ = b.colons >> 63;
        if (b.colons != 0) {
            last_base_ = b.base;
            last_colons_ = b.colons;
        }
    }

    // A block with a comment candidate, stop by stop; true when a comment
    // ended the count.
    bool stop_block(const StopScan::Block &b) {
        settle_prev();
        for (uint64_t m = b.colons | b.comments; m != 0; m &= m - 1) {
            const size_t i = b.base + static_cast<size_t>(std::countr_zero(m));
            if ((b.colons >> (i - b.base) & 1) != 0) {
                colon(i);
            } else if (comment_starts_at(s_, i)) {
                comment(i);
                return true;
            }
        }
        after_ = prev_ == b.base + 63 ? 1 : 0;
        return false;
    }

    // The bytes after the last whole block.
    void tail(StopScan &scan) {
        settle_prev();
        for (size_t i = scan.next(); i < s_.size(); i = scan.next()) {
            if (at(s_, i) == kColon) {
                colon(i);
            } else if (comment_starts_at(s_, i)) {
                comment(i);
                return;
            }
        }
    }

  private:
    void colon(size_t i) {
        if (i - prev_ >= 2) ++count_;
        prev_ = i;
    }
    void comment(size_t i) {
        if (i == 0)
            count_ = 0;
        else if (before_comment(s_, i, prev_) == prev_)
            --count_;
    }
    // prev from the last block with a colon that the masks counted.
    void settle_prev() {
        if (last_colons_ != 0)
            prev_ = last_base_ + 63 - static_cast<size_t>(std::countl_zero(last_colons_));
        last_colons_ = 0;
    }

    std::string_view s_;
    uint16_t count_ = 1;
    size_t prev_ = 0;
    uint64_t after_ = 0;
    // The last block with a colon, from which prev is found when needed.
    size_t last_base_ = 0;
    uint64_t last_colons_ = 0;
};

// The split of a stripped statement line, in its phases: whole blocks with a
// stop, stop by stop with their masks; the bytes after the last whole block;
// and the statement after the last colon.
class StatementSplit {
  public:
    StatementSplit(std::string_view s, StatementStore store, simd::Path path)
        : s_(s), store_(store), spaces_(simd::equal_mask(path)) {}

    uint16_t stored() const { return stored_; }

    // A block's colons and comment candidates outside literals; true when the
    // split is over (a comment, or a statement the store refused). A
    // statement is trimmed with the mask of its block's bytes other than
    // spaces where it can be: its first such byte after the colon in front
    // of it (`first_`; unknown when that colon ends its block's non-spaces),
    // its last in front of the colon that closes it.
    bool block(const StopScan::Block &b) {
        if (b.colons == 0 && b.comments == 0) return false;
        const uint64_t solid =
            ~spaces_(reinterpret_cast<const uint8_t *>(s_.data()) + b.base, kSpace);
        for (uint64_t m = b.colons | b.comments; m != 0; m &= m - 1) {
            const unsigned k = static_cast<unsigned>(std::countr_zero(m));
            const size_t i = b.base + k;
            if ((b.colons >> k & 1) == 0) {
                if (!comment_starts_at(s_, i)) continue;
                comment(i);
                return true;
            }
            // The colon at i is not a space, so the statement's first byte
            // other than a space lies at i or before; at i it is empty.
            const uint64_t above = solid & (~uint64_t{1} << k),
                           below = solid & ((uint64_t{1} << k) - 1);
            if (first_ == kUnknown || below == 0) {
                if (!colon(i)) return true;
            } else if (first_ < i) {
                const size_t end = b.base + 64 - static_cast<size_t>(std::countl_zero(below));
                if (!store_(std::string_view(s_.data() + first_, end - first_))) return true;
                ++stored_;
            }
            prev_ = i;
            first_ = above != 0 ? b.base + static_cast<size_t>(std::countr_zero(above)) : kUnknown;
        }
        return false;
    }

    // The bytes after the last whole block; true when the split is over.
    bool tail(StopScan &scan) {
        for (size_t i = scan.next(); i < s_.size(); i = scan.next()) {
            if (at(s_, i) == kColon) {
                if (!colon(i)) return true;
            } else if (comment_starts_at(s_, i)) {
                comment(i);
                return true;
            }
        }
        return false;
    }

    // The statement after the last colon, up to the line's end.
    void last() {
        const std::string_view statement = trim_spaces(s_, begin(), s_.size());
        if (!statement.empty() && store_(statement)) ++stored_;
    }

  private:
    static constexpr size_t kUnknown = ~size_t{0};

    // The current statement begins at 0 until a colon, then after the last one.
    size_t begin() const { return prev_ == 0 ? size_t{0} : prev_ + 1; }
    // The statement a colon at i closes; false when the store refuses it.
    bool colon(size_t i) {
        const std::string_view statement = trim_spaces(s_, begin(), i);
        prev_ = i;
        if (statement.empty()) return true;
        if (!store_(statement)) return false;
        ++stored_;
        return true;
    }
    // The statement a comment at i ends, unless only spaces lie before it.
    void comment(size_t i) {
        if (i == 0 || before_comment(s_, i, prev_) == prev_) return;
        if (store_(trim_spaces(s_, begin(), i))) ++stored_;
    }

    std::string_view s_;
    StatementStore store_;
    simd::Mask64 spaces_;
    uint16_t stored_ = 0;
    size_t prev_ = 0;
    size_t first_ = 0; // the stripped line begins with a byte other than a space
};

} // namespace

uint16_t count_statements(std::string_view line, simd::Path path) {
    const std::string_view s = statement_line(line);
    if (s.empty()) return 0;
    StopScan scan(s, true, path);
    StatementCount count(s);
    StopScan::Block b;
    while (scan.block(b)) {
        if (b.comments == 0)
            count.quiet_block(b);
        else if (count.stop_block(b))
            return count.count();
    }
    count.tail(scan);
    return count.count();
}

uint16_t split_statements(std::string_view line, StatementStore store) {
    return split_statements(line, store, simd::path_in_use());
}

uint16_t split_statements(std::string_view line, StatementStore store, simd::Path path) {
    const std::string_view s = statement_line(line);
    if (s.empty()) return 0;
    StopScan scan(s, true, path);
    StatementSplit split(s, store, path);
    StopScan::Block b;
    while (scan.block(b))
        if (split.block(b)) return split.stored();
    if (!split.tail(scan)) split.last();
    return split.stored();
}

} // namespace tarnock::basic

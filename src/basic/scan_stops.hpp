// The literal-aware scan shared by the comment strip and the statement
// routines: the colons outside string literals, and the places outside
// literals where a comment may start, in line order. On the vector paths 64
// bytes are classified at a time by the stop classifier (simd/stop_masks.hpp)
// and the candidates outside literals found by bit operations; the
// byte-table loop is the scalar path and takes the bytes after the last
// whole block.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "simd/stop_masks.hpp"
#include "tarnock/basic.hpp"

namespace tarnock::basic {

// The bytes that can change a scan: the quote, the colon and the first bytes
// of a comment. Every other byte is passed over with one table lookup.
inline constexpr ByteSet kScanStops{
    {kQuote, kQuote}, {kColon, kColon}, {kApostrophe, kApostrophe}, {'R', 'R'}, {'r', 'r'}};

class StopScan {
  public:
    // With `colons` false only the comment candidates are handed out.
    StopScan(std::string_view s, bool colons, simd::Path path = simd::path_in_use())
        : p_(reinterpret_cast<const uint8_t *>(s.data())), n_(s.size()), masks_(stop_masks(path)),
          blocks_end_(masks_ != nullptr && n_ >= 67 ? (n_ - 3) / 64 * 64 : 0), tail_(blocks_end_),
          colons_(colons) {}

    // The next whole block: its first index and its colons and comment
    // candidates outside literals. False once the blocks are done; the
    // bytes after them are then read with next().
    struct Block {
        size_t base;
        uint64_t colons, comments; // outside literals
        unsigned colon_starts;     // colons outside literals not right after another
    };
    bool block(Block &b) {
        if (batch_next_ == batch_size_) {
            if (next_block_ >= blocks_end_) return false;
            const uint8_t *p = p_ + next_block_;
            batch_size_ = std::min(kBatch, (blocks_end_ - next_block_) / 64);
            batch_next_ = 0;
            if (next_block_ == 0) {
                uint8_t first[64];
                first[0] = kSpace;
                std::memcpy(first + 1, p, 63);
                masks_(p, first, batch_size_, batch_);
            } else {
                masks_(p, p - 1, batch_size_, batch_);
            }
        }
        const StopMasks &m = batch_[batch_next_++];
        const uint64_t inside = m.parity ^ inside_;
        b.colon_starts = m.colon_starts[inside_ & 1];
        inside_ = 0 - (inside >> 63);
        b.base = next_block_;
        b.colons = m.colon & ~inside;
        b.comments = m.comment & ~inside;
        next_block_ += 64;
        return true;
    }

    // The next colon (when asked for) or comment candidate outside a
    // literal: an apostrophe, or an r/R that may begin the keyword (the
    // vector paths give only those with a space, or the string's start,
    // before them and e/E after them, the byte loop every r/R); the string's
    // length at the end. Each call gives a later index.
    size_t next() {
        while (pending_ == 0) {
            Block b;
            if (!block(b)) return tail();
            base_ = b.base;
            pending_ = b.comments | (colons_ ? b.colons : 0);
        }
        const size_t i = base_ + static_cast<size_t>(std::countr_zero(pending_));
        pending_ &= pending_ - 1;
        return i;
    }

  private:
    size_t tail() {
        bool inside = inside_ != 0;
        for (; tail_ < n_; ++tail_) {
            const uint8_t b = p_[tail_];
            if (!kScanStops[b]) continue;
            if (b == kQuote) {
                inside = !inside;
                continue;
            }
            if (!inside && (colons_ || b != kColon)) {
                inside_ = 0;
                return tail_++;
            }
        }
        inside_ = inside ? ~uint64_t{0} : 0;
        return n_;
    }

    const uint8_t *p_;
    size_t n_;
    StopMaskFn masks_;
    size_t blocks_end_; // whole blocks cover [0, blocks_end_), three bytes short of the end
    size_t tail_;       // the byte loop's next index
    bool colons_;
    size_t next_block_ = 0;
    size_t base_ = 0;      // the index of the block `pending_` belongs to
    uint64_t pending_ = 0; // candidates of that block not yet handed out
    uint64_t inside_ = 0;  // all ones while the scan is inside a literal
    StopMasks batch_[kBatch];
    size_t batch_size_ = 0, batch_next_ = 0;
};

// The routines on a given path, so that the paths can be compared.
std::optional<size_t> comment_start(std::string_view line, simd::Path path);
uint16_t count_statements(std::string_view line, simd::Path path);
uint16_t split_statements(std::string_view line, StatementStore store, simd::Path path);
bool in_quotes(std::string_view line, uint16_t position, simd::Path path);

} // namespace tarnock::basic

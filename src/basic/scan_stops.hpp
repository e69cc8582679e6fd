// The literal-aware scan shared by the comment strip and the statement
// routines: the colons, apostrophes and r/R bytes that lie outside string
// literals, in line order. On the vector paths 64 bytes are classified at a
// time: a mask of their double quotes, its prefix parity (each quote toggles
// the literal state, so a doubled quote needs no special case) and the
// candidates outside literals by bit operations; the byte-table loop is the
// scalar path and takes the bytes after the last whole block.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "tarnock/basic.hpp"
#include "util/scan.hpp"

namespace tarnock::basic {

// The bytes that can change a scan: the quote, the colon and the first bytes
// of a comment. Every other byte is passed over with one table lookup.
inline constexpr ByteSet kScanStops{
    {kQuote, kQuote}, {kColon, kColon}, {kApostrophe, kApostrophe}, {'R', 'R'}, {'r', 'r'}};

// Bit k of each mask describes byte k of a 64-byte block.
struct StopMasks {
    uint64_t quote; // double quotes
    uint64_t stop;  // colons and apostrophes
    uint64_t r;     // r and R
    uint64_t space; // spaces
};
using StopMaskFn = void (*)(const uint8_t *block, StopMasks &masks);
// The block classifier of a vector path; null for the scalar path.
StopMaskFn stop_masks(scan::Path path);

class StopScan {
  public:
    explicit StopScan(std::string_view s, scan::Path path = scan::best_path())
        : p_(reinterpret_cast<const uint8_t *>(s.data())), n_(s.size()), masks_(stop_masks(path)),
          blocks_end_(masks_ != nullptr ? n_ - n_ % 64 : 0), tail_(blocks_end_) {}

    // The next colon or apostrophe outside a literal, or r/R outside a literal
    // that may begin a comment keyword (at index 0 or after a space; the
    // scalar path gives every r/R); the string's length at the end. Each call
    // gives a later index than the one before.
    size_t next() {
        while (pending_ == 0) {
            if (next_block_ >= blocks_end_) return tail();
            refill();
        }
        const size_t i = base_ + static_cast<size_t>(std::countr_zero(pending_));
        pending_ &= pending_ - 1;
        return i;
    }

  private:
    static constexpr uint64_t prefix_parity(uint64_t x) {
        x ^= x << 1;
        x ^= x << 2;
        x ^= x << 4;
        x ^= x << 8;
        x ^= x << 16;
        x ^= x << 32;
        return x;
    }

    void refill() {
        StopMasks m;
        masks_(p_ + next_block_, m);
        const uint64_t inside = prefix_parity(m.quote) ^ inside_;
        inside_ = 0 - (inside >> 63);
        const uint64_t after_space = m.space << 1 | space_before_;
        space_before_ = m.space >> 63;
        pending_ = (m.stop | (m.r & after_space)) & ~inside;
        base_ = next_block_;
        next_block_ += 64;
    }

    size_t tail() {
        bool inside = inside_ != 0;
        for (; tail_ < n_; ++tail_) {
            const uint8_t b = p_[tail_];
            if (!kScanStops[b]) continue;
            if (b == kQuote) {
                inside = !inside;
                continue;
            }
            if (!inside) {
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
    size_t blocks_end_; // whole blocks cover [0, blocks_end_)
    size_t tail_;       // the byte loop's next index
    size_t next_block_ = 0;
    size_t base_ = 0;           // the index of the block `pending_` belongs to
    uint64_t pending_ = 0;      // candidates of that block not yet handed out
    uint64_t inside_ = 0;       // all ones while the scan is inside a literal
    uint64_t space_before_ = 1; // the byte before the next block is a space (or none is)
};

// The routines on a given path, so that the paths can be compared.
std::optional<size_t> comment_start(std::string_view line, scan::Path path);
uint16_t count_statements(std::string_view line, scan::Path path);
uint16_t split_statements(std::string_view line, StatementStore store, void *context,
                          scan::Path path);
bool in_quotes(std::string_view line, uint16_t position, scan::Path path);

} // namespace tarnock::basic

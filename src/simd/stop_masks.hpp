// The stop classifier: the kernel that reads 64 bytes of a line at a time
// for the literal-aware scan (basic/scan_stops.hpp). For each block it marks
// the double quotes' prefix parity (each quote toggles the literal state, so
// a doubled quote needs no special case), the colons and the comment
// candidates, inside literals or not; the scan then keeps those outside.
// Its scalar peer is the scan's own byte loop (StopScan::tail), so the row
// has no scalar version and stop_masks() answers null on the scalar path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd/path.hpp"

namespace tarnock::basic {

// Bit k of each mask describes byte k of a 64-byte block.
struct StopMasks {
    uint64_t parity; // odd number of double quotes at 0..k of the block
    uint64_t colon;  // colons
    // Apostrophes, and each r/R followed by e/E after a space, or after the
    // space that stands in for the byte before the line: where " rem " may
    // begin. The same candidates on every vector path.
    uint64_t comment;
    // The number of colons outside literals that follow no such colon inside
    // the block, for a block that begins outside [0] and inside [1] a literal.
    unsigned colon_starts[2];
};

// What the masks give, for the path's classifier to fill in colon_starts.
constexpr uint64_t colon_starts(uint64_t colons) { return colons & ~(colons << 1); }
// Classifies `blocks` blocks of 64 bytes from p on into masks[0..blocks).
// `before` points to the 64 bytes from p - 1 on for the first block (a space
// stands in for the byte before a line). Reads up to 3 bytes past the last
// block.
using StopMaskFn = void (*)(const uint8_t *p, const uint8_t *before, size_t blocks,
                            StopMasks *masks);
inline constexpr size_t kBatch = 8; // blocks classified by one call
// The block classifier of a vector path; null for the scalar path.
StopMaskFn stop_masks(simd::Path path);

} // namespace tarnock::basic

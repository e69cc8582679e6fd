// What every part of the library knows about host strings: their longest
// length, and the two bytes more than one routine treats specially.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnock {

// The longest host string: lengths are unsigned 16-bit numbers.
inline constexpr size_t kMaxLength = 65535;

inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kSpace = 0x20;

// ASCII letters folded to one case; every other byte, 0x80-0xFF included, is
// unchanged.
constexpr uint8_t ascii_upper(uint8_t b) { return b >= 'a' && b <= 'z' ? uint8_t(b - 0x20) : b; }
constexpr uint8_t ascii_lower(uint8_t b) { return b >= 'A' && b <= 'Z' ? uint8_t(b + 0x20) : b; }

} // namespace tarnock

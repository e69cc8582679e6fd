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

} // namespace tarnock

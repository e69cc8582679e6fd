// What every part of the library knows about host strings: their longest
// length, how their bytes are read, and the two bytes more than one routine
// treats specially.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnock {

// The longest host string: lengths are unsigned 16-bit numbers.
inline constexpr size_t kMaxLength = 65535;

// The first kMaxLength bytes of a view: as much of it as a host string holds.
constexpr std::string_view clip(std::string_view s) { return s.substr(0, kMaxLength); }

// A character of a view as the byte it is, 0 to 255.
constexpr uint8_t byte(char c) { return static_cast<uint8_t>(c); }
// The byte at index i of a view.
constexpr uint8_t at(std::string_view s, size_t i) { return byte(s[i]); }

inline constexpr uint8_t kTab = 0x09;
inline constexpr uint8_t kSpace = 0x20;

// ASCII letters folded to one case; every other byte, 0x80-0xFF included, is
// unchanged.
constexpr uint8_t ascii_upper(uint8_t b) { return b >= 'a' && b <= 'z' ? uint8_t(b - 0x20) : b; }
constexpr uint8_t ascii_lower(uint8_t b) { return b >= 'A' && b <= 'Z' ? uint8_t(b + 0x20) : b; }

} // namespace tarnock

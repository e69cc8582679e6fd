// The builtin table's lookup, for the binding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "tarnock/vb/lines.hpp"

namespace tarnock::vb {

inline constexpr uint8_t kBuiltinName = 1;     // a function, statement or constant
inline constexpr uint8_t kBuiltinObject = 2;   // an object whose members are builtin
inline constexpr uint8_t kBuiltinType = 4;     // a type for As, New, TypeOf
inline constexpr uint8_t kBuiltinMember = 8;   // a member of Form or UserControl
inline constexpr uint8_t kBuiltinCompile = 16; // a constant of #If
inline constexpr uint8_t kBuiltinLibrary = 32; // VB, VBA, ...

// What the name is in the table, or 0; `hash` is builtin_hash(name).
uint8_t builtin_kind(std::string_view name);
uint8_t builtin_kind(std::string_view name, uint64_t hash);
// The hash of a name without regard to case (its ASCII letters folded), the
// table's key: eight bytes at a time, the last eight (or the bytes of a
// shorter name) overlapping the others, and the length, mixed to every bit.
// Inline, as binding asks it of every name.
inline uint64_t builtin_hash(std::string_view name) {
    const char *p = name.data();
    const size_t n = name.size();
    constexpr uint64_t k = 0x9E3779B97F4A7C15ull;
    uint64_t h = n * k;
    const auto mix = [&h](uint64_t w) { h = (h ^ detail::fold8(w)) * 0xBF58476D1CE4E5B9ull; };
    if (n >= 8) {
        for (size_t i = 0; i + 8 < n; i += 8)
            mix(detail::load8(p + i));
        mix(detail::load8(p + n - 8));
    } else if (n >= 4) {
        mix(detail::load4(p) | detail::load4(p + n - 4) << 32);
    } else if (n > 0) {
        mix(uint64_t{static_cast<uint8_t>(p[0])} | uint64_t{static_cast<uint8_t>(p[n / 2])} << 8 |
            uint64_t{static_cast<uint8_t>(p[n - 1])} << 16);
    }
    h ^= h >> 31;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 29);
}

} // namespace tarnock::vb

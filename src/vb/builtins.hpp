// The builtin table's lookup, for the binding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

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
// The hash of a name without regard to case (64-bit FNV-1a of its bytes in
// upper case), the table's key.
uint64_t builtin_hash(std::string_view name);

} // namespace tarnock::vb

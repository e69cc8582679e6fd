// String, path and disk utilities: the logic of PARSESTRING, INCOUNT, INSTRB,
// FINDEXACT, EXPANDTABS, ADD_SLASH, NO_SLASH and DISKROOM over byte views,
// usable without a host.
//
// Strings are bytes (NUL and 0x80-0xFF are ordinary) of at most 65535 bytes,
// as host strings are; a longer view is read up to its first 65535 bytes.
// Lengths, indexes and positions are unsigned 16-bit numbers, so strings of
// 32768 bytes and more are served in full; a position above 32767 is handed
// back as its 16-bit pattern, which a caller holding it in a signed 16-bit
// variable sees as negative and can pass back unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tarnock/bytes.hpp"

namespace tarnock::util {

inline constexpr uint8_t kBackslash = 92;

// ---- Field walking (PARSESTRING) -------------------------------------------

// One call of a field walk.
struct FieldStep {
    bool found = false;     // false: no field (the null handle)
    std::string_view field; // the field's bytes, a view into the text
    uint16_t position = 0;  // the position to hand back: where the next call starts, 0 at the end
};

// Passes over the delimiters at `position` (1-based; 0 and 1 both mean the
// first byte) and returns the field that follows. Every byte of `delimiters`
// is a delimiter. An empty text or an empty delimiter string ends the walk
// (no field, position 0); a position beyond the text gives no field and
// hands the position back unchanged.
FieldStep next_field(std::string_view text, std::string_view delimiters, uint16_t position);

// ---- One character (INCOUNT, INSTRB) ----------------------------------------

// How many bytes of `text` equal the first byte of `ch`; 0 when `ch` is empty.
uint16_t count_byte(std::string_view text, std::string_view ch);

// The 1-based position of the last byte of `text` equal to the first byte of
// `ch`; 0 when there is none or `ch` is empty.
uint16_t last_position(std::string_view text, std::string_view ch);

// ---- Exact search (FINDEXACT) -----------------------------------------------

// The indices `start` .. `start` + `count` - 1 to search, without 16-bit
// wrap-around and ending at 32767 at the latest. Empty when `count` <= 0.
struct IndexRange {
    int32_t first = 0;
    int32_t last = -1;
    bool empty() const { return last < first; }
};
IndexRange search_range(int16_t start, int16_t count);

// ---- Tab expansion (EXPANDTABS) ---------------------------------------------

// The number of tab bytes in `line`.
size_t tab_count(std::string_view line);

// The length of `line` with every tab replaced by `width` spaces:
// n + t x (width - 1). nullopt when the line stands as it is: it holds no
// tab, `width` is negative, or the result would be longer than 65535 bytes.
std::optional<uint16_t> expanded_length(std::string_view line, int16_t width);

// Writes `line` with every tab replaced by `width` spaces into `out`, which
// must be exactly expanded_length() bytes long. Returns false, stopping
// before any byte past `out`, when it is not.
bool expand_tabs(std::string_view line, int16_t width, std::span<uint8_t> out);

// ---- Trailing backslash (ADD_SLASH, NO_SLASH) -------------------------------

// The length of `path` ending in a backslash: n when it already does (or
// when a 65535-byte path leaves no room), else n + 1; 0 for an empty path.
uint16_t add_slash_length(std::string_view path);

// Writes `path` and, when `out` is one byte longer, a backslash after it.
// Returns false, writing nothing, unless `out` is add_slash_length() bytes.
bool add_slash(std::string_view path, std::span<uint8_t> out);

// The length of `path` without its trailing backslash: n - 1 when the path
// has 4 bytes or more and ends in a backslash, else n. The root of a drive,
// "C:\", keeps its backslash.
uint16_t no_slash_length(std::string_view path);

// ---- Free disk space (DISKROOM) ---------------------------------------------

// What a drive's free-space query reports, as MS-DOS did; the C ABI's
// TarnockDiskFreeInfo holds the same four numbers.
struct DiskFreeInfo {
    uint16_t availableClusters, totalClusters, bytesPerSector, sectorsPerCluster;
};

// sectorsPerCluster of a drive that does not exist.
inline constexpr uint16_t kInvalidDrive = 0xFFFF;
inline constexpr DiskFreeInfo kNoDrive{0, 0, 0, kInvalidDrive};

// The drive number a path's first byte names: a to z fold to A to Z, then
// minus 64, modulo 256. "@" is 0 (the current drive), A to Z are 1 to 26;
// everything else is a number that names no drive.
constexpr uint8_t drive_number(uint8_t first_byte) {
    return static_cast<uint8_t>(ascii_upper(first_byte) - 64);
}

// Free bytes: availableClusters x bytesPerSector x sectorsPerCluster, modulo
// 2^32; 0 for an invalid drive.
constexpr uint32_t disk_room(const DiskFreeInfo &info) {
    if (info.sectorsPerCluster == kInvalidDrive) return 0;
    uint32_t bytes = uint32_t{info.availableClusters} * uint32_t{info.bytesPerSector};
    return bytes * uint32_t{info.sectorsPerCluster};
}

// How the built-in query reports a file system: clusters of 64 sectors of
// 512 bytes (32768 bytes), at most 65535 of them, so that the free bytes stay
// below 2^31 for callers that read them as a signed 32-bit number.
inline constexpr uint16_t kSectorBytes = 512;
inline constexpr uint16_t kSectorsPerCluster = 64;
inline constexpr uint32_t kClusterBytes = 32768;
inline constexpr uint16_t kMaxClusters = 65535;
DiskFreeInfo disk_info_from_bytes(uint64_t available_bytes, uint64_t total_bytes);

// The bytes free to the caller on the file system that holds `directory`,
// in full; nullopt when it cannot be queried.
std::optional<uint64_t> directory_free_bytes(const std::string &directory);

} // namespace tarnock::util

// The free-space query behind DISKROOM. The platform-neutral part (the query
// in use, the drive table, the built-in query over it) lives in
// disk_query.cpp; each platform supplies the three functions of
// tarnock::util::platform in a file of its own.
#pragma once

#include <cstdint>
#include <optional>

#include "tarnock/util.hpp"

namespace tarnock::util {

namespace platform {

// Sizes in bytes of a file system: what is available to the caller, and all
// of it.
struct Space {
    uint64_t available;
    uint64_t total;
};

// The file system that holds `directory`; nullopt when it cannot be queried.
std::optional<Space> space_of(const char *directory);

// The file system of the current drive (drive 0).
std::optional<Space> current_space();

// The directory drive 1 (A) to 26 (Z) is mapped to when the library is
// loaded, or nullptr for none.
const char *default_drive_directory(uint8_t drive);

} // namespace platform

// What DISKROOM asks: the query set with tarnock_set_disk_query, else the
// built-in one. Starts from kNoDrive, so a query that reports nothing marks
// the drive invalid.
DiskFreeInfo query_disk_free(uint8_t drive);

// Drive 0 is the current drive, 1 to 26 the drive table's directories;
// unmapped drives, directories that cannot be queried and drive numbers
// above 26 are invalid.
DiskFreeInfo builtin_disk_query(uint8_t drive);

} // namespace tarnock::util

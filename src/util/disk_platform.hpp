// The platform's free-space query, one file per platform
// (disk_query_posix.cpp, disk_query_win32.cpp): the sizes of a file system,
// with no state of the library's.
#pragma once

#include <cstdint>
#include <optional>

namespace tarnock::util::platform {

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

} // namespace tarnock::util::platform

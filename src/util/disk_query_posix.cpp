// The built-in free-space query on POSIX systems: statvfs of a directory.
#include <sys/statvfs.h>

#include <limits>

#include "util/disk_platform.hpp"

namespace tarnock::util::platform {
namespace {

uint64_t saturating_product(uint64_t a, uint64_t b) {
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a)
        return std::numeric_limits<uint64_t>::max();
    return a * b;
}

} // namespace

std::optional<Space> space_of(const char *directory) {
    struct statvfs s {};
    if (directory == nullptr || statvfs(directory, &s) != 0) return std::nullopt;
    return Space{saturating_product(s.f_bavail, s.f_frsize),
                 saturating_product(s.f_blocks, s.f_frsize)};
}

std::optional<Space> current_space() { return space_of("."); }

// Only C is mapped at load, to the root of the file system.
const char *default_drive_directory(uint8_t drive) { return drive == 3 ? "/" : nullptr; }

} // namespace tarnock::util::platform

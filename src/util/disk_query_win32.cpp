// The built-in free-space query on Windows: GetDiskFreeSpaceEx of a drive's
// root directory. Drives 1 to 26 are mapped to "A:\" to "Z:\" at load; drive
// 0 is the drive of the current directory.
#include <windows.h>

#include <array>

#include "util/disk_platform.hpp"

namespace tarnock::util::platform {
namespace {

using Root = std::array<char, 4>;

constexpr std::array<Root, 26> kRoots = [] {
    std::array<Root, 26> roots{};
    for (size_t i = 0; i < roots.size(); ++i)
        roots[i] = {static_cast<char>('A' + i), ':', '\\', '\0'};
    return roots;
}();

// nullptr asks for the drive of the current directory.
std::optional<Space> free_space(const char *root) {
    ULARGE_INTEGER available{}, total{};
    // A drive without a medium fails quietly instead of asking for one.
    DWORD previous = 0;
    const bool quiet = SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous) != 0;
    const BOOL ok = GetDiskFreeSpaceExA(root, &available, &total, nullptr);
    if (quiet) SetThreadErrorMode(previous, nullptr);
    if (!ok) return std::nullopt;
    return Space{available.QuadPart, total.QuadPart};
}

} // namespace

std::optional<Space> space_of(const char *directory) {
    if (directory == nullptr) return std::nullopt;
    return free_space(directory);
}

std::optional<Space> current_space() { return free_space(nullptr); }

const char *default_drive_directory(uint8_t drive) {
    if (drive < 1 || drive > kRoots.size()) return nullptr;
    return kRoots[drive - 1].data();
}

} // namespace tarnock::util::platform

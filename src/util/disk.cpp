// The cluster arithmetic of the built-in free-space query, and the full free
// bytes of a directory.
#include <algorithm>

#include "tarnock/util.hpp"
#include "util/disk_platform.hpp"

namespace tarnock::util {

DiskFreeInfo disk_info_from_bytes(uint64_t available_bytes, uint64_t total_bytes) {
    auto clusters = [](uint64_t bytes) {
        return static_cast<uint16_t>(std::min<uint64_t>(bytes / kClusterBytes, kMaxClusters));
    };
    return {clusters(available_bytes), clusters(total_bytes), kSectorBytes, kSectorsPerCluster};
}

std::optional<uint64_t> directory_free_bytes(const std::string &directory) {
    auto space = platform::space_of(directory.c_str());
    if (!space) return std::nullopt;
    return space->available;
}

} // namespace tarnock::util

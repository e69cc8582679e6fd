// The free-space query DISKROOM uses, the drive table of the built-in query,
// and their C ABI.
#include <array>
#include <new>
#include <string>

#include "tarnock.h"
#include "util/disk_platform.hpp"
#include "util/disk_query.hpp"

namespace tarnock::util {
namespace {

constexpr uint8_t kDrives = 26;

// Setting the query and mapping drives are set-up steps of the host program,
// made before it calls DISKROOM; the calls themselves only read them.
TarnockDiskQuery g_query = nullptr;

struct DriveTable {
    std::array<std::string, kDrives> directory;
    std::array<bool, kDrives> mapped{};

    DriveTable() {
        for (uint8_t d = 1; d <= kDrives; ++d)
            if (const char *dir = platform::default_drive_directory(d)) {
                directory[d - 1] = dir;
                mapped[d - 1] = true;
            }
    }
};

DriveTable &drive_table() {
    static DriveTable table;
    return table;
}

// The built-in query: drive 0 is the current drive, 1 to 26 the drive table's
// directories.
DiskFreeInfo builtin_disk_query(uint8_t drive) {
    std::optional<platform::Space> space;
    if (drive == 0) {
        space = platform::current_space();
    } else if (drive <= kDrives) {
        const DriveTable &table = drive_table();
        if (table.mapped[drive - 1]) space = platform::space_of(table.directory[drive - 1].c_str());
    }
    if (!space) return kNoDrive;
    return disk_info_from_bytes(space->available, space->total);
}

} // namespace

DiskFreeInfo query_disk_free(uint8_t drive) {
    if (g_query == nullptr) return builtin_disk_query(drive);
    TarnockDiskFreeInfo info{kNoDrive.availableClusters, kNoDrive.totalClusters,
                             kNoDrive.bytesPerSector, kNoDrive.sectorsPerCluster};
    g_query(drive, &info);
    return {info.availableClusters, info.totalClusters, info.bytesPerSector,
            info.sectorsPerCluster};
}

} // namespace tarnock::util

extern "C" TARNOCK_API void tarnock_set_disk_query(TarnockDiskQuery query) {
    tarnock::util::g_query = query;
}

extern "C" TARNOCK_API int tarnock_map_drive(char letter, const char *directory) {
    const uint8_t c = tarnock::ascii_upper(static_cast<uint8_t>(letter));
    if (c < 'A' || c > 'Z') return -1;
    auto &table = tarnock::util::drive_table();
    const size_t d = c - 'A';
    if (directory == nullptr) {
        table.mapped[d] = false;
        table.directory[d].clear();
        return 0;
    }
    try {
        table.directory[d] = directory;
    } catch (const std::bad_alloc &) {
        return -1;
    }
    table.mapped[d] = true;
    return 0;
}

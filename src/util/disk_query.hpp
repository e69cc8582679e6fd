// The free-space query DISKROOM asks, state of the loaded library: the query
// set with tarnock_set_disk_query, and the drive table of the built-in one
// (disk_query.cpp).
#pragma once

#include <cstdint>

#include "tarnock/util.hpp"

namespace tarnock::util {

// The query set with tarnock_set_disk_query, else the built-in one: drive 0
// is the current drive, 1 to 26 the drive table's directories; unmapped
// drives, directories that cannot be queried and drive numbers above 26 are
// invalid. Starts from kNoDrive, so a query that reports nothing marks the
// drive invalid.
DiskFreeInfo query_disk_free(uint8_t drive);

} // namespace tarnock::util

// The paths the vector kernels run on, and the one in use.
#pragma once

#include <cstdint>
#include <span>

namespace tarnock::simd {

// In order of speed: each path's processor runs the paths before it.
enum class Path : uint8_t { scalar, sse2, avx2 };

// The fastest path this build runs on this processor.
Path best_path();
// Every path this build can run on this processor, scalar first.
std::span<const Path> paths();
const char *path_name(Path path);

// The path the library's routines and the command's scans run on: the best
// path, unless TARNOCK_SCAN_PATH (scalar, sse2 or avx2) names another,
// read once, at the first call. A path the build or the processor lacks
// gives the best one below it that they have (avx2 on a processor with SSE2
// only runs sse2); any other value is passed over and the best path is used.
Path path_in_use();
// The path TARNOCK_SCAN_PATH=forced (null: not set) gives where `best` is
// the best path.
Path choose_path(const char *forced, Path best);

} // namespace tarnock::simd

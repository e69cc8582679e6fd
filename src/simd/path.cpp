/*
 * Picks the widest scan path that build and processor both support, once per process, and lets
 * TARNOCK_SCAN_PATH lower that choice but not raise it.
 */
#include "simd/path.hpp"

#include <cstdlib>
#include <string_view>

#include "simd/simd.hpp"

namespace tarnock::simd {
namespace {

Path detect() {
#if defined(TARNOCK_SCAN_AVX2)
    __builtin_cpu_init();
    // All four features must be present; lacking one, the choice falls through to the paths below.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
        __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("pclmul"))
        return Path::avx2;
#endif
#if defined(TARNOCK_SCAN_SSE2)
    return Path::sse2;
#else
    return Path::scalar;
#endif
}

constexpr Path kAll[] = {Path::scalar, Path::sse2, Path::avx2};

} // namespace

Path best_path() {
    static const Path best = detect();
    return best;
}

Path choose_path(const char *forced, Path best) {
    if (forced == nullptr) return best;
    // With best sse2, "avx2" gives sse2 and "scalar" gives scalar; an unknown name gives best.
    for (Path path : {Path::scalar, Path::sse2, Path::avx2})
        if (std::string_view(forced) == path_name(path)) return path < best ? path : best;
    return best;
}

Path path_in_use() {
    static const Path path = choose_path(std::getenv("TARNOCK_SCAN_PATH"), best_path());
    return path;
}

// Needs Path's values to be indexes into kAll, so a best of 1 yields two paths.
std::span<const Path> paths() { return {kAll, static_cast<size_t>(best_path()) + 1}; }

const char *path_name(Path path) {
    switch (path) {
    case Path::sse2:
        return "sse2";
    case Path::avx2:
        return "avx2";
    default:
        return "scalar";
    }
}

} // namespace tarnock::simd

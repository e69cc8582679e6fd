/*
 * Vets a string for use inside file names: no slash or dot passes.
 */
#include "frame/counter.hpp"

namespace tarnock::frame {

std::string_view instance_name(const char *value) {
    constexpr std::string_view fallback = "default";
    if (value == nullptr) return fallback;
    std::string_view v(value);
    if (v.empty() || v.size() > 64) return fallback;
    for (char c : v) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok) return fallback;
    }
    // The view borrows value's characters, so they must outlive it.
    return v;
}

} // namespace tarnock::frame

#pragma once

#include <string_view>

namespace tarnock {

// The library's version, "MAJOR.MINOR.PATCH".
std::string_view version();

} // namespace tarnock

/*
 * Hands out TARNOCK_VERSION as a string view.
 */
#include "tarnock/version.hpp"

namespace tarnock {

std::string_view version() { return TARNOCK_VERSION; }

} // namespace tarnock

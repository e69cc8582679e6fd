// The usage counter: one 16-bit number shared by every process that has the
// library loaded.
#pragma once

#include <cstdint>
#include <string_view>

namespace tarnock::frame {

// Called once at load and once at unload.
void attach_instance();
void detach_instance();

// Adds change to the counter (modulo 2^16) and reads the total back, as one
// indivisible step.
int16_t counter_add(int16_t change);

// The instance selected by a TARNOCK_INSTANCE value: 1 to 64 characters of
// A-Z a-z 0-9 _ -, else "default".
std::string_view instance_name(const char *value);

} // namespace tarnock::frame

/*
 * Stores the bound host's entry point and its context pointer; binding a null entry clears both.
 */
#include "host/services.hpp"

#include "tarnock.h"

namespace tarnock::host {

TarnockHostEntry g_entry = nullptr;
void *g_host = nullptr;

} // namespace tarnock::host

extern "C" TARNOCK_API void tarnock_bind_host(TarnockHostEntry entry, void *host) {
    tarnock::host::g_entry = entry;
    tarnock::host::g_host = entry != nullptr ? host : nullptr;
}

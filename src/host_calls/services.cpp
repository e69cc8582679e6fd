/*
 * Switches the library between a host the program binds and an installed built-in one, changing
 * entry, host pointer, begin-call hook and copy flag together so they always describe the same
 * host.
 */
#include "host_calls/services.hpp"

#include "tarnock.h"

namespace tarnock::host {

TarnockHostEntry g_entry = nullptr;
void *g_host = nullptr;
void (*g_begin_call)(void *) = nullptr;

namespace {

bool g_copy_argument_results = false;
BuiltinHost g_builtin{};

void bind(TarnockHostEntry entry, void *host) {
    if (entry == nullptr && g_builtin.entry != nullptr) {
        g_entry = g_builtin.entry;
        g_host = g_builtin.host;
        g_begin_call = g_builtin.begin_call;
        g_copy_argument_results = g_builtin.caller_frees_results;
        return;
    }
    g_entry = entry;
    g_host = entry != nullptr ? host : nullptr;
    // Resets what a built-in host may have set, so its hook never runs with another host's
    // pointer.
    g_begin_call = nullptr;
    g_copy_argument_results = false;
}

} // namespace

HostString argument_result(HostString s) {
    if (!g_copy_argument_results) return s;
    const View v = str_view(s);
    return str_create_temp(v.data, v.length);
}

void install_builtin_host(const BuiltinHost &builtin) {
    g_builtin = builtin;
    // A host the program has already bound stays in place.
    if (g_entry == nullptr) bind(nullptr, nullptr);
}

void remove_builtin_host() {
    const bool builtin_bound = g_builtin.entry != nullptr && g_entry == g_builtin.entry;
    // Must come after the comparison above and before bind(), which would otherwise pick the
    // built-in host again.
    g_builtin = {};
    if (builtin_bound) bind(nullptr, nullptr);
}

} // namespace tarnock::host

// With a built-in host installed (TARNOCK.DLL's automation host),
// NULL binds it again instead of leaving the library without a host.
extern "C" TARNOCK_API void tarnock_bind_host(TarnockHostEntry entry, void *host) {
    tarnock::host::bind(entry, host);
}

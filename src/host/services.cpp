#include "host/services.hpp"

#include "tarnock.h"

namespace tarnock::host {
namespace {

// The bound host. Binding is a set-up step of the host program, made before
// it calls any export; calls themselves only read it.
TarnockHostEntry g_entry = nullptr;
void *g_host = nullptr;
// Set while the built-in host is the bound one.
void (*g_begin_call)(void *) = nullptr;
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
    g_begin_call = nullptr;
    g_copy_argument_results = false;
}

uintptr_t call(uint16_t service, uintptr_t a1, uintptr_t a2 = 0, uintptr_t a3 = 0) {
    return g_entry(g_host, service, a1, a2, a3);
}

} // namespace

bool bound() {
    if (g_entry == nullptr) return false;
    if (g_begin_call != nullptr) g_begin_call(g_host);
    return true;
}

uint16_t str_length(HostString s) { return static_cast<uint16_t>(call(TARNOCK_STR_LENGTH, s)); }

View str_view(HostString s) {
    uint16_t length = 0;
    auto p = call(TARNOCK_STR_VIEW, s, reinterpret_cast<uintptr_t>(&length));
    return {reinterpret_cast<const uint8_t *>(p), length};
}

View str_view_z(HostString s) {
    uint16_t length = 0;
    auto p = call(TARNOCK_STR_VIEW_Z, s, reinterpret_cast<uintptr_t>(&length));
    return {reinterpret_cast<const uint8_t *>(p), length};
}

HostString str_create_temp(const uint8_t *bytes, uint16_t length) {
    return static_cast<HostString>(
        call(TARNOCK_STR_CREATE_TEMP, reinterpret_cast<uintptr_t>(bytes), length));
}

HostString array_element(HostArray a, const int16_t *index) {
    return static_cast<HostString>(
        call(TARNOCK_ARRAY_ELEMENT, a, 1, reinterpret_cast<uintptr_t>(index)));
}

void str_assign(HostString *variable, const uint8_t *bytes, uint16_t length) {
    call(TARNOCK_STR_ASSIGN, reinterpret_cast<uintptr_t>(variable),
         reinterpret_cast<uintptr_t>(bytes), length);
}

HostString argument_result(HostString s) {
    if (!g_copy_argument_results) return s;
    const View v = str_view(s);
    return str_create_temp(v.data, v.length);
}

void install_builtin_host(const BuiltinHost &builtin) {
    g_builtin = builtin;
    if (g_entry == nullptr) bind(nullptr, nullptr);
}

void remove_builtin_host() {
    const bool builtin_bound = g_builtin.entry != nullptr && g_entry == g_builtin.entry;
    g_builtin = {};
    if (builtin_bound) bind(nullptr, nullptr);
}

} // namespace tarnock::host

// With a built-in host installed (the 32-bit TARNOCK.DLL's automation host),
// NULL binds it again instead of leaving the library without a host.
extern "C" TARNOCK_API void tarnock_bind_host(TarnockHostEntry entry, void *host) {
    tarnock::host::bind(entry, host);
}

// The library's side of the host boundary: typed calls of the six host
// services through the one bound entry point.
#pragma once

#include <cstdint>
#include <string_view>

#include "tarnock.h"

namespace tarnock::host {

// A view of a host string's bytes. The host keeps it valid until the export
// returns.
struct View {
    const uint8_t *data;
    uint16_t length;

    std::string_view bytes() const { return {reinterpret_cast<const char *>(data), length}; }
    // The first n bytes, n being the length StrLength gave; routines that
    // take the length from StrLength use only the view's pointer.
    std::string_view first(uint16_t n) const { return {reinterpret_cast<const char *>(data), n}; }
};

// The bound host. Binding is a set-up step of the host program, made before
// it calls any export; calls themselves only read it. The calls below are
// inline so that a service costs one call of the host's entry point.
extern TarnockHostEntry g_entry;
extern void *g_host;
// Set while a built-in host is the bound one: called as an export call begins.
extern void (*g_begin_call)(void *);

inline uintptr_t call(uint16_t service, uintptr_t a1, uintptr_t a2 = 0, uintptr_t a3 = 0) {
    return g_entry(g_host, service, a1, a2, a3);
}

// True while a host is bound. An export calls this before anything else,
// once: it also tells a built-in host that an export call begins.
inline bool bound() {
    if (g_entry == nullptr) return false;
    if (g_begin_call != nullptr) g_begin_call(g_host);
    return true;
}

inline uint16_t str_length(HostString s) {
    return static_cast<uint16_t>(call(TARNOCK_STR_LENGTH, s));
}

inline View str_view(HostString s) {
    uint16_t length = 0;
    auto p = call(TARNOCK_STR_VIEW, s, reinterpret_cast<uintptr_t>(&length));
    return {reinterpret_cast<const uint8_t *>(p), length};
}

inline View str_view_z(HostString s) {
    uint16_t length = 0;
    auto p = call(TARNOCK_STR_VIEW_Z, s, reinterpret_cast<uintptr_t>(&length));
    return {reinterpret_cast<const uint8_t *>(p), length};
}

// A new temporary string of the given bytes; with null bytes its contents are
// unset and the caller fills it through str_view() of the result.
inline HostString str_create_temp(const uint8_t *bytes, uint16_t length) {
    return static_cast<HostString>(
        call(TARNOCK_STR_CREATE_TEMP, reinterpret_cast<uintptr_t>(bytes), length));
}
inline HostString str_create_temp(std::string_view bytes) {
    return str_create_temp(reinterpret_cast<const uint8_t *>(bytes.data()),
                           static_cast<uint16_t>(bytes.size()));
}

// The element at *index; 0 when the host refuses the index.
inline HostString array_element(HostArray a, const int16_t *index) {
    return static_cast<HostString>(
        call(TARNOCK_ARRAY_ELEMENT, a, 1, reinterpret_cast<uintptr_t>(index)));
}

inline void str_assign(HostString *variable, const uint8_t *bytes, uint16_t length) {
    call(TARNOCK_STR_ASSIGN, reinterpret_cast<uintptr_t>(variable),
         reinterpret_cast<uintptr_t>(bytes), length);
}

// The writable bytes of a string made by str_create_temp(nullptr, n).
inline uint8_t *writable(View v) { return const_cast<uint8_t *>(v.data); }

// The result of an export that answers with its own string argument: the
// handle itself, or a new temporary copy of it from a host whose callers free
// every string result (so that the argument is not freed twice).
HostString argument_result(HostString s);

// A host built into the library for callers that bind none: bound when it is
// installed if no host is bound, and bound again by tarnock_bind_host(NULL).
struct BuiltinHost {
    TarnockHostEntry entry;
    void *host;
    // Called by bound() at the start of every export call that uses it.
    void (*begin_call)(void *host);
    // The caller frees every string result it is handed.
    bool caller_frees_results;
};
void install_builtin_host(const BuiltinHost &builtin);
// Unbinds it if it is bound; tarnock_bind_host(NULL) unbinds again.
void remove_builtin_host();

} // namespace tarnock::host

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

// True while a host is bound. An export calls this before anything else,
// once: it also tells a built-in host that an export call begins.
bool bound();

uint16_t str_length(HostString s);
View str_view(HostString s);
View str_view_z(HostString s);
// A new temporary string of the given bytes; with null bytes its contents are
// unset and the caller fills it through str_view() of the result.
HostString str_create_temp(const uint8_t *bytes, uint16_t length);
inline HostString str_create_temp(std::string_view bytes) {
    return str_create_temp(reinterpret_cast<const uint8_t *>(bytes.data()),
                           static_cast<uint16_t>(bytes.size()));
}
// The element at *index; 0 when the host refuses the index.
HostString array_element(HostArray a, const int16_t *index);
void str_assign(HostString *variable, const uint8_t *bytes, uint16_t length);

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

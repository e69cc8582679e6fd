/*
 * Maps file URIs to paths and back. uri_to_path takes off the scheme, the host and any query or
 * fragment in turn and decodes only then, so an encoded "?" or "#" stays part of the path.
 * path_to_uri works byte by byte, whatever the path's character set.
 */
#include "uri.hpp"

namespace tarnock::lsp {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool starts_folded(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        // Only `s` is folded, so the prefix must be given in lower case.
        if (c != prefix[i]) return false;
    }
    return true;
}

} // namespace

std::optional<std::string> uri_to_path(std::string_view uri) {
    if (!starts_folded(uri, "file://")) return std::nullopt;
    uri.remove_prefix(7);
    const size_t slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = uri.substr(0, slash);
    if (!host.empty() && !starts_folded(host, "localhost")) return std::nullopt;
    // Nine is the length of "localhost"; the prefix test alone would let a longer host through.
    if (!host.empty() && host.size() != 9) return std::nullopt;
    uri.remove_prefix(slash);
    // A query or fragment is no part of the path.
    uri = uri.substr(0, uri.find_first_of("?#"));
    std::string path;
    for (size_t i = 0; i < uri.size(); ++i) {
        // A "%" without two hex digits after it is kept as it stands; "%41" gives 4 * 16 + 1 = 65,
        // an "A".
        if (uri[i] == '%' && i + 2 < uri.size() && hex_digit(uri[i + 1]) >= 0 &&
            hex_digit(uri[i + 2]) >= 0) {
            path += static_cast<char>(hex_digit(uri[i + 1]) * 16 + hex_digit(uri[i + 2]));
            i += 2;
        } else {
            path += uri[i];
        }
    }
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return path;
}

std::string path_to_uri(std::string_view path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : path) {
        // Unsigned, so that both halves index kHex from 0 to 15: byte 0xE9 becomes "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            uri += ch;
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

} // namespace tarnock::lsp

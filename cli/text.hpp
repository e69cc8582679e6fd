// Text helpers of the tarnock command: C escapes in arguments and quoted
// output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnock::cli {

// Decodes \t \n \r \\ \" \0 and \xNN; nullopt and a message on a bad escape.
std::optional<std::string> unescape(std::string_view text, std::string &error);

// A string argument for a host string: unescaped, and at most 65535 bytes.
std::optional<std::string> host_string(std::string_view text, std::string &error);

// The bytes as a double-quoted C string: printable ASCII as it stands, the
// rest as escapes.
std::string quote(std::string_view bytes);

// A 16-bit integer argument, -32768 to 65535 (a value above 32767 is taken as
// its 16-bit pattern).
std::optional<int16_t> parse_int16(std::string_view text);

} // namespace tarnock::cli

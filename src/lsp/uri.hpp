// file: URIs and the paths they name, with percent-encoding both ways.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarnock::lsp {

// The path of a file URI ("file:///a%20b/c.bas" -> "/a b/c.bas"); none for
// another scheme, a host other than "localhost", or a path that decodes to a
// NUL byte or does not begin with "/".
std::optional<std::string> uri_to_path(std::string_view uri);

// The file URI of an absolute path: every byte but the unreserved ones and
// "/" percent-encoded.
std::string path_to_uri(std::string_view path);

} // namespace tarnock::lsp

// A tags file in the format Universal Ctags writes (extended format 2),
// sorted with the ASCII letters folded, for vim and other readers of ctags files.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "xref/index.hpp"

namespace tarnock::cli::xref {

// Writes the header lines and one line per definition of a finished index:
// NAME<TAB>FILE<TAB>/^LINE$/;"<TAB>KIND<TAB>line:N, then the scope, access:
// and, for a module's private names, file:. `path` gives the name each file
// is written under; `write` takes the bytes.
void write_tags(const Index &index, const std::function<std::string(uint32_t file)> &path,
                const std::function<void(std::string_view)> &write);

// The search pattern of a line: /^LINE$/ with "\" and "/" escaped.
void append_pattern(std::string_view line, std::string &to);

} // namespace tarnock::cli::xref

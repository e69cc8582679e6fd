// The words of the VB6 language: statements, declarations, types, operators
// and literals, which are not the program's own names.
#pragma once

#include <string_view>

namespace tarnock::cli::xref {

// Whether `word` is a VB6 keyword, with the ASCII letters folded.
bool is_keyword(std::string_view word);

} // namespace tarnock::cli::xref

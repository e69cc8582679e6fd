// What one module's text shows without bindings: its symbols as a tree, the
// ranges an editor can fold, the declarations with their comments for hover,
// and what is wrong with its blocks. One pass of the definition reader over
// the logical lines, with a scan of the block statements beside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tarnock/vb/reader.hpp"

namespace tarnock::lsp {

using Kind = vb::Kind;
using Access = vb::Access;

// Lines are 0-based, columns 0-based bytes of the physical line.
struct Span {
    size_t line = 0, column = 0, length = 0;
};

struct Symbol {
    std::string name; // Windows-1252
    Kind kind = Kind::module;
    std::string detail;                   // Windows-1252
    size_t first_line = 0, last_line = 0; // the whole of it, both lines included
    Span name_at;
    std::vector<Symbol> children;
};

struct Fold {
    size_t first_line = 0, last_line = 0;
    bool comment = false;
};

struct Problem {
    Span at;
    std::string message; // Windows-1252
};

struct Declaration {
    std::string name;
    Kind kind = Kind::variable;
    Access access = Access::public_;
    std::string module;
    Kind module_kind = Kind::module;
    std::string parent; // the procedure, Type or Enum it belongs to; empty at module level
    Kind parent_kind = Kind::module;
    std::string text;    // the statement as written, continued lines joined
    std::string comment; // the comment lines just above it, without their "'"
    Span at;
    // A local or a parameter, and the lines of its procedure, where it is seen.
    bool local = false;
    size_t scope_first = 0, scope_last = 0;
};

struct Analysis {
    Symbol module; // the module; its children the module's members
    std::vector<Fold> folds;
    std::vector<Problem> problems;
    std::vector<Declaration> declarations; // locals and parameters too
};

// `file_name` gives the module's kind and, without a VB_Name, its name.
Analysis analyse(std::string_view file_name, std::string_view bytes);

// The word a declaration's kind is shown by ("Sub", "Property Get",
// "Const"); empty for a kind shown by none (a variable, a module).
std::string_view kind_word(Kind k);

// The scope of a declaration in words: "Public function in module Utils",
// "local to Sub Main", "field of Type Point".
std::string scope_words(const Declaration &d);

// The name token of physical line `text` (number `line`) that byte `column`
// is on or just after; length 0 when there is none (a keyword, a string, a
// comment).
Span name_at(std::string_view text, size_t line, size_t column);

} // namespace tarnock::lsp

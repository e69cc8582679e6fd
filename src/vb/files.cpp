/*
 * Classifies a file name by its extension, through one case-blind table search that both the kind
 * and the module queries rely on.
 */
#include "tarnock/vb/files.hpp"

#include "tarnock/bytes.hpp"

namespace tarnock::vb {

const FileType *file_type(std::string_view file_name) {
    // Stopping at separators too keeps a directory's dot out: "a.b/c" ends at the slash and has no
    // extension.
    const size_t dot = file_name.find_last_of("./\\");
    if (dot == std::string_view::npos || file_name[dot] != '.') return nullptr;
    const std::string_view ext = file_name.substr(dot);
    for (const FileType &t : kFileTable) {
        if (t.extension.size() != ext.size()) continue;
        size_t i = 1;
        // Only the file name's letters are folded, so an extension in the table matches only if
        // written in lower case.
        while (i < ext.size() &&
               ascii_lower(static_cast<uint8_t>(ext[i])) == static_cast<uint8_t>(t.extension[i]))
            ++i;
        if (i == ext.size()) return &t;
    }
    return nullptr;
}

FileKind file_kind(std::string_view file_name) {
    const FileType *t = file_type(file_name);
    return t ? t->kind : FileKind::other;
}

Kind module_kind(std::string_view file_name) {
    const FileType *t = file_type(file_name);
    return t && t->kind == FileKind::source ? t->module : Kind::module;
}

} // namespace tarnock::vb

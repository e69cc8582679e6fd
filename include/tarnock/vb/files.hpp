// The kinds of file a VB program is made of, by extension, in one table: the
// BASIC sources and the kind of module each holds, the binary files that go
// with them (read as binary whatever their bytes), and projects and groups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

#include "tarnock/vb/kinds.hpp"

namespace tarnock::vb {

enum class FileKind : uint8_t {
    other,   // an extension not in the table
    source,  // BASIC source text: directory walks take these
    binary,  // a binary file: form resources, compiled code, type libraries, archives
    project, // .vbp
    group,   // .vbg
};

struct FileType {
    std::string_view extension; // with its ".", in lower case
    FileKind kind;
    Kind module = Kind::module; // of a source
};

inline constexpr FileType kFileTable[] = {
    {".bas", FileKind::source, Kind::module},
    {".cls", FileKind::source, Kind::class_module},
    {".frm", FileKind::source, Kind::form},
    {".ctl", FileKind::source, Kind::usercontrol},
    {".pag", FileKind::source, Kind::propertypage},
    {".dob", FileKind::source, Kind::userdocument},
    {".dsr", FileKind::source, Kind::designer},
    {".vb", FileKind::source, Kind::module},
    {".vbs", FileKind::source, Kind::module},
    {".bi", FileKind::source, Kind::module},
    {".vbp", FileKind::project},
    {".vbg", FileKind::group},
    // The binary files of forms, controls, property pages and designers.
    {".frx", FileKind::binary},
    {".ctx", FileKind::binary},
    {".dsx", FileKind::binary},
    {".dcx", FileKind::binary},
    {".pgx", FileKind::binary},
    // What a build makes or reads.
    {".exe", FileKind::binary},
    {".dll", FileKind::binary},
    {".ocx", FileKind::binary},
    {".oca", FileKind::binary},
    {".tlb", FileKind::binary},
    {".olb", FileKind::binary},
    {".res", FileKind::binary},
    {".obj", FileKind::binary},
    {".lib", FileKind::binary},
    {".pdb", FileKind::binary},
    {".exp", FileKind::binary},
    {".zip", FileKind::binary},
};

namespace detail {

constexpr bool file_table_sound() {
    for (size_t i = 0; i < std::size(kFileTable); ++i) {
        const FileType &a = kFileTable[i];
        if (a.extension.size() < 2 || a.extension[0] != '.' || a.kind == FileKind::other)
            return false;
        for (char c : a.extension.substr(1))
            if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
        if (!kind_info(a.module).scope_only) return false;
        if (a.kind != FileKind::source && a.module != Kind::module) return false;
        for (size_t j = i + 1; j < std::size(kFileTable); ++j)
            if (a.extension == kFileTable[j].extension) return false;
    }
    return true;
}

} // namespace detail

static_assert(detail::file_table_sound(),
              "each extension once, lower case, and a module kind for sources only");

// The extension of the file name's last part, from its last ".", without
// regard to ASCII case ("/" and "\" separate parts); `other` for the rest.
const FileType *file_type(std::string_view file_name); // nullptr: not in the table
FileKind file_kind(std::string_view file_name);

inline bool basic_source(std::string_view file_name) {
    return file_kind(file_name) == FileKind::source;
}
inline bool binary_file(std::string_view file_name) {
    return file_kind(file_name) == FileKind::binary;
}
// A project or a group.
inline bool project_file(std::string_view file_name) {
    const FileKind k = file_kind(file_name);
    return k == FileKind::project || k == FileKind::group;
}

// The kind of module a file of this name holds: that of its source
// extension, else a standard module.
Kind module_kind(std::string_view file_name);

} // namespace tarnock::vb

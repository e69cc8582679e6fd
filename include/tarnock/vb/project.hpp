// The lines of a VB project (.vbp) or project group (.vbg) that name other
// files, read from the file's bytes alone: no file is opened here, and what
// is wrong with a line is part of the entry handed out, for the caller to
// report (sources.cpp looks the files up).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnock::vb {

// The most bytes a project or group file may have.
inline constexpr size_t kMaxProjectBytes = size_t{4} << 20;

enum class EntryKind : uint8_t {
    module,   // Module=, Class=, Form=, UserControl=, PropertyPage=, Designer=, UserDocument=
    document, // RelatedDoc=
    project,  // a group's Project= and StartupProject=
};

// Where a path leads from the directory of the file that names it, by its
// text alone.
enum class PathPlace : uint8_t {
    inside,   // a name under that directory: sub\a.bas, .\a.bas, sub\..\a.bas
    outside,  // a ".." past the directory: ..\a.bas, sub\..\..\a.bas
    absolute, // \a.bas, /a.bas, C:a.bas, C:\a.bas, \\server\share\a.bas
};

struct ProjectEntry {
    size_t line = 0; // 1-based
    EntryKind kind = EntryKind::module;
    // As written: the part after the last ';' of the value, without the blanks
    // around it and without the quotes around it; Windows separators.
    std::string_view path;
    PathPlace place = PathPlace::inside;
    // The offset in `path` of the first control byte (below 0x20, or 0x7F),
    // or npos; such a path names nothing and is not to be looked up.
    size_t control = std::string_view::npos;
};

PathPlace path_place(std::string_view windows_path);

// Hands out the entries of a project (group = false) or of a group, in the
// order of their lines. Keys are matched without regard to ASCII case; lines
// end at LF, a CR before it is dropped; every other byte is ordinary.
class ProjectParser {
  public:
    ProjectParser(std::string_view bytes, bool group) : rest_(bytes), group_(group) {}
    // The next entry; false after the last.
    bool next(ProjectEntry &entry);

  private:
    std::string_view rest_;
    bool group_;
    size_t number_ = 0;
};

} // namespace tarnock::vb

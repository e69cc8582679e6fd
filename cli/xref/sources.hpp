// The source files that xref and tags read: files, directories walked for
// BASIC sources, and VB projects (.vbp) and project groups (.vbg), each file
// once however many paths name it.
#pragma once

#include <string>
#include <vector>

namespace tarnock::cli::xref {

// Appends the files PATHS stand for to `files`; no PATH is standard input.
// A project names its files with Windows paths relative to the project file,
// resolved without regard to ASCII case where the exact name is missing. A
// directory that cannot be walked, a project that cannot be read and a
// listed file that is missing are reported on stderr and the rest is read;
// the return value is then false.
bool collect_sources(const std::vector<std::string> &paths, std::vector<std::string> &files);

// The file `windows_path` (backslashes, any case) names relative to the
// directory `base` ("" is the current directory), as a path to open; empty
// when there is no such file.
std::string resolve_windows_path(const std::string &base, std::string_view windows_path);

} // namespace tarnock::cli::xref

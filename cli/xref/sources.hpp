// The source files that xref, tags and find read: files, directories walked
// for BASIC sources, and VB projects (.vbp) and project groups (.vbg).
#pragma once

#include <string>
#include <vector>

namespace tarnock::cli::xref {

struct SourceOptions {
    // Each file once however many paths name it (the same device and inode);
    // otherwise each path stands for its files whatever the others name, and
    // only the files of one project or group are taken once.
    bool once = true;
    // A path in a project or group that leads out of its directory (a ".."
    // past it, or an absolute path) is an error, not read.
    bool strict_paths = false;
};

// The --strict-paths option's help, the same for every command.
inline constexpr const char *kStrictPathsHelp =
    "Refuse the paths in projects and groups that lead out of the project's directory "
    "(a \"..\" past it, or an absolute path)";

// Appends the files PATHS stand for to `files`; no PATH is standard input.
//
// A project or group file is read only when it is a regular file of at most
// kMaxProjectBytes. Its entries name files with Windows paths relative to it,
// resolved without regard to ASCII case where the exact name is missing. A
// project's modules must be BASIC sources (vb::basic_source), a
// group's projects .vbp or .vbg files: a group may name groups, to a depth of
// 16 and never itself. A related document that is not a BASIC source is
// passed over unsaid.
//
// Every fault is one line on stderr and the rest is read. The answer is 2
// after an error (a directory that cannot be walked, a project that cannot be
// read, a listed file that is missing or not a regular file, a control byte in
// a path, a path refused by `strict_paths`, a group within itself or nested too
// deep), else 1 when a listed file was skipped as not of its kind, else 0.
int collect_sources(const std::vector<std::string> &paths, std::vector<std::string> &files,
                    const SourceOptions &options = {});

} // namespace tarnock::cli::xref

// The source files that xref, tags and find read (vb/sources.hpp gathers
// them), with the faults met on the way reported as the command reports them.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "tarnock/vb/files.hpp"
#include "tarnock/vb/sources.hpp"

namespace tarnock::cli::xref {

using vb::SourceOptions;

// The --strict-paths option's help, the same for every command.
inline constexpr const char *kStrictPathsHelp =
    "Refuse the paths in projects and groups that lead out of the project's directory "
    "(a \"..\" past it, or an absolute path)";

// The extensions of the file table's files of these kinds, in its order, one
// space apart: ".vbp .vbg", for the commands' help.
std::string extensions(std::initializer_list<vb::FileKind> kinds);

// Appends the files PATHS stand for to `files`; no PATH, and a PATH "-", is
// standard input.
//
// Every fault is one line on stderr, FILE[:LINE]: message, and the rest is
// read. The answer is 2 after an error (a directory that cannot be walked, a
// project that cannot be read, a listed file that is missing or not a regular
// file, a control byte in a path, a path refused by `strict_paths`, a group
// within itself or nested too deep), else 1 when a listed file was skipped as
// not of its kind, else 0.
int collect_sources(const std::vector<std::string> &paths, std::vector<std::string> &files,
                    const SourceOptions &options = {});

// One thing PATHS stand for, as each_source() meets it: a file to read, or
// a fault met on the way with its line as collect_sources() writes it.
struct SourceItem {
    std::string file;
    bool fault = false;
    std::string line; // the fault's line, without the newline
    int status = 0;   // the fault's status: kError, or kLeftOut for a file skipped
};

// Hands every file PATHS stand for (as collect_sources() gathers them) and
// every fault met to `each`, one at a time in their order, as the walk and
// the projects find them: a fault stands where it was met, among the files,
// so that the files before it can be read while the walk goes on.
void each_source(const std::vector<std::string> &paths, const SourceOptions &options,
                 const std::function<void(SourceItem &&item)> &each);

} // namespace tarnock::cli::xref

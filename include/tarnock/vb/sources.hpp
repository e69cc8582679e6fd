// The source files of a VB program from the paths that stand for it: files,
// directories walked for BASIC sources, VB projects (.vbp) and project groups
// (.vbg), looked up in the file system. What goes wrong is handed back as a
// value, one SourceError a fault, in the order met; nothing is printed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnock::vb {

struct SourceOptions {
    // Each file once however many paths name it (the same device and inode);
    // otherwise each path stands for its files whatever the others name, and
    // only the files of one project or group are taken once.
    bool once = true;
    // A path in a project or group that leads out of its directory (a ".."
    // past it, or an absolute path) is an error, not read.
    bool strict_paths = false;
};

// The deepest nesting of groups that is read.
inline constexpr size_t kMaxGroupDepth = 16;

enum class SourceFault : uint8_t {
    unreadable,   // a directory that cannot be walked, a project that cannot be read
    missing,      // a listed file that is not there
    not_regular,  // a listed file that is a directory, a device, ...
    control_byte, // in a listed path
    outside,      // a listed path out of the project's directory, refused by strict_paths
    group_loop,   // a group that names itself, directly or not
    too_deep,     // groups nested past kMaxGroupDepth
    wrong_kind,   // a listed module that is no BASIC source, a listed project that is none
};

enum class Severity : uint8_t {
    skipped, // a file passed over as not of its kind; the rest is whole
    error,   // something named could not be read
};

struct SourceError {
    std::string file; // the path as given, or the project or group that lists it
    size_t line = 0;  // of the project or group's line, 1-based; 0: none
    // Without the file and line; where a line is given, it begins with the
    // path as written there ("sub\a.bas: No such file or directory").
    std::string message;
    Severity severity = Severity::error;
    SourceFault fault = SourceFault::unreadable;
};

// Where a collector hands each file and each fault as it meets them, in the
// order met, when it is given one: files and faults then interleave as they
// stand (the fault of a directory in the walk where its files would be).
class SourceSink {
  public:
    virtual void file(const std::string &name) = 0;
    virtual void error(const SourceError &e) = 0;

  protected:
    ~SourceSink() = default;
};

// Gathers the files that paths stand for, in order.
//
// A project or group file is read only when it is a regular file of at most
// kMaxProjectBytes. Its entries name files with Windows paths relative to it,
// resolved without regard to ASCII case where the exact name is missing (each
// directory listed at most once for that). A project's modules must be BASIC
// sources (basic_source), a group's projects .vbp or .vbg files: a group may
// name groups, to a depth of kMaxGroupDepth and never itself. A related
// document that is not a BASIC source is passed over unsaid. A directory
// stands for the BASIC sources under it, recursively (symbolic links to
// directories are not followed), in byte order of their paths.
//
// Without a sink the files and faults are kept for files() and errors();
// with one they go to it as they are found and those stay empty.
class SourceCollector {
  public:
    explicit SourceCollector(const SourceOptions &options = {}, SourceSink *sink = nullptr);
    ~SourceCollector();
    SourceCollector(const SourceCollector &) = delete;
    SourceCollector &operator=(const SourceCollector &) = delete;

    // A file, directory, project or group.
    void add(const std::string &path);
    // A name taken as it is, never looked up (such as "-" for standard input).
    void add_name(const std::string &name);

    const std::vector<std::string> &files() const { return files_; }
    std::vector<std::string> &files() { return files_; }
    const std::vector<SourceError> &errors() const { return errors_; }

  private:
    struct State;
    std::vector<std::string> files_;
    std::vector<SourceError> errors_;
    std::unique_ptr<State> state_;
};

} // namespace tarnock::vb

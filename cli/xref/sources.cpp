#include "sources.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

#include "input.hpp"
#include "output.hpp"
#include "tarnock/bytes.hpp"
#include "tarnock/vb.hpp"
#include "tarnock/vb/files.hpp"
#include "tarnock/vb/project.hpp"

namespace tarnock::cli::xref {
using namespace vb;
namespace {

namespace fs = std::filesystem;

constexpr int kSkipped = 1;
constexpr int kFailed = 2;
constexpr size_t kMaxGroupDepth = 16;

bool has_extension(std::string_view name, std::string_view ext) {
    return name.size() > ext.size() && vb::same_name(name.substr(name.size() - ext.size()), ext);
}

bool group_name(std::string_view name) { return has_extension(name, ".vbg"); }

bool project_name(std::string_view name) {
    return has_extension(name, ".vbp") || has_extension(name, ".vbg");
}

// The directory part of a path as given, with its "/", or "".
std::string directory_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string folded(std::string_view name) {
    std::string out(name);
    for (char &c : out)
        c = static_cast<char>(ascii_lower(static_cast<uint8_t>(c)));
    return out;
}

// The bytes of a project or group file, opened so that a FIFO or a device
// cannot block or flood the read; false with the reason.
bool read_project_file(const std::string &name, std::string &bytes, std::string &why) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st;
    bool ok = false;
    if (::fstat(fd, &st) != 0) {
        why = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        why = std::strerror(EISDIR);
    } else if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
    } else if (static_cast<unsigned long long>(st.st_size) > kMaxProjectBytes) {
        why = "project file over 4 MB";
    } else {
        // The file may grow while it is read: at most one byte past the limit.
        bytes.resize(static_cast<size_t>(st.st_size) + 1);
        size_t have = 0;
        ok = true;
        for (;;) {
            if (have == bytes.size()) {
                if (have > kMaxProjectBytes) break;
                bytes.resize(std::min(2 * have, kMaxProjectBytes + 1));
            }
            const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                why = std::strerror(errno);
                ok = false;
                break;
            }
            if (n == 0) break;
            have += static_cast<size_t>(n);
        }
        if (ok && have > kMaxProjectBytes) {
            why = "project file over 4 MB";
            ok = false;
        }
        bytes.resize(have);
    }
    ::close(fd);
    return ok;
}

// Windows paths to the files they name, each directory listed at most once
// for the names that are not there in the case written.
class PathLookup {
  public:
    // The file `windows_path` names from the directory `base` ("" is the
    // current directory, else it ends in "/"), as a path to open; empty when
    // nothing of that name exists.
    std::string resolve(const std::string &base, std::string_view windows_path);

  private:
    using Listing = std::unordered_map<std::string, std::string>; // folded name -> name
    const Listing &listing(const std::string &dir);
    std::unordered_map<std::string, Listing> listings_;
};

const PathLookup::Listing &PathLookup::listing(const std::string &dir) {
    const auto [at, added] = listings_.try_emplace(dir);
    if (!added) return at->second;
    Listing &names = at->second;
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? "." : dir, ec), done;
    for (; !ec && it != done; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Of names that differ only in case, the first in byte order.
        auto [entry, fresh] = names.try_emplace(folded(name), name);
        if (!fresh && name < entry->second) entry->second = std::move(name);
    }
    return names;
}

std::string PathLookup::resolve(const std::string &base, std::string_view windows_path) {
    const bool rooted =
        !windows_path.empty() && (windows_path[0] == '\\' || windows_path[0] == '/');
    std::string path = rooted ? std::string("/") : base;
    std::error_code ec;
    size_t start = 0;
    bool named = false;
    while (start <= windows_path.size()) {
        size_t end = windows_path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = windows_path.size();
        const std::string_view part = windows_path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        named = true;
        std::string next = path;
        next += part;
        if (part != ".." && !fs::exists(next, ec)) {
            const Listing &names = listing(path);
            const auto found = names.find(folded(part));
            if (found == names.end()) return {};
            next = path + found->second;
        }
        path = std::move(next);
        path += '/';
    }
    if (!named) return {};
    path.pop_back();
    return path;
}

class Collector {
  public:
    Collector(std::vector<std::string> &files, const SourceOptions &options)
        : files_(files), options_(options) {}
    void argument(const std::string &p);
    int status = 0;

  private:
    using Id = std::pair<dev_t, ino_t>;
    void file(const std::string &name);
    void project(const std::string &name, bool group, size_t depth, const std::string &named_at);
    void entry(const std::string &project_name, const std::string &base, const ProjectEntry &e,
               size_t depth);
    void fail(const std::string &text) {
        error_line(text);
        status = kFailed;
    }
    void skip(const std::string &text) {
        error_line(text);
        status = std::max(status, kSkipped);
    }
    // A file already taken: the same device and inode.
    bool seen(const std::string &name);

    std::vector<std::string> &files_;
    const SourceOptions &options_;
    std::set<Id> taken_;
    std::vector<Id> groups_; // the groups being read, outermost first
    PathLookup lookup_;
};

bool Collector::seen(const std::string &name) {
    struct stat st;
    if (name == "-" || ::stat(name.c_str(), &st) != 0) return false; // reported when opened
    return !taken_.insert({st.st_dev, st.st_ino}).second;
}

void Collector::file(const std::string &name) {
    if (!seen(name)) files_.push_back(name);
}

void Collector::argument(const std::string &p) {
    std::error_code ec;
    const bool directory = p != "-" && fs::is_directory(p, ec);
    if (!directory && project_name(p)) {
        if (!options_.once) taken_.clear();
        project(p, group_name(p), 0, p);
        return;
    }
    std::vector<std::string> found;
    if (!directory)
        found.push_back(p);
    else if (!expand_paths({p}, true, found))
        status = kFailed;
    for (const std::string &f : found)
        if (options_.once)
            file(f);
        else
            files_.push_back(f);
}

void Collector::project(const std::string &name, bool group, size_t depth,
                        const std::string &named_at) {
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) {
        const Id id{st.st_dev, st.st_ino};
        if (group && std::find(groups_.begin(), groups_.end(), id) != groups_.end()) {
            fail(named_at + ": group within itself, not read again");
            return;
        }
        if (!taken_.insert(id).second) return;
        if (group) groups_.push_back(id);
    } else {
        group = false; // the error is the open's
    }
    if (group && depth > kMaxGroupDepth) {
        fail(named_at + ": groups nested more than " + std::to_string(kMaxGroupDepth) + " deep");
    } else if (std::string bytes, why; !read_project_file(name, bytes, why)) {
        fail(name + ": " + why);
    } else {
        const std::string base = directory_of(name);
        ProjectParser parser(bytes, group);
        ProjectEntry e;
        while (parser.next(e))
            entry(name, base, e, depth);
    }
    if (group) groups_.pop_back();
}

void Collector::entry(const std::string &project_name_, const std::string &base,
                      const ProjectEntry &e, size_t depth) {
    const std::string at = project_name_ + ':' + std::to_string(e.line);
    if (e.control != std::string_view::npos) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(e.path[e.control]));
        fail(at + ": control byte " + hex + " in a path");
        return;
    }
    const std::string written(e.path);
    if (options_.strict_paths && e.place != PathPlace::inside) {
        fail(at + ": " + written + ": outside the project's directory (--strict-paths)");
        return;
    }
    switch (e.kind) {
    case EntryKind::document: // notes and the like: read only when they are code
        if (!vb::basic_source(written)) return;
        break;
    case EntryKind::module:
        if (!vb::basic_source(written)) {
            skip(at + ": " + written + ": not a BASIC source, skipped");
            return;
        }
        break;
    case EntryKind::project:
        if (!project_name(written)) {
            skip(at + ": " + written + ": not a VB project, skipped");
            return;
        }
        break;
    }
    const std::string found = lookup_.resolve(base, e.path);
    struct stat st;
    if (found.empty() || ::stat(found.c_str(), &st) != 0) {
        fail(at + ": " + written + ": No such file or directory");
    } else if (!S_ISREG(st.st_mode)) {
        fail(at + ": " + written + ": not a regular file");
    } else if (e.kind == EntryKind::project) {
        project(found, group_name(found), depth + 1, at + ": " + written);
    } else {
        file(found);
    }
}

} // namespace

int collect_sources(const std::vector<std::string> &paths, std::vector<std::string> &files,
                    const SourceOptions &options) {
    Collector collector(files, options);
    if (paths.empty()) files.push_back("-");
    for (const std::string &p : paths)
        collector.argument(p);
    return collector.status;
}

} // namespace tarnock::cli::xref

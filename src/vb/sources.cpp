#include "tarnock/vb/sources.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <utility>

#include "tarnock/bytes.hpp"
#include "tarnock/vb/files.hpp"
#include "tarnock/vb/project.hpp"

namespace tarnock::vb {
namespace {

namespace fs = std::filesystem;

bool group_name(std::string_view name) { return file_kind(name) == FileKind::group; }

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

// Where a project or group was named: a path given, or a line of a group
// with the path as written there.
struct NamedAt {
    std::string file;
    size_t line = 0;
    std::string written;
};

} // namespace

struct SourceCollector::State {
    using Id = std::pair<dev_t, ino_t>;
    State(const SourceOptions &o, std::vector<std::string> &f, std::vector<SourceError> &e,
          SourceSink *s)
        : options(o), files(f), errors(e), sink(s) {}

    void argument(const std::string &p);
    void file(const std::string &name);
    // A file found: taken once when options.once, else as it comes.
    void found(std::string name) {
        if (options.once)
            file(name);
        else
            put(std::move(name));
    }
    void put(std::string name) {
        if (sink)
            sink->file(name);
        else
            files.push_back(std::move(name));
    }
    void project(const std::string &name, bool group, size_t depth, const NamedAt &named_at);
    void entry(const std::string &project_name, const std::string &base, const ProjectEntry &e,
               size_t depth);
    void walk(const std::string &dir);
    void report(std::string file, size_t line, std::string message, SourceFault fault,
                Severity severity = Severity::error) {
        SourceError e{std::move(file), line, std::move(message), severity, fault};
        if (sink)
            sink->error(e);
        else
            errors.push_back(std::move(e));
    }
    void report(const NamedAt &at, std::string_view message, SourceFault fault) {
        std::string text = at.written;
        if (!text.empty()) text += ": ";
        text += message;
        report(at.file, at.line, std::move(text), fault);
    }
    // A file already taken: the same device and inode.
    bool seen(const std::string &name);

    SourceOptions options;
    std::vector<std::string> &files;
    std::vector<SourceError> &errors;
    SourceSink *sink;
    std::set<Id> taken;
    std::vector<Id> groups; // the groups being read, outermost first
    PathLookup lookup;
    std::vector<char> entries; // a directory's entries as read, reused
};

bool SourceCollector::State::seen(const std::string &name) {
    struct stat st;
    if (::stat(name.c_str(), &st) != 0) return false; // reported when opened
    return !taken.insert({st.st_dev, st.st_ino}).second;
}

void SourceCollector::State::file(const std::string &name) {
    if (!seen(name)) put(name);
}

namespace {

// What a walk does with an entry of a directory.
enum class Walked : uint8_t { skip, source, directory };

// The entry `name` of the directory open as `fd`, of type `type` (a d_type):
// a directory to walk (never a symbolic link), a BASIC source (a regular
// file, or a symbolic link to one), else passed over. The type the
// directory gives is taken as it is: a file is looked at only when it is a
// symbolic link with a source's name, or when the file system gives no type.
Walked walked(int fd, const char *name, unsigned char type) {
    struct stat st;
    switch (type) {
    case DT_DIR:
        return Walked::directory;
    case DT_REG:
        return basic_source(name) ? Walked::source : Walked::skip;
    case DT_LNK:
        break;
    case DT_UNKNOWN:
        if (::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return Walked::skip;
        if (S_ISDIR(st.st_mode)) return Walked::directory;
        if (!S_ISLNK(st.st_mode))
            return S_ISREG(st.st_mode) && basic_source(name) ? Walked::source : Walked::skip;
        break;
    default:
        return Walked::skip;
    }
    if (!basic_source(name) || ::fstatat(fd, name, &st, 0) != 0) return Walked::skip;
    return S_ISREG(st.st_mode) ? Walked::source : Walked::skip;
}

} // namespace

// The BASIC sources under `dir`, in byte order of their paths, each handed
// on as it is met; a directory that cannot be read is reported where its
// files would stand, and passed over. Symbolic links to directories are not
// followed. Each directory is read whole and closed before the walk goes
// into its subdirectories, so that no descriptors are held down the tree.
void SourceCollector::State::walk(const std::string &dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        report(dir, 0, std::strerror(errno), SourceFault::unreadable);
        return;
    }
    // Each entry as a key that sorts as the paths under it do: a
    // directory's name followed by "/", so "a/x" after "a.bas" and "a-b".
    struct Entry {
        std::string key;
        bool directory;
    };
    std::vector<Entry> list;
    int failed = 0;
    entries.resize(32 * 1024);
    for (;;) {
        const ssize_t n = ::getdents64(fd, entries.data(), entries.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failed = errno;
        if (n <= 0) break;
        for (ssize_t at = 0; at < n;) {
            const auto *d = reinterpret_cast<const struct dirent64 *>(entries.data() + at);
            at += d->d_reclen;
            const char *name = d->d_name;
            if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
            const Walked w = walked(fd, name, d->d_type);
            if (w == Walked::skip) continue;
            list.push_back({name, w == Walked::directory});
            if (w == Walked::directory) list.back().key += '/';
        }
    }
    ::close(fd);
    std::sort(list.begin(), list.end(),
              [](const Entry &a, const Entry &b) { return a.key < b.key; });
    std::string path = dir;
    if (path.empty() || path.back() != '/') path += '/';
    const size_t base = path.size();
    for (Entry &e : list) {
        path.resize(base);
        if (e.directory) {
            e.key.pop_back();
            path += e.key;
            walk(path);
        } else {
            path += e.key;
            found(path);
        }
    }
    if (failed != 0) report(dir, 0, std::strerror(failed), SourceFault::unreadable);
}

void SourceCollector::State::argument(const std::string &p) {
    std::error_code ec;
    const bool directory = fs::is_directory(p, ec);
    if (!directory && project_file(p)) {
        if (!options.once) taken.clear();
        project(p, group_name(p), 0, {p, 0, {}});
        return;
    }
    if (directory)
        walk(p);
    else
        found(p);
}

void SourceCollector::State::project(const std::string &name, bool group, size_t depth,
                                     const NamedAt &named_at) {
    struct stat st;
    if (::stat(name.c_str(), &st) == 0) {
        const Id id{st.st_dev, st.st_ino};
        if (group && std::find(groups.begin(), groups.end(), id) != groups.end()) {
            report(named_at, "group within itself, not read again", SourceFault::group_loop);
            return;
        }
        if (!taken.insert(id).second) return;
        if (group) groups.push_back(id);
    } else {
        group = false; // the error is the open's
    }
    if (group && depth > kMaxGroupDepth) {
        report(named_at, "groups nested more than " + std::to_string(kMaxGroupDepth) + " deep",
               SourceFault::too_deep);
    } else if (std::string bytes, why; !read_project_file(name, bytes, why)) {
        report(name, 0, why, SourceFault::unreadable);
    } else {
        const std::string base = directory_of(name);
        ProjectParser parser(bytes, group);
        ProjectEntry e;
        while (parser.next(e))
            entry(name, base, e, depth);
    }
    if (group) groups.pop_back();
}

void SourceCollector::State::entry(const std::string &project_name, const std::string &base,
                                   const ProjectEntry &e, size_t depth) {
    const std::string written(e.path);
    if (e.control != std::string_view::npos) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(e.path[e.control]));
        report(project_name, e.line, std::string("control byte ") + hex + " in a path",
               SourceFault::control_byte);
        return;
    }
    const NamedAt at{project_name, e.line, written};
    if (options.strict_paths && e.place != PathPlace::inside) {
        report(at, "outside the project's directory", SourceFault::outside);
        return;
    }
    switch (e.kind) {
    case EntryKind::document: // notes and the like: read only when they are code
        if (!basic_source(written)) return;
        break;
    case EntryKind::module:
        if (!basic_source(written)) {
            report(project_name, e.line, written + ": not a BASIC source, skipped",
                   SourceFault::wrong_kind, Severity::skipped);
            return;
        }
        break;
    case EntryKind::project:
        if (!project_file(written)) {
            report(project_name, e.line, written + ": not a VB project, skipped",
                   SourceFault::wrong_kind, Severity::skipped);
            return;
        }
        break;
    }
    const std::string found = lookup.resolve(base, e.path);
    struct stat st;
    if (found.empty() || ::stat(found.c_str(), &st) != 0) {
        report(at, "No such file or directory", SourceFault::missing);
    } else if (!S_ISREG(st.st_mode)) {
        report(at, "not a regular file", SourceFault::not_regular);
    } else if (e.kind == EntryKind::project) {
        project(found, group_name(found), depth + 1, at);
    } else {
        file(found);
    }
}

SourceCollector::SourceCollector(const SourceOptions &options, SourceSink *sink)
    : state_(std::make_unique<State>(options, files_, errors_, sink)) {}

SourceCollector::~SourceCollector() = default;

void SourceCollector::add(const std::string &path) { state_->argument(path); }

void SourceCollector::add_name(const std::string &name) { state_->put(name); }

} // namespace tarnock::vb

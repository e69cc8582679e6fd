#include "sources.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <span>
#include <sys/stat.h>
#include <utility>

#include "input.hpp"
#include "output.hpp"
#include "tarnock/vb.hpp"

namespace tarnock::cli::xref {
namespace {

namespace fs = std::filesystem;

bool has_extension(std::string_view name, std::string_view ext) {
    return name.size() > ext.size() && vb::same_name(name.substr(name.size() - ext.size()), ext);
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

bool one_of(std::string_view key, std::span<const std::string_view> keys) {
    for (std::string_view k : keys)
        if (vb::same_name(key, k)) return true;
    return false;
}

// The directory part of a path as given, with its "/", or "".
std::string directory_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

class Collector {
  public:
    explicit Collector(std::vector<std::string> &files) : files_(files) {}
    void path(const std::string &p);
    bool ok = true;

  private:
    void file(const std::string &name);
    void project(const std::string &name, bool group);
    void missing(const std::string &where, std::string_view what);
    // A file already taken: the same device and inode.
    bool seen(const std::string &name);

    std::vector<std::string> &files_;
    std::set<std::pair<dev_t, ino_t>> taken_;
};

bool Collector::seen(const std::string &name) {
    struct stat st;
    if (name == "-" || ::stat(name.c_str(), &st) != 0) return false; // reported when opened
    return !taken_.insert({st.st_dev, st.st_ino}).second;
}

void Collector::file(const std::string &name) {
    if (!seen(name)) files_.push_back(name);
}

void Collector::missing(const std::string &where, std::string_view what) {
    error_line(where + ": " + std::string(what) + ": No such file or directory");
    ok = false;
}

void Collector::path(const std::string &p) {
    std::error_code ec;
    if (p != "-" && fs::is_directory(p, ec)) {
        std::vector<std::string> found;
        ok = expand_paths({p}, true, found) && ok;
        for (const std::string &f : found)
            file(f);
    } else if (has_extension(p, ".vbp") || has_extension(p, ".vbg")) {
        project(p, has_extension(p, ".vbg"));
    } else {
        file(p);
    }
}

// Module=Name; path, Class=..., Form=path, ...; a group's Project= and
// StartupProject= name projects.
void Collector::project(const std::string &name, bool group) {
    if (seen(name)) return;
    std::ifstream in(name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        error_line(name + ": " + std::strerror(errno != 0 ? errno : EIO));
        ok = false;
        return;
    }
    static constexpr std::string_view kFileKeys[] = {"Module",       "Class",        "Form",
                                                     "UserControl",  "PropertyPage", "Designer",
                                                     "UserDocument", "RelatedDoc"};
    static constexpr std::string_view kProjectKeys[] = {"Project", "StartupProject"};
    const std::string base = directory_of(name);
    std::string_view rest(bytes);
    for (size_t number = 1; !rest.empty(); ++number) {
        const size_t end = rest.find('\n');
        const std::string_view line = trim(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq));
        if (!one_of(key, group ? std::span<const std::string_view>(kProjectKeys)
                               : std::span<const std::string_view>(kFileKeys)))
            continue;
        std::string_view value = trim(line.substr(eq + 1));
        if (const size_t semi = value.rfind(';'); semi != std::string_view::npos)
            value = trim(value.substr(semi + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        // A related document is read only when it is BASIC source.
        if (vb::same_name(key, "RelatedDoc") && !basic_source(value)) continue;
        const std::string found = resolve_windows_path(base, value);
        if (found.empty())
            missing(name + ':' + std::to_string(number), value);
        else if (group)
            project(found, false);
        else
            file(found);
    }
}

} // namespace

std::string resolve_windows_path(const std::string &base, std::string_view windows_path) {
    std::string path = base;
    std::error_code ec;
    size_t start = 0;
    while (start <= windows_path.size()) {
        size_t end = windows_path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = windows_path.size();
        const std::string part(windows_path.substr(start, end - start));
        start = end + 1;
        if (part.empty() || part == ".") continue;
        std::string next = path + part;
        if (part != ".." && !fs::exists(next, ec)) {
            // The entry of the directory whose name differs only in case.
            next.clear();
            fs::directory_iterator it(path.empty() ? "." : path, ec), done;
            for (; !ec && it != done; it.increment(ec)) {
                const std::string entry = it->path().filename().string();
                if (vb::same_name(entry, part)) {
                    next = path + entry;
                    break;
                }
            }
            if (next.empty()) return {};
        }
        path = next + '/';
    }
    if (path.empty()) return {};
    path.pop_back();
    return fs::is_regular_file(path, ec) ? path : std::string();
}

bool collect_sources(const std::vector<std::string> &paths, std::vector<std::string> &files) {
    Collector collector(files);
    if (paths.empty()) files.push_back("-");
    for (const std::string &p : paths)
        collector.path(p);
    return collector.ok;
}

} // namespace tarnock::cli::xref

/*
 * Gathers a workspace's BASIC files and answers name lookups over them. find_files walks a folder
 * and reads the projects in it, which may name sources elsewhere; make_entry flattens an analysis
 * into symbols and declarations, and Index::put stores them by path. Beside the files, Index keeps
 * one list of their symbols sorted by name, whose entries point into the stored files. The list is
 * built on first need and then kept up by put and the removals, so a file's entries must leave it
 * before the file changes. One mutex guards all this; sort_all, unsort and sort_in expect it to be
 * held.
 */
#include "workspace.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "tarnock/bytes.hpp"
#include "tarnock/vb.hpp"
#include "tarnock/vb/project.hpp"

namespace tarnock::lsp {
namespace {

namespace fs = std::filesystem;

constexpr size_t kMaxGroupDepth = 16;

char folded_byte(char c) { return static_cast<char>(ascii_lower(static_cast<uint8_t>(c))); }

bool has_extension(std::string_view name, std::string_view ext) {
    // Strictly longer, so a bare ".bas" does not count as a name with that extension.
    return name.size() > ext.size() && vb::same_name(name.substr(name.size() - ext.size()), ext);
}

bool project_file(std::string_view name) {
    return has_extension(name, ".vbp") || has_extension(name, ".vbg");
}

void add_symbols(const Symbol &s, const std::string &container, const Document &doc,
                 Encoding encoding, std::vector<IndexedSymbol> &out) {
    // Lists the children of `s`, not `s` itself, and goes down only into Types and Enums, so what
    // a procedure holds is left out.
    for (const Symbol &c : s.children) {
        // A property's accessors are one symbol: the property.
        const Symbol &named =
            c.kind == Kind::propget && c.detail == "Property" && !c.children.empty()
                ? c.children.front()
                : c;
        IndexedSymbol x;
        // The name is the property's own, while the kind and the range come from its first
        // accessor.
        x.name = cp1252_to_utf8(c.name);
        x.kind = named.kind;
        x.container = container;
        x.range = {doc.position(named.name_at.line, named.name_at.column, encoding),
                   doc.position(named.name_at.line, named.name_at.column + named.name_at.length,
                                encoding)};
        out.push_back(std::move(x));
        if (c.kind == Kind::type || c.kind == Kind::enumeration)
            add_symbols(c, cp1252_to_utf8(c.name), doc, encoding, out);
    }
}

// The file a Windows path in a project names, from directory `base`, with the
// ASCII case of each part disregarded where the exact name is missing.
std::string resolve(const std::string &base, std::string_view windows_path) {
    const bool rooted =
        !windows_path.empty() && (windows_path[0] == '\\' || windows_path[0] == '/');
    std::string path = rooted ? std::string("/") : base;
    size_t start = 0;
    bool named = false;
    std::error_code ec;
    // One round for each part between separators. `start` passes the size only after the last
    // part, so an empty path makes a single round and names nothing.
    while (start <= windows_path.size()) {
        size_t end = windows_path.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = windows_path.size();
        const std::string_view part = windows_path.substr(start, end - start);
        start = end + 1;
        // Doubled separators and "." add nothing. A path made only of these leaves `named` false
        // and resolves to no file.
        if (part.empty() || part == ".") continue;
        named = true;
        std::string next = path + std::string(part);
        // ".." is appended without a look at the disk and folded away at the end: from "/p/a/",
        // "..\Lib\X.bas" grows to "/p/a/../Lib/X.bas" and comes out as "/p/Lib/X.bas".
        if (part != ".." && !fs::exists(next, ec)) {
            std::string found;
            for (fs::directory_iterator it(path.empty() ? "." : path, ec), done; !ec && it != done;
                 it.increment(ec)) {
                const std::string name = it->path().filename().string();
                // Several names may differ only in case. The smallest in byte order wins, so the
                // result does not hang on the order in which the directory is listed.
                if (vb::same_name(name, part) && (found.empty() || name < found)) found = name;
            }
            if (found.empty()) return {};
            next = path + found;
        }
        path = std::move(next) + "/";
    }
    if (!named) return {};
    // Drops the slash that the loop puts after each part, the last one included.
    path.pop_back();
    return fs::path(path).lexically_normal().string();
}

std::string directory_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

void read_project_into(const std::string &path, bool group, size_t depth,
                       std::vector<std::string> &sources, std::vector<ProjectProblem> &problems,
                       std::set<std::string> &seen) {
    // A project is read once however often it is named, which also ends the recursion when groups
    // name each other.
    if (!seen.insert(path).second) return;
    std::string bytes;
    if (!read_file(path, bytes, vb::kMaxProjectBytes)) {
        problems.push_back({path, 0, "cannot read the project file, or it is over 4 MB"});
        return;
    }
    const std::string base = directory_of(path);
    vb::ProjectParser parser(bytes, group);
    vb::ProjectEntry e;
    while (parser.next(e)) {
        // The parser counts lines from 1, problems count them from 0.
        const size_t line = e.line - 1;
        const std::string written(e.path);
        if (e.control != std::string_view::npos) {
            problems.push_back({path, line, "a control byte in the path"});
            continue;
        }
        const bool wanted =
            e.kind == vb::EntryKind::project ? project_file(written) : basic_source(written);
        if (!wanted) {
            // Only entries that claim to be a module or a project are reported; other kinds with
            // an unwanted extension are passed over in silence.
            if (e.kind == vb::EntryKind::module)
                problems.push_back({path, line, written + ": not a BASIC source"});
            else if (e.kind == vb::EntryKind::project)
                problems.push_back({path, line, written + ": not a VB project"});
            continue;
        }
        const std::string found = resolve(base, e.path);
        struct stat st;
        if (found.empty() || ::stat(found.c_str(), &st) != 0) {
            problems.push_back({path, line, written + ": no such file"});
        } else if (!S_ISREG(st.st_mode)) {
            problems.push_back({path, line, written + ": not a regular file"});
        } else if (e.kind == vb::EntryKind::project) {
            // The project first asked for has depth 0, so projects down to depth 16 are read and
            // those that they name are refused. `seen` stops cycles, but only this bounds the
            // recursion along a chain of distinct files.
            if (depth >= kMaxGroupDepth)
                problems.push_back({path, line, written + ": groups nested too deep"});
            else
                read_project_into(found, has_extension(found, ".vbg"), depth + 1, sources, problems,
                                  seen);
        } else {
            sources.push_back(found);
        }
    }
}

} // namespace

bool basic_source(std::string_view name) {
    for (const char *e :
         {".bas", ".cls", ".frm", ".ctl", ".vb", ".vbs", ".bi", ".pag", ".dob", ".dsr"})
        if (has_extension(name, e)) return true;
    return false;
}

bool read_file(const std::string &path, std::string &bytes, size_t limit) {
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; such a file is then
    // refused by the S_ISREG test below. When the open fails, `bytes` is left as it was.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    // Asked of the open descriptor, so the answer is about the very file that is read, even if the
    // path is replaced meanwhile.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<unsigned long long>(st.st_size) <= limit;
    bytes.clear();
    if (ok) {
        bytes.resize(static_cast<size_t>(st.st_size));
        size_t have = 0;
        for (;;) {
            if (have == bytes.size()) {
                if (have > limit) break;
                // The size from fstat is only a first guess, as the file may grow while it is
                // read. One byte more than the limit is room enough to notice an excess. With 100
                // bytes on disk and a limit of 1000, the buffer goes from 100 to 1001, the next
                // read returns 0, and the text is cut back to 100.
                bytes.resize(std::min(have * 2 + 4096, limit + 1));
            }
            const ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) ok = false;
            if (n <= 0) break;
            have += static_cast<size_t>(n);
        }
        bytes.resize(have);
        if (have > limit) ok = false;
    }
    ::close(fd);
    return ok;
}

FileEntry make_entry(const Analysis &analysis, const Document &doc, Encoding encoding) {
    FileEntry entry;
    add_symbols(analysis.module, cp1252_to_utf8(analysis.module.name), doc, encoding,
                entry.symbols);
    for (const Declaration &d : analysis.declarations) {
        // Of the declarations inside another one, only fields and enumerators are kept; a
        // procedure's locals cannot be looked up from other files.
        if (!d.parent.empty() && d.kind != Kind::field && d.kind != Kind::enumerator) continue;
        if (d.kind == Kind::parameter || d.kind == Kind::label) continue;
        entry.declarations.push_back(d);
        // Pushed in step with the declaration: declarations_named finds the range of declaration i
        // at ranges[i].
        entry.ranges.push_back({doc.position(d.at.line, d.at.column, encoding),
                                doc.position(d.at.line, d.at.column + d.at.length, encoding)});
    }
    return entry;
}

int match_rank(std::string_view name, std::string_view query) {
    // The result is 0 for the whole name, 1 for a prefix, 2 when the query's letters occur in
    // order with gaps, and -1 otherwise, with ASCII case disregarded for the gaps. In
    // "CommandButton", "cbtn" ranks 2, for C, B, t and n follow one another; "nbc" finds no C
    // after the B and gives -1.
    if (query.size() > name.size()) return -1;
    if (vb::same_name(name.substr(0, query.size()), query))
        return query.size() == name.size() ? 0 : 1;
    size_t q = 0;
    for (size_t i = 0; i < name.size() && q < query.size(); ++i)
        if (folded_byte(name[i]) == folded_byte(query[q])) ++q;
    return q == query.size() ? 2 : -1;
}

namespace {

uint64_t letters_of(std::string_view s) {
    // One bit for each folded byte, modulo 64. Different bytes can share a bit ("a" is 97 and "!"
    // is 33, both bit 33), so a match of bits proves nothing, but a missing bit proves that the
    // byte is absent.
    uint64_t m = 0;
    for (char c : s)
        m |= uint64_t{1} << (ascii_lower(static_cast<uint8_t>(c)) % 64);
    return m;
}

// a against b with ASCII case folded: negative, 0 or positive.
int folded_compare(std::string_view a, std::string_view b) {
    // Bytes compare as unsigned, and when one string is a prefix of the other, the shorter comes
    // first. The sorting, the merging and the binary search must all use this one order, or
    // lookups would miss names.
    const size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        const uint8_t x = ascii_lower(static_cast<uint8_t>(a[k]));
        const uint8_t y = ascii_lower(static_cast<uint8_t>(b[k]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

} // namespace

IndexedSymbol Index::Stored::symbol(uint32_t s) const {
    const Symbol &x = symbols[s];
    IndexedSymbol out;
    out.name = name(s);
    out.kind = x.kind;
    out.container = std::string_view(text).substr(x.container, x.container_size);
    out.range = {{x.start_line, x.start_character}, {x.end_line, x.end_character}};
    return out;
}

// Packs the names and containers into one string and has the symbols refer to it by offset and
// size. Offsets stay right when the text grows or the result is moved, where pointers would not.
Index::Stored Index::store(FileEntry entry) {
    Stored out;
    size_t bytes = 0;
    for (const IndexedSymbol &s : entry.symbols)
        bytes += s.name.size();
    // The containers are few (the module, its Types and Enums): each once.
    std::vector<std::pair<uint32_t, uint32_t>> containers;
    out.text.reserve(bytes + 64);
    out.symbols.reserve(entry.symbols.size());
    for (const IndexedSymbol &s : entry.symbols) {
        Stored::Symbol x;
        x.name = static_cast<uint32_t>(out.text.size());
        x.name_size = static_cast<uint32_t>(s.name.size());
        out.text += s.name;
        // Compares with the text already packed, so a container name that a hundred symbols share
        // is stored once.
        const auto known = std::find_if(containers.begin(), containers.end(), [&](const auto &c) {
            return std::string_view(out.text).substr(c.first, c.second) == s.container;
        });
        if (known != containers.end()) {
            x.container = known->first;
        } else {
            x.container = static_cast<uint32_t>(out.text.size());
            out.text += s.container;
            containers.emplace_back(x.container, static_cast<uint32_t>(s.container.size()));
        }
        x.container_size = static_cast<uint32_t>(s.container.size());
        x.kind = s.kind;
        // A file is at most some megabytes: its lines and columns fit.
        x.start_line = static_cast<uint32_t>(s.range.start.line);
        x.start_character = static_cast<uint32_t>(s.range.start.character);
        x.end_line = static_cast<uint32_t>(s.range.end.line);
        x.end_character = static_cast<uint32_t>(s.range.end.character);
        out.symbols.push_back(x);
    }
    out.text.shrink_to_fit();
    out.declarations = std::move(entry.declarations);
    out.ranges = std::move(entry.ranges);
    return out;
}

// The result points at the map's key, at the stored file and into its text. So `file` must already
// be in its final place in files_, and it has to stay there unchanged for as long as the entry is
// in sorted_.
Index::Sorted Index::sorted(const std::string *path, const Stored &file, uint32_t s) {
    const std::string_view name = file.name(s);
    return {path, &file, name.data(), static_cast<uint32_t>(name.size()), s, letters_of(name)};
}

// Rebuilds the list from all the files; the caller holds mutex_. Counting first gives one
// allocation of the right size.
void Index::sort_all() const {
    sorted_.clear();
    size_t n = 0;
    for (const auto &[path, file] : files_)
        n += file.symbols.size();
    sorted_.reserve(n);
    for (const auto &[path, file] : files_)
        for (uint32_t s = 0; s < file.symbols.size(); ++s)
            sorted_.push_back(sorted(&path, file, s));
    std::sort(sorted_.begin(), sorted_.end(), [](const Sorted &a, const Sorted &b) {
        return folded_compare(a.name(), b.name()) < 0;
    });
    sorted_.shrink_to_fit();
    sorted_valid_ = true;
}

// Lets a caller have the list built ahead of time, so that the first search does not have to do
// it.
void Index::sort() const {
    std::lock_guard lock(mutex_);
    if (!sorted_valid_) sort_all();
}

void Index::forget_declarations() {
    std::lock_guard lock(mutex_);
    // Kept as a flag too, so that put() also drops the declarations of files stored later. From
    // then on declarations_named finds nothing.
    keep_declarations_ = false;
    for (auto &[path, entry] : files_) {
        // Swapped with empty vectors, for `= {}` would keep their capacity.
        std::vector<Declaration>().swap(entry.declarations);
        std::vector<Range>().swap(entry.ranges);
    }
}

// Must run before the file's entry is replaced or erased, for the list points into it. With no
// valid list there is nothing to take out, as sort_all will start afresh.
void Index::unsort(const std::string &path) {
    if (!sorted_valid_) return;
    const auto it = files_.find(path);
    if (it == files_.end()) return;
    // Entries hold the address of the map's own key, so comparing addresses is enough and spares a
    // string comparison for each symbol.
    const std::string *key = &it->first;
    std::erase_if(sorted_, [&](const Sorted &s) { return s.path == key; });
}

void Index::sort_in(const std::string &path, const Stored &file) {
    if (!sorted_valid_) return;
    const std::string *key = &files_.find(path)->first;
    std::vector<Sorted> add;
    add.reserve(file.symbols.size());
    for (uint32_t s = 0; s < file.symbols.size(); ++s)
        add.push_back(sorted(key, file, s));
    const auto less = [](const Sorted &a, const Sorted &b) {
        return folded_compare(a.name(), b.name()) < 0;
    };
    // Only the new file's symbols are sorted; merging them into the list that is already in order
    // avoids sorting everything again after each edit.
    std::sort(add.begin(), add.end(), less);
    const size_t mid = sorted_.size();
    sorted_.insert(sorted_.end(), add.begin(), add.end());
    std::inplace_merge(sorted_.begin(), sorted_.begin() + static_cast<ptrdiff_t>(mid),
                       sorted_.end(), less);
}

void Index::put(const std::string &path, FileEntry entry, bool from_disk) {
    std::lock_guard lock(mutex_);
    // While a file is open, the editor's text counts, and a late result from the disk must not
    // overwrite it.
    if (from_disk && open_.count(path)) return;
    unsort(path);
    Stored &e = files_[path];
    // Stored in the map first and sorted in afterwards, because the list entries take pointers
    // into `e`.
    e = store(std::move(entry));
    if (!keep_declarations_) {
        std::vector<Declaration>().swap(e.declarations);
        std::vector<Range>().swap(e.ranges);
    }
    sort_in(path, e);
}

// Removes the file even when it is open, unlike remove_under, and leaves its open mark alone.
void Index::remove(const std::string &path) {
    std::lock_guard lock(mutex_);
    unsort(path);
    files_.erase(path);
}

void Index::remove_under(const std::string &prefix) {
    std::lock_guard lock(mutex_);
    // Goes before the files themselves, since s.path points at keys that the loop below erases.
    // The prefix is compared as plain text: "/a/b" also takes "/a/bc.bas", while "/a/b/" does not.
    std::erase_if(sorted_, [&](const Sorted &s) {
        return s.path->starts_with(prefix) && !open_.count(*s.path);
    });
    for (auto it = files_.begin(); it != files_.end();)
        if (it->first.starts_with(prefix) && !open_.count(it->first))
            it = files_.erase(it);
        else
            ++it;
}

void Index::set_open(const std::string &path, bool open) {
    std::lock_guard lock(mutex_);
    if (open)
        open_.insert(path);
    else
        open_.erase(path);
}

bool Index::is_open(const std::string &path) const {
    std::lock_guard lock(mutex_);
    return open_.count(path) != 0;
}

bool Index::has(const std::string &path) const {
    std::lock_guard lock(mutex_);
    return files_.count(path) != 0;
}

size_t Index::size() const {
    std::lock_guard lock(mutex_);
    return files_.size();
}

std::vector<Index::Hit> Index::search(std::string_view query, size_t limit) const {
    struct Ranked {
        int rank;
        const Sorted *at;
        std::string_view name;
    };
    std::vector<Ranked> ranked;
    // Held to the end: `ranked` points into sorted_ and the stored files until the hits are copied
    // out.
    std::lock_guard lock(mutex_);
    if (!sorted_valid_) sort_all();
    // The names that begin with the query are together in the sorted list.
    auto it = std::lower_bound(
        sorted_.begin(), sorted_.end(), query,
        [](const Sorted &s, std::string_view q) { return folded_compare(s.name(), q) < 0; });
    const auto first = it;
    // Starts at the first name not below the query and stops at the first that does not begin with
    // it. For "get" that takes "Get" with rank 0 and "GetItem" with rank 1.
    for (; it != sorted_.end(); ++it) {
        const std::string_view name = it->name();
        if (name.size() < query.size() || !vb::same_name(name.substr(0, query.size()), query))
            break;
        ranked.push_back({name.size() == query.size() ? 0 : 1, &*it, name});
    }
    // The query's letters in order rank below every prefix: wanted only
    // when the prefixes do not fill the list.
    if (ranked.size() < limit) {
        const uint64_t want = letters_of(query);
        const auto last = it;
        for (auto s = sorted_.begin(); s != sorted_.end(); ++s) {
            // Jumps over the run of prefix matches, which are in `ranked` already. The jump can
            // land on the end, hence the test that follows.
            if (s == first) s = last;
            if (s == sorted_.end()) break;
            // A cheap test that spares most names without the query's letters the walk through
            // match_rank; the names that pass still need it, as bits may be shared.
            if ((s->letters & want) != want) continue;
            const std::string_view name = s->name();
            if (name.size() < query.size()) continue;
            if (match_rank(name, query) == 2) ranked.push_back({2, &*s, name});
        }
    }
    // Shorter names come first within a rank, being closer to the query; name, path and line then
    // settle ties, so that equal searches give equal lists.
    const auto better = [](const Ranked &a, const Ranked &b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.name.size() != b.name.size()) return a.name.size() < b.name.size();
        if (a.name != b.name) return a.name < b.name;
        if (*a.at->path != *b.at->path) return *a.at->path < *b.at->path;
        return a.at->file->symbols[a.at->symbol].start_line <
               b.at->file->symbols[b.at->symbol].start_line;
    };
    // Only the hits to be returned need to be in order, so the rest is left unsorted. A limit of 0
    // gives no hits.
    const size_t n = std::min(limit, ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<ptrdiff_t>(n), ranked.end(),
                      better);
    std::vector<Hit> hits;
    for (size_t i = 0; i < n; ++i)
        hits.push_back({*ranked[i].at->path, ranked[i].at->file->symbol(ranked[i].at->symbol)});
    return hits;
}

std::vector<Index::Named> Index::declarations_named(std::string_view name,
                                                    const std::string &except) const {
    // Hits are copies, so they stay valid after the lock is gone and the files change.
    std::vector<Named> out;
    std::lock_guard lock(mutex_);
    for (const auto &[path, entry] : files_) {
        if (path == except) continue;
        for (size_t i = 0; i < entry.declarations.size(); ++i) {
            const Declaration &d = entry.declarations[i];
            if (d.access == Access::private_ || !vb::same_name(d.name, name)) continue;
            out.push_back({path, d, entry.ranges[i]});
        }
    }
    // Sorted by path and line, so the order does not depend on how files_ is walked.
    std::sort(out.begin(), out.end(), [](const Named &a, const Named &b) {
        return a.path != b.path ? a.path < b.path : a.range.start.line < b.range.start.line;
    });
    return out;
}

std::vector<ProjectProblem> read_project(const std::string &path,
                                         std::vector<std::string> &sources) {
    std::vector<ProjectProblem> problems;
    std::set<std::string> seen;
    // Sources are appended to what the caller has. Two projects in a group may name the same
    // module, which then appears twice.
    read_project_into(path, has_extension(path, ".vbg"), 0, sources, problems, seen);
    return problems;
}

FolderFiles find_files(const std::string &folder) {
    FolderFiles out;
    std::error_code ec;
    const auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(folder, options, ec), done; !ec && it != done;
         it.increment(ec)) {
        // Separate from `ec`, so that one entry whose type cannot be told is skipped without
        // ending the walk.
        std::error_code type_ec;
        if (!it->is_regular_file(type_ec)) continue;
        const std::string path = it->path().string();
        if (basic_source(path))
            out.sources.push_back(path);
        else if (project_file(path))
            out.projects.push_back(path);
    }
    // The walk gives no fixed order; sorting first makes the problems come out in the same order
    // each time.
    std::sort(out.projects.begin(), out.projects.end());
    for (const std::string &p : out.projects) {
        std::vector<ProjectProblem> problems = read_project(p, out.sources);
        out.problems.insert(out.problems.end(), problems.begin(), problems.end());
    }
    // A source can come both from the walk and from a project. unique drops only neighbours that
    // are equal, so the sort has to come first.
    std::sort(out.sources.begin(), out.sources.end());
    out.sources.erase(std::unique(out.sources.begin(), out.sources.end()), out.sources.end());
    return out;
}

} // namespace tarnock::lsp

// The workspace: files read into models, projects, the tables of names the
// project sees, and the binding of every use.
#include "tarnock/vb/workspace.hpp"

#include <algorithm>

#include "builtins.hpp"
#include "tarnock/bytes.hpp"
#include "tarnock/vb/project.hpp"
#include "tarnock/vb/threads.hpp"

namespace tarnock::vb {

std::string_view target_name(Target::Kind kind) {
    switch (kind) {
    case Target::declaration:
        return "declaration";
    case Target::builtin:
        return "builtin";
    case Target::external:
        return "external";
    case Target::unresolved:
        return "unresolved";
    case Target::none:
        break;
    }
    return "none";
}

namespace {

// A name's hash without regard to case, from the builtin table's (which
// it looks up with).
uint64_t mixed_hash(uint64_t builtin) { return builtin ^ (builtin >> 29); }
uint64_t fold_hash(std::string_view s) { return mixed_hash(builtin_hash(s)); }

// Keeps each value of v once, in increasing order: duplicates dropped
// through a table of their own first, then the rest sorted.
void sort_unique(std::vector<uint32_t> &v) {
    if (v.size() < 64) {
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return;
    }
    size_t slots = 64;
    while (slots < 2 * v.size())
        slots *= 2;
    // 0 marks a free slot; the value 0 itself is kept aside.
    std::vector<uint32_t> table(slots, 0);
    bool zero = false;
    size_t kept = 0;
    for (const uint32_t x : v) {
        if (x == 0) {
            zero = true;
            continue;
        }
        for (size_t k = (x * 0x9E3779B1u) & (slots - 1);; k = (k + 1) & (slots - 1)) {
            if (table[k] == x) break;
            if (table[k] == 0) {
                table[k] = x;
                v[kept++] = x;
                break;
            }
        }
    }
    if (zero) v[kept++] = 0;
    v.resize(kept);
    std::sort(v.begin(), v.end());
}

std::string folded_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        out += c == '\\' ? '/' : static_cast<char>(ascii_lower(static_cast<uint8_t>(c)));
    // Drop "." segments and fold "x/.." away.
    std::vector<std::string> parts;
    size_t at = 0;
    const bool absolute = !out.empty() && out[0] == '/';
    while (at <= out.size()) {
        size_t slash = out.find('/', at);
        if (slash == std::string::npos) slash = out.size();
        const std::string part = out.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    std::string joined = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k)
        joined += (k ? "/" : "") + parts[k];
    return joined;
}

std::string directory_of(std::string_view path) {
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

bool has_ext(std::string_view name, std::string_view ext) {
    return name.size() > ext.size() && same_name(name.substr(name.size() - ext.size()), ext);
}

bool form_like(Kind k) {
    return k == Kind::form || k == Kind::usercontrol || k == Kind::propertypage ||
           k == Kind::userdocument;
}

bool procedure_kind(Kind k) {
    return k == Kind::sub || k == Kind::function || k == Kind::propget || k == Kind::proplet ||
           k == Kind::propset || k == Kind::declare;
}

struct Candidate {
    FileId file;
    uint32_t decl;
};

// One entry of a file's signature: a declaration other files can bind to.
struct SigEntry {
    uint64_t name, type, library;
    uint32_t scope; // the ordinal among the signature of the block it belongs to, or kNone
    Kind kind;
    Access access;
    uint16_t flags;
    bool operator==(const SigEntry &) const = default;
};

struct FileEntry {
    std::unique_ptr<FileModel> model;
    Bindings bind;
    // The module-level declarations and the members of its enums, by hash.
    std::vector<std::pair<uint64_t, uint32_t>> names;
    // The names it uses, as the low 32 bits of their hashes, sorted: a filter
    // of the files a change may concern (two names of one short hash only
    // bind a file again for nothing). Noted by the first change that asks
    // for it (note_used()), not by a load that is never changed.
    std::vector<uint32_t> used;
    bool used_ready = false;
    std::vector<SigEntry> sig;
    std::vector<uint32_t> sig_decls; // the declaration of each entry of sig
    // What it gives its project's table of names (the declarations, by
    // hash, in their order), and the hash of its module's name.
    std::vector<std::pair<uint64_t, uint32_t>> gives;
    uint64_t module_hash = 0;
    uint32_t project = 0;
    bool alive = false;
    bool uses_released = false; // model->uses freed (release_uses): read again to bind
    bool bind_released = false; // bind freed (release_bindings): bind all again on a change
};

struct ProjectInfo {
    std::string file;                 // the project file's name
    std::vector<std::string> members; // folded paths
    std::vector<std::string> refs;    // folded paths of referenced projects
    std::vector<uint32_t> referenced; // project ids
    std::string type;                 // the value of Type=: Exe, OleDll, OleExe, Control
    // The names the project's files give it (add_globals()) and its modules
    // by name, each list by file name and declaration: one table, so that a
    // name is looked for once in both.
    struct Names {
        std::vector<Candidate> globals, modules;
    };
    std::unordered_map<uint64_t, Names> names;
};

} // namespace

struct Workspace::State {
    std::vector<FileEntry> files;
    std::unordered_map<std::string, FileId> by_name;
    std::unordered_map<std::string, FileId> by_path;                // folded paths of sources
    std::vector<std::pair<std::string, std::string>> project_files; // name, text
    std::vector<ProjectInfo> projects;                              // 0: the files no project names
    unsigned threads = 1;
    size_t rebound = 0;

    void index_file(FileId f);
    void build_projects();
    void add_globals(FileId f);
    void add_all_globals();
    void remove_globals(FileId f);
    void sort_globals(std::vector<Candidate> &v) const;
    void bind_all();
    void bind(FileId f);
    void restore_uses(FileId f);

    // Lookups.
    const Declaration &decl(FileId f, uint32_t d) const { return files[f].model->decls[d]; }
    uint32_t module_level(FileId f, std::string_view name, uint64_t h, Role role, bool any_access,
                          bool members_only) const;
    bool in_project(const ProjectInfo &p, std::string_view name, uint64_t h, bool types,
                    Candidate &out) const;
    Target type_lookup(FileId f, std::string_view name) const;
    Target resolve_type(FileId f, const Declaration &d) const;
    // What binding one file keeps between its uses (bind()).
    struct Scratch;
    Target plain(FileId f, const NameUse &u, std::string_view name, Scratch &scratch) const;
    Target plain_outer(FileId f, std::string_view name, uint64_t raw, uint64_t h, Role role) const;
    struct Container {
        enum Kind : uint8_t { module, block, builtin, external, unknown } kind = unknown;
        FileId file = kNone;
        uint32_t decl = kNone;
        bool any_access = false;
    };
    Container container_of(FileId f, const Target &t) const;
    Target member(FileId f, const Container &c, std::string_view name, Role role) const;
    Target handler(FileId f, const NameUse &u, std::string_view name, const Bindings &done) const;
    Target resolve(FileId f, uint32_t u, const Bindings &done, Scratch &scratch) const;
};

// What a plain name binds to past its procedure, which depends on the name
// and on whether it is written alone: the first use of a name in a file
// looks it up, the others find it here. A name is kept as written: the
// runtime's constants (vbYes) are known in their own case only.
struct Workspace::State::Scratch {
    struct Slot {
        uint64_t hash = 0;
        std::string_view name; // empty: a free slot
        bool write = false;
        Target target;
    };
    std::vector<Slot> slots; // a power of two of them, at most half in use
    size_t used = 0;

    Scratch() : slots(256) {}
    // The slot of the name, or the free slot where it goes.
    Slot &find(uint64_t h, std::string_view name, bool write) {
        const size_t mask = slots.size() - 1;
        for (size_t k = (h ^ (write ? 0x5bd1e995u : 0)) & mask;; k = (k + 1) & mask) {
            Slot &s = slots[k];
            if (s.name.empty() || (s.hash == h && s.write == write && s.name == name)) return s;
        }
    }
    void keep(Slot &at, uint64_t h, std::string_view name, bool write, const Target &t) {
        at = Slot{h, name, write, t};
        if (++used * 2 <= slots.size()) return;
        std::vector<Slot> old(slots.size() * 2);
        old.swap(slots);
        used = 0;
        for (const Slot &s : old)
            if (!s.name.empty()) {
                find(s.hash, s.name, s.write) = s;
                ++used;
            }
    }
};

// ---- Per file ------------------------------------------------------------------

namespace {

// What binding looks up in a file read into e.model: its module-level
// names, its signature and the names it uses.
void index_entry(FileEntry &e) {
    const FileModel &m = *e.model;
    e.names.clear();
    e.sig.clear();
    e.sig_decls.clear();
    std::vector<uint32_t> ordinal(m.decls.size(), kNone);
    for (uint32_t d = 1; d < m.decls.size(); ++d) {
        const Declaration &x = m.decls[d];
        const bool top = x.scope == kNone;
        const Kind sk = top ? Kind::module : m.decls[x.scope].kind;
        const bool member = !top && (sk == Kind::type || sk == Kind::enumeration ||
                                     sk == Kind::event || sk == Kind::declare);
        if (top || (sk == Kind::enumeration && m.decls[x.scope].scope == kNone))
            e.names.emplace_back(fold_hash(x.name), d);
        if (top || member) {
            ordinal[d] = static_cast<uint32_t>(e.sig.size());
            e.sig.push_back(SigEntry{fold_hash(x.name), fold_hash(x.type),
                                     fold_hash(x.type_library()), top ? kNone : ordinal[x.scope],
                                     x.kind, x.access,
                                     static_cast<uint16_t>(x.flags & ~kConditional)});
            e.sig_decls.push_back(d);
        }
    }
    std::stable_sort(e.names.begin(), e.names.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    // The names a file gives its project: the Public names of a standard
    // module, Public Types and Enums and the members of Public Enums of any
    // module, and the module's own name.
    e.module_hash = fold_hash(m.module_name());
    e.gives.clear();
    for (uint32_t d = 1; d < m.decls.size(); ++d) {
        const Declaration &x = m.decls[d];
        bool give = false;
        if (x.scope == kNone) {
            const bool visible = x.access == Access::public_ || x.access == Access::friend_;
            give = visible && x.kind != Kind::label && x.kind != Kind::cc_constant &&
                   x.kind != Kind::control &&
                   (m.module_kind == Kind::module || x.kind == Kind::type ||
                    x.kind == Kind::enumeration);
        } else if (x.kind == Kind::enumerator) {
            const Declaration &en = m.decls[x.scope];
            give = en.scope == kNone && en.access != Access::private_;
        }
        if (give) e.gives.emplace_back(fold_hash(x.name), d);
    }
    e.used = {};
    e.used_ready = false;
    e.names.shrink_to_fit();
    e.sig.shrink_to_fit();
    e.sig_decls.shrink_to_fit();
    e.gives.shrink_to_fit();
}

// The names the file uses (FileEntry::used), from its uses.
void note_used(FileEntry &e) {
    const FileModel &m = *e.model;
    e.used.clear();
    for (const NameUse &u : m.uses) {
        const std::string_view n = m.use_name(u);
        e.used.push_back(static_cast<uint32_t>(fold_hash(n)));
        if (u.flags & kHandlerName)
            for (size_t k = n.find('_'); k != std::string_view::npos; k = n.find('_', k + 1))
                e.used.push_back(static_cast<uint32_t>(fold_hash(n.substr(k + 1))));
    }
    sort_unique(e.used);
    // Kept for the life of the file: without the room they grew into (one
    // hash for each use before the duplicates went).
    e.used.shrink_to_fit();
    e.used_ready = true;
}

} // namespace

void Workspace::State::index_file(FileId f) { index_entry(files[f]); }

// ---- Projects ------------------------------------------------------------------

void Workspace::State::build_projects() {
    projects.clear();
    projects.emplace_back(); // the files of no project
    std::vector<std::pair<std::string, std::string>> sorted = project_files;
    std::sort(sorted.begin(), sorted.end());
    for (const auto &[name, text] : sorted) {
        if (has_ext(name, ".vbg")) continue;
        ProjectInfo p;
        p.file = name;
        const std::string dir = directory_of(name);
        ProjectParser parser(text, false);
        ProjectEntry entry;
        while (parser.next(entry))
            if (entry.kind == EntryKind::module && entry.control == std::string_view::npos)
                p.members.push_back(folded_path(dir + std::string(entry.path)));
        // Reference=*\A..\other.vbp: a project of the group.
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string_view l = std::string_view(text).substr(at, end - at);
            at = end + 1;
            if (l.size() > 5 && same_name(l.substr(0, 5), "Type=")) {
                l.remove_prefix(5);
                while (!l.empty() && (l.back() == '\r' || l.back() == ' '))
                    l.remove_suffix(1);
                p.type = l;
                continue;
            }
            if (l.size() > 13 && same_name(l.substr(0, 13), "Reference=*\\A")) {
                l.remove_prefix(13);
                while (!l.empty() && (l.back() == '\r' || l.back() == ' '))
                    l.remove_suffix(1);
                p.refs.push_back(folded_path(dir + std::string(l)));
            }
        }
        projects.push_back(std::move(p));
    }
    for (ProjectInfo &p : projects)
        for (const std::string &r : p.refs)
            for (uint32_t q = 1; q < projects.size(); ++q)
                if (folded_path(projects[q].file) == r) p.referenced.push_back(q);
    for (FileEntry &e : files)
        e.project = 0;
    // A file is in the first project, by the project file's name, that lists it.
    for (uint32_t q = static_cast<uint32_t>(projects.size()); q-- > 1;)
        for (const std::string &path : projects[q].members) {
            const auto it = by_path.find(path);
            if (it != by_path.end()) files[it->second].project = q;
        }
}

void Workspace::State::sort_globals(std::vector<Candidate> &v) const {
    std::sort(v.begin(), v.end(), [&](const Candidate &a, const Candidate &b) {
        const std::string &fa = files[a.file].model->name, &fb = files[b.file].model->name;
        return fa != fb ? fa < fb : a.decl < b.decl;
    });
}

// The names a file gives its project (FileEntry::gives), each list kept in
// order.
void Workspace::State::add_globals(FileId f) {
    const FileEntry &e = files[f];
    ProjectInfo &p = projects[e.project];
    auto &mods = p.names[e.module_hash].modules;
    mods.push_back(Candidate{f, 0});
    sort_globals(mods);
    for (const auto &[h, d] : e.gives) {
        auto &v = p.names[h].globals;
        v.push_back(Candidate{f, d});
        sort_globals(v);
    }
}

// The names every file gives its project, as add_globals() for each would
// give them: each project's names gathered and sorted at once, by hash and
// then by file name and declaration, the projects on threads.
void Workspace::State::add_all_globals() {
    std::vector<FileId> by_file_name;
    for (FileId f = 0; f < files.size(); ++f)
        if (files[f].alive) by_file_name.push_back(f);
    std::sort(by_file_name.begin(), by_file_name.end(),
              [&](FileId a, FileId b) { return files[a].model->name < files[b].model->name; });
    std::vector<uint32_t> rank(files.size(), 0);
    std::vector<std::vector<FileId>> members(projects.size());
    for (uint32_t k = 0; k < by_file_name.size(); ++k) {
        rank[by_file_name[k]] = k;
        members[files[by_file_name[k]].project].push_back(by_file_name[k]);
    }
    struct Given {
        uint64_t hash;
        uint32_t rank, decl;
        FileId file;
    };
    const auto table = [](std::vector<Given> &all, ProjectInfo &to, bool modules) {
        std::sort(all.begin(), all.end(), [](const Given &a, const Given &b) {
            return a.hash != b.hash   ? a.hash < b.hash
                   : a.rank != b.rank ? a.rank < b.rank
                                      : a.decl < b.decl;
        });
        size_t distinct = 0;
        for (size_t k = 0; k < all.size(); ++k)
            distinct += k == 0 || all[k].hash != all[k - 1].hash;
        to.names.reserve(to.names.size() + distinct);
        for (size_t k = 0; k < all.size();) {
            size_t end = k + 1;
            while (end < all.size() && all[end].hash == all[k].hash)
                ++end;
            ProjectInfo::Names &n = to.names[all[k].hash];
            std::vector<Candidate> &v = modules ? n.modules : n.globals;
            for (; k < end; ++k)
                v.push_back(Candidate{all[k].file, all[k].decl});
        }
    };
    const auto project = [&](size_t q) {
        std::vector<Given> mods, given;
        for (const FileId f : members[q]) {
            const FileEntry &e = files[f];
            mods.push_back(Given{e.module_hash, rank[f], 0, f});
            for (const auto &[h, d] : e.gives)
                given.push_back(Given{h, rank[f], d, f});
        }
        table(mods, projects[q], true);
        table(given, projects[q], false);
    };
    each_index(projects.size(), threads, [&](size_t q) { project(q); });
}

void Workspace::State::remove_globals(FileId f) {
    const FileEntry &e = files[f];
    const FileModel &m = *e.model;
    ProjectInfo &p = projects[e.project];
    auto drop = [&](uint64_t h, bool modules) {
        const auto it = p.names.find(h);
        if (it == p.names.end()) return;
        std::erase_if(modules ? it->second.modules : it->second.globals,
                      [&](const Candidate &c) { return c.file == f; });
        if (it->second.modules.empty() && it->second.globals.empty()) p.names.erase(it);
    };
    drop(fold_hash(m.module_name()), true);
    for (uint32_t d = 1; d < m.decls.size(); ++d)
        drop(fold_hash(m.decls[d].name), false);
}

// ---- Lookups -------------------------------------------------------------------

// The module-level declaration of the name: of a property, the Let or Set
// for a write and the Get otherwise.
uint32_t Workspace::State::module_level(FileId f, std::string_view name, uint64_t h, Role role,
                                        bool any_access, bool members_only) const {
    const FileEntry &e = files[f];
    auto it = std::lower_bound(e.names.begin(), e.names.end(), h,
                               [](const auto &a, uint64_t b) { return a.first < b; });
    uint32_t best = kNone;
    int best_rank = -1;
    for (; it != e.names.end() && it->first == h; ++it) {
        const Declaration &d = e.model->decls[it->second];
        if (!same_name(d.name, name)) continue;
        if (d.kind == Kind::label || d.kind == Kind::cc_constant) continue;
        if (members_only && d.scope != kNone) continue;
        if (!any_access && d.access == Access::private_) continue;
        int rank = 1;
        const bool setter = d.kind == Kind::proplet || d.kind == Kind::propset;
        if (role == Role::write ? setter : !setter) rank = 2;
        if (rank > best_rank) {
            best = it->second;
            best_rank = rank;
        }
    }
    return best;
}

// A Public name of the project (a type only, with `types`), else one of its
// modules by name.
bool Workspace::State::in_project(const ProjectInfo &p, std::string_view name, uint64_t h,
                                  bool types, Candidate &out) const {
    const auto it = p.names.find(h);
    if (it == p.names.end()) return false;
    for (const Candidate &c : it->second.globals) {
        const Declaration &d = decl(c.file, c.decl);
        if (!same_name(d.name, name)) continue;
        if (types && d.kind != Kind::type && d.kind != Kind::enumeration) continue;
        out = c;
        return true;
    }
    for (const Candidate &c : it->second.modules)
        if (same_name(files[c.file].model->module_name(), name)) {
            out = c;
            return true;
        }
    return false;
}

// A type by its name as file f sees it: its own Types and Enums, the
// project's, its modules and classes, the referenced projects', the runtime's.
Target Workspace::State::type_lookup(FileId f, std::string_view name) const {
    const uint64_t raw = builtin_hash(name), h = mixed_hash(raw);
    const uint32_t own = module_level(f, name, h, Role::type, true, true);
    if (own != kNone) {
        const Kind k = decl(f, own).kind;
        if (k == Kind::type || k == Kind::enumeration)
            return Target{Target::declaration, Role::type, f, own};
    }
    const ProjectInfo &p = projects[files[f].project];
    Candidate c{};
    if (in_project(p, name, h, true, c))
        return Target{Target::declaration, Role::type, c.file, c.decl};
    for (uint32_t q : p.referenced)
        if (in_project(projects[q], name, h, true, c))
            return Target{Target::declaration, Role::type, c.file, c.decl};
    if (builtin_kind(name, raw) & (kBuiltinType | kBuiltinObject | kBuiltinLibrary))
        return Target{Target::builtin, Role::type};
    return Target{Target::unresolved, Role::type};
}

// The type a declaration of file f is declared with.
Target Workspace::State::resolve_type(FileId f, const Declaration &d) const {
    if (d.type.empty()) return Target{Target::external};
    if (!d.type_library().empty()) {
        // Lib.Type: a library of the runtime's, or another's.
        if (builtin_kind(d.type_library()) & kBuiltinLibrary) return Target{Target::builtin};
        return Target{Target::external};
    }
    return type_lookup(f, d.type);
}

Workspace::State::Container Workspace::State::container_of(FileId f, const Target &t) const {
    Container c;
    if (t.kind == Target::builtin) {
        c.kind = Container::builtin;
        return c;
    }
    if (t.kind != Target::declaration) {
        c.kind = Container::external;
        return c;
    }
    const Declaration &d = decl(t.file, t.decl);
    if (t.decl == 0) {
        c = Container{Container::module, t.file, 0, t.file == f};
        return c;
    }
    if (d.kind == Kind::type || d.kind == Kind::enumeration) {
        c = Container{Container::block, t.file, t.decl, true};
        return c;
    }
    if (d.kind == Kind::sub || d.kind == Kind::proplet || d.kind == Kind::propset ||
        d.kind == Kind::label || d.kind == Kind::event) {
        c.kind = Container::external;
        return c;
    }
    const Target type = resolve_type(t.file, d);
    if (type.kind == Target::declaration) {
        const Declaration &td = decl(type.file, type.decl);
        if (d.kind == Kind::control && !(type.decl == 0 && td.kind == Kind::usercontrol)) {
            c.kind = Container::external;
            return c;
        }
        if (type.decl == 0) return Container{Container::module, type.file, 0, type.file == f};
        return Container{Container::block, type.file, type.decl, true};
    }
    // A member of an object of the runtime's type, or of no known type.
    c.kind = Container::external;
    return c;
}

Target Workspace::State::member(FileId f, const Container &c, std::string_view name,
                                Role role) const {
    switch (c.kind) {
    case Container::builtin:
        return Target{Target::builtin, role};
    case Container::external:
    case Container::unknown:
        return Target{Target::external, role};
    case Container::block: {
        const FileModel &m = *files[c.file].model;
        for (uint32_t d = c.decl + 1; d < m.decls.size() && m.decls[d].scope == c.decl; ++d)
            if (same_name(m.decls[d].name, name))
                return Target{Target::declaration, role, c.file, d};
        return Target{Target::unresolved, role};
    }
    case Container::module: {
        const uint32_t d =
            module_level(c.file, name, fold_hash(name), role, c.any_access || c.file == f, true);
        if (d != kNone) {
            const Kind k = decl(c.file, d).kind;
            if (k != Kind::enumerator) return Target{Target::declaration, role, c.file, d};
        }
        // Form.Show, UserControl.Refresh: the runtime's members of its class.
        return Target{form_like(files[c.file].model->module_kind) ? Target::external
                                                                  : Target::unresolved,
                      role};
    }
    }
    return Target{Target::unresolved, role};
}

Target Workspace::State::plain(FileId f, const NameUse &u, std::string_view name,
                               Scratch &scratch) const {
    const FileModel &m = *files[f].model;
    if (u.procedure != kNone) {
        for (uint32_t d = u.procedure + 1; d < m.decls.size() && m.decls[d].scope == u.procedure;
             ++d)
            if (m.decls[d].name.size() == name.size() && m.decls[d].kind != Kind::label &&
                same_name(m.decls[d].name, name))
                return Target{Target::declaration, u.role, f, d};
        // F = 42 inside Function F: the function's return.
        const Declaration &p = m.decls[u.procedure];
        if ((p.kind == Kind::function || p.kind == Kind::propget) && same_name(p.name, name))
            return Target{Target::declaration, u.role == Role::write ? Role::return_ : u.role, f,
                          u.procedure};
    }
    const uint64_t raw = builtin_hash(name), h = mixed_hash(raw);
    // Past the procedure only a write tells one use of a name from another
    // (the Let or Set of a property).
    if (name.empty()) return plain_outer(f, name, raw, h, u.role);
    const bool write = u.role == Role::write;
    Scratch::Slot &slot = scratch.find(h, name, write);
    if (slot.name.empty()) scratch.keep(slot, h, name, write, plain_outer(f, name, raw, h, u.role));
    Target t = scratch.find(h, name, write).target;
    t.role = u.role;
    return t;
}

// A plain name as file f sees it outside its procedures.
Target Workspace::State::plain_outer(FileId f, std::string_view name, uint64_t raw, uint64_t h,
                                     Role role) const {
    const uint32_t own = module_level(f, name, h, role, true, false);
    if (own != kNone) return Target{Target::declaration, role, f, own};
    const ProjectInfo &p = projects[files[f].project];
    Candidate c{};
    if (in_project(p, name, h, false, c)) return Target{Target::declaration, role, c.file, c.decl};
    for (uint32_t q : p.referenced)
        if (in_project(projects[q], name, h, false, c))
            return Target{Target::declaration, role, c.file, c.decl};
    const uint8_t b = builtin_kind(name, raw);
    if ((b & (kBuiltinName | kBuiltinObject | kBuiltinType | kBuiltinLibrary)) ||
        ((b & kBuiltinMember) && form_like(files[f].model->module_kind)))
        return Target{Target::builtin, role};
    return Target{Target::unresolved, role};
}

// Text1_Change, Form_Load, Class_Initialize, m_x_Evt for WithEvents m_x,
// IFoo_Bar under Implements IFoo; none for any other procedure.
Target Workspace::State::handler(FileId f, const NameUse &u, std::string_view name,
                                 const Bindings &) const {
    (void)u;
    const FileModel &m = *files[f].model;
    for (size_t k = name.find('_'); k != std::string_view::npos; k = name.find('_', k + 1)) {
        const std::string_view object = name.substr(0, k), event = name.substr(k + 1);
        if (event.empty()) continue;
        const Kind mk = m.module_kind;
        if ((mk == Kind::form && (same_name(object, "Form") || same_name(object, "MDIForm"))) ||
            (mk == Kind::usercontrol && same_name(object, "UserControl")) ||
            (mk == Kind::class_module && same_name(object, "Class")) ||
            (mk == Kind::propertypage && same_name(object, "PropertyPage")) ||
            (mk == Kind::userdocument && same_name(object, "UserDocument")))
            return Target{Target::declaration, Role::handler, f, 0};
        for (uint32_t j : m.implements) {
            if (!same_name(m.use_name(m.uses[j]), object)) continue;
            const Target iface = type_lookup(f, object);
            if (iface.kind != Target::declaration || iface.decl != 0)
                return Target{Target::external, Role::implements};
            const uint32_t d =
                module_level(iface.file, event, fold_hash(event), Role::read, false, true);
            if (d != kNone) return Target{Target::declaration, Role::implements, iface.file, d};
            // The Let or Set of a property: IFoo_Value for Property Let Value.
            return Target{Target::unresolved, Role::implements};
        }
        const uint32_t d = module_level(f, object, fold_hash(object), Role::read, true, true);
        if (d == kNone) continue;
        const Declaration &x = m.decls[d];
        if (x.kind == Kind::control) return Target{Target::declaration, Role::handler, f, d};
        if (x.kind == Kind::variable && (x.flags & kWithEvents)) {
            const Target type = resolve_type(f, x);
            if (type.kind == Target::declaration && type.decl == 0) {
                const uint32_t ev =
                    module_level(type.file, event, fold_hash(event), Role::read, false, true);
                if (ev != kNone && decl(type.file, ev).kind == Kind::event)
                    return Target{Target::declaration, Role::handler, type.file, ev};
            }
            return Target{Target::declaration, Role::handler, f, d};
        }
    }
    return Target{Target::none, Role::read};
}

Target Workspace::State::resolve(FileId f, uint32_t ui, const Bindings &done,
                                 Scratch &scratch) const {
    const FileModel &m = *files[f].model;
    const NameUse &u = m.uses[ui];
    const std::string_view name = m.use_name(u);
    if (u.flags & kHandlerName) return handler(f, u, name, done);
    if (u.flags & kCc) {
        for (uint32_t d = 1; d < m.decls.size(); ++d)
            if (m.decls[d].kind == Kind::cc_constant && same_name(m.decls[d].name, name))
                return Target{Target::declaration, Role::read, f, d};
        return Target{builtin_kind(name) & kBuiltinCompile ? Target::builtin : Target::unresolved,
                      Role::read};
    }
    if (u.flags & kLabel) {
        for (uint32_t d = 1; d < m.decls.size(); ++d) {
            const Declaration &x = m.decls[d];
            if (x.kind == Kind::label && x.scope == u.procedure && same_name(x.name, name))
                return Target{Target::declaration, Role::read, f, d};
        }
        return Target{Target::unresolved, Role::read};
    }
    if (u.flags & kRaise) {
        const uint32_t d = module_level(f, name, fold_hash(name), Role::read, true, true);
        if (d != kNone && m.decls[d].kind == Kind::event)
            return Target{Target::declaration, Role::call, f, d};
        return Target{Target::unresolved, Role::call};
    }
    Target t;
    if (u.flags & kMember) {
        Container c;
        if (u.flags & kUnknownQualifier)
            c.kind = Container::external;
        else if (u.flags & kMe)
            c = Container{Container::module, f, 0, true};
        else if (u.qualifier != kNone && u.qualifier < ui)
            c = container_of(f, done[u.qualifier]);
        else
            c.kind = Container::external;
        t = member(f, c, name, u.role);
    } else if (u.role == Role::type) {
        t = type_lookup(f, name);
        // ADODB in As ADODB.Recordset: a library the workspace does not hold.
        if (t.kind == Target::unresolved && ui + 1 < m.uses.size() &&
            m.uses[ui + 1].qualifier == ui)
            t.kind = Target::external;
    } else {
        t = plain(f, u, name, scratch);
    }
    if (t.kind == Target::declaration && (t.role == Role::read || t.role == Role::call)) {
        const Kind k = decl(t.file, t.decl).kind;
        if (k == Kind::sub || k == Kind::function || k == Kind::declare || k == Kind::event)
            t.role = Role::call;
        else if (t.role == Role::call && k != Kind::propget && k != Kind::proplet &&
                 k != Kind::propset && !procedure_kind(k) && t.decl != 0)
            t.role = Role::call; // a call through a variable: Obj.Method, kept a call
    }
    return t;
}

// A file whose uses were released is read again (the same text gives the
// same declarations) before any change; on one thread, as binding the others
// may look into its declarations.
void Workspace::State::restore_uses(FileId f) {
    FileEntry &e = files[f];
    if (!e.uses_released) return;
    std::vector<Error> again; // reported when the file was loaded
    read_model(*e.model, again);
    e.uses_released = false;
}

void Workspace::State::bind(FileId f) {
    FileEntry &e = files[f];
    const size_t n = e.model->uses.size();
    e.bind_released = false;
    e.bind.assign(n, Target{});
    Scratch scratch;
    for (uint32_t u = 0; u < n; ++u)
        e.bind.set(u, resolve(f, u, e.bind, scratch));
}

void Workspace::State::bind_all() {
    for (FileId f = 0; f < files.size(); ++f)
        if (files[f].alive) restore_uses(f);
    build_projects();
    add_all_globals();
    each_index(files.size(), std::min<unsigned>(threads, files.size() / 8 + 1), [&](size_t f) {
        if (files[f].alive) bind(static_cast<FileId>(f));
    });
    rebound = 0;
    for (const FileEntry &e : files)
        rebound += e.alive;
}

// ---- The workspace ---------------------------------------------------------------

Workspace::Workspace() : state_(std::make_unique<State>()) {}
Workspace::~Workspace() = default;

struct Workspace::Prepared::Data {
    std::string name;
    std::string text; // of a project or group
    std::string path; // folded_path() of a source's name
    bool project = false;
    FileEntry entry; // of a source
    std::vector<Error> errors;
};

Workspace::Prepared::Prepared() = default;
Workspace::Prepared::~Prepared() = default;
Workspace::Prepared::Prepared(Prepared &&) noexcept = default;
Workspace::Prepared &Workspace::Prepared::operator=(Prepared &&) noexcept = default;
bool Workspace::Prepared::empty() const { return !data_; }

Workspace::Prepared Workspace::prepare(std::string name, std::string text) {
    Prepared out;
    out.data_ = std::make_unique<Prepared::Data>();
    Prepared::Data &d = *out.data_;
    if (has_ext(name, ".vbp") || has_ext(name, ".vbg")) {
        d.project = true;
        d.name = std::move(name);
        d.text = std::move(text);
        return out;
    }
    d.path = folded_path(name);
    FileEntry &e = d.entry;
    e.model = std::make_unique<FileModel>();
    e.model->name = std::move(name);
    e.model->text = std::move(text);
    e.alive = true;
    read_model(*e.model, d.errors);
    index_entry(e);
    return out;
}

std::vector<Error> Workspace::load(std::vector<std::pair<std::string, std::string>> input,
                                   unsigned threads) {
    threads = std::max(1u, threads);
    std::vector<Prepared> prepared(input.size());
    each_index(input.size(), std::min<unsigned>(threads, input.size() / 4 + 1), [&](size_t k) {
        prepared[k] = prepare(std::move(input[k].first), std::move(input[k].second));
    });
    return load_prepared(std::move(prepared), threads);
}

std::vector<Error> Workspace::load_prepared(std::vector<Prepared> input, unsigned threads) {
    State &s = *state_;
    s.threads = std::max(1u, threads);
    std::vector<Error> errors;
    std::vector<Prepared::Data *> read;
    for (Prepared &item : input) {
        if (!item.data_) continue;
        Prepared::Data &d = *item.data_;
        if (d.project) {
            bool replaced = false;
            for (auto &p : s.project_files)
                if (p.first == d.name) {
                    p.second = std::move(d.text);
                    replaced = true;
                }
            if (!replaced) s.project_files.emplace_back(std::move(d.name), std::move(d.text));
            continue;
        }
        const std::string &name = d.entry.model->name;
        FileId id;
        const auto it = s.by_name.find(name);
        if (it != s.by_name.end()) {
            id = it->second;
        } else {
            if (s.files.size() >= Bindings::kFiles) {
                errors.push_back(Error{name, 0, "too many files in the workspace; not read"});
                continue;
            }
            id = static_cast<FileId>(s.files.size());
            s.files.emplace_back();
            s.by_name.emplace(name, id);
            s.by_path.emplace(std::move(d.path), id);
        }
        s.files[id] = std::move(d.entry);
        read.push_back(&d);
    }
    for (Prepared::Data *d : read)
        for (Error &e : d->errors)
            errors.push_back(std::move(e));
    s.bind_all();
    return errors;
}

std::vector<Error> Workspace::set_file(std::string name, std::string text) {
    State &s = *state_;
    bool rebind = false; // some file's bindings were released: every file is bound again
    for (FileId g = 0; g < s.files.size(); ++g) {
        if (!s.files[g].alive) continue;
        s.restore_uses(g);
        rebind = rebind || s.files[g].bind_released;
    }
    const auto it = s.by_name.find(name);
    if (has_ext(name, ".vbp") || has_ext(name, ".vbg") || it == s.by_name.end() ||
        !s.files[it->second].alive) {
        std::vector<std::pair<std::string, std::string>> one;
        one.emplace_back(std::move(name), std::move(text));
        return load(std::move(one), s.threads);
    }
    const FileId f = it->second;
    FileEntry &e = s.files[f];
    std::vector<Error> errors;
    auto model = std::make_unique<FileModel>();
    model->name = std::move(name);
    model->text = std::move(text);
    read_model(*model, errors);
    const std::string old_module(e.model->module_name());
    const Kind old_kind = e.model->module_kind;
    std::vector<SigEntry> old_sig = std::move(e.sig);
    std::vector<uint32_t> old_decls = std::move(e.sig_decls);
    s.remove_globals(f);
    std::unique_ptr<FileModel> old_model = std::move(e.model);
    e.model = std::move(model);
    e.uses_released = false;
    s.index_file(f);
    const bool type_change =
        old_module != e.model->module_name() || old_kind != e.model->module_kind;
    // The names whose declarations changed, and whether one is a type.
    std::vector<uint64_t> changed;
    bool types = type_change;
    if (!types && old_sig != e.sig) {
        auto by_name = [](const std::vector<SigEntry> &v) {
            std::vector<std::pair<uint64_t, size_t>> out;
            for (size_t k = 0; k < v.size(); ++k)
                out.emplace_back(v[k].name, k);
            std::stable_sort(out.begin(), out.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
            return out;
        };
        const auto a = by_name(old_sig), b = by_name(e.sig);
        size_t i = 0, j = 0;
        auto mark = [&](const SigEntry &x) {
            changed.push_back(x.name);
            if (x.kind == Kind::type || x.kind == Kind::enumeration || x.kind == Kind::event ||
                (x.flags & kWithEvents))
                types = true;
        };
        while (i < a.size() || j < b.size()) {
            const uint64_t h = i < a.size() && (j >= b.size() || a[i].first <= b[j].first)
                                   ? a[i].first
                                   : b[j].first;
            size_t i2 = i, j2 = j;
            while (i2 < a.size() && a[i2].first == h)
                ++i2;
            while (j2 < b.size() && b[j2].first == h)
                ++j2;
            bool same = i2 - i == j2 - j;
            for (size_t k = 0; same && k < i2 - i; ++k) {
                SigEntry x = old_sig[a[i + k].second], y = e.sig[b[j + k].second];
                // Members are compared by their own fields; a block's place
                // among the others does not matter here.
                x.scope = x.scope == kNone ? kNone : 0;
                y.scope = y.scope == kNone ? kNone : 0;
                same = x == y;
            }
            if (!same) {
                for (size_t k = i; k < i2; ++k)
                    mark(old_sig[a[k].second]);
                for (size_t k = j; k < j2; ++k)
                    mark(e.sig[b[k].second]);
            }
            i = i2;
            j = j2;
        }
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    }
    if (types) {
        s.rebound = 0;
        s.projects.clear();
        for (FileEntry &x : s.files)
            x.bind.clear();
        s.bind_all();
        return errors;
    }
    s.add_globals(f);
    // Bindings of the other files into this one, moved to the declarations'
    // new places: the n-th declaration of a name stays the n-th.
    std::vector<uint32_t> remap(old_model->decls.size(), kNone);
    remap[0] = 0;
    {
        std::unordered_map<uint64_t, std::vector<uint32_t>> fresh;
        for (size_t k = 0; k < e.sig.size(); ++k)
            fresh[e.sig[k].name].push_back(e.sig_decls[k]);
        std::unordered_map<uint64_t, size_t> seen;
        for (size_t k = 0; k < old_sig.size(); ++k) {
            const auto fit = fresh.find(old_sig[k].name);
            const size_t n = seen[old_sig[k].name]++;
            if (fit != fresh.end() && n < fit->second.size()) remap[old_decls[k]] = fit->second[n];
        }
    }
    s.rebound = 1;
    s.bind(f);
    if (!changed.empty()) {
        // The names the other files use, for those not noted yet, on threads.
        each_index(s.files.size(), std::min<unsigned>(s.threads, s.files.size() / 8 + 1),
                   [&](size_t g) {
                       if (s.files[g].alive && g != f && !s.files[g].used_ready)
                           note_used(s.files[g]);
                   });
    }
    for (FileId g = 0; g < s.files.size(); ++g) {
        FileEntry &x = s.files[g];
        if (!x.alive || g == f) continue;
        bool again = false;
        for (uint64_t h : changed)
            if (std::binary_search(x.used.begin(), x.used.end(), static_cast<uint32_t>(h))) {
                again = true;
                break;
            }
        if (again) {
            s.bind(g);
            ++s.rebound;
            continue;
        }
        x.bind.update_bound_to(f, [&](Target &t) {
            t.decl = t.decl < remap.size() ? remap[t.decl] : kNone;
            if (t.decl == kNone) t = Target{Target::unresolved, t.role};
        });
    }
    if (rebind) s.bind_all();
    return errors;
}

bool Workspace::remove_file(std::string_view name) {
    State &s = *state_;
    if (has_ext(name, ".vbp") || has_ext(name, ".vbg")) {
        const size_t before = s.project_files.size();
        std::erase_if(s.project_files, [&](const auto &p) { return p.first == name; });
        if (before == s.project_files.size()) return false;
    } else {
        const auto it = s.by_name.find(std::string(name));
        if (it == s.by_name.end() || !s.files[it->second].alive) return false;
        FileEntry &e = s.files[it->second];
        e.alive = false;
        e.bind.clear();
        e.model.reset();
        s.by_path.erase(folded_path(name));
        s.by_name.erase(it);
    }
    s.bind_all();
    return true;
}

void Workspace::release_uses(FileId f) {
    FileEntry &e = state_->files[f];
    std::vector<NameUse>().swap(e.model->uses);
    e.uses_released = true;
}

void Workspace::release_bindings(FileId f) {
    FileEntry &e = state_->files[f];
    e.bind = Bindings();
    e.bind_released = true;
}

FileId Workspace::file_limit() const { return static_cast<FileId>(state_->files.size()); }
bool Workspace::has_file(FileId f) const {
    return f < state_->files.size() && state_->files[f].alive;
}
const FileModel &Workspace::model(FileId f) const { return *state_->files[f].model; }
std::optional<FileId> Workspace::find_file(std::string_view name) const {
    const auto it = state_->by_name.find(std::string(name));
    if (it == state_->by_name.end() || !state_->files[it->second].alive) return std::nullopt;
    return it->second;
}
const Bindings &Workspace::bindings(FileId f) const { return state_->files[f].bind; }
Target Workspace::binding(FileId f, uint32_t use) const { return state_->files[f].bind[use]; }
size_t Workspace::last_rebound() const { return state_->rebound; }

std::string_view Workspace::project_type(FileId f) const {
    if (!has_file(f)) return {};
    return state_->projects[state_->files[f].project].type;
}

std::optional<Workspace::Hit> Workspace::at(FileId f, uint64_t line, uint64_t column) const {
    if (!has_file(f)) return std::nullopt;
    const FileModel &m = model(f);
    if (line == 0 || column == 0 || line > m.line_start.size()) return std::nullopt;
    const uint64_t offset = m.line_start[line - 1] + column - 1;
    const char *base = m.text.data();
    for (uint32_t d = 0; d < m.decls.size(); ++d) {
        const Declaration &x = m.decls[d];
        if (x.name.data() < base || x.name.data() > base + m.text.size()) continue;
        const uint64_t at = static_cast<uint64_t>(x.name.data() - base);
        if (offset >= at && offset < at + x.name.size() + (x.suffix ? 1 : 0)) return Hit{true, d};
    }
    const std::optional<uint32_t> u = use_at(f, line, column);
    if (u) return Hit{false, *u};
    return std::nullopt;
}

std::optional<uint32_t> Workspace::use_at(FileId f, uint64_t line, uint64_t column) const {
    if (!has_file(f)) return std::nullopt;
    const FileModel &m = model(f);
    if (line == 0 || column == 0 || line > m.line_start.size()) return std::nullopt;
    const uint64_t offset = m.line_start[line - 1] + column - 1;
    auto it = std::upper_bound(m.uses.begin(), m.uses.end(), offset,
                               [](uint64_t o, const NameUse &u) { return o < u.offset; });
    if (it == m.uses.begin()) return std::nullopt;
    --it;
    // The name, or the type suffix just after it.
    if (offset < uint64_t{it->offset} + it->length ||
        (offset == uint64_t{it->offset} + it->length && offset < m.text.size() &&
         SuffixSet[static_cast<uint8_t>(m.text[offset])]))
        return static_cast<uint32_t>(it - m.uses.begin());
    return std::nullopt;
}

std::optional<Target> Workspace::target_at(FileId f, uint64_t line, uint64_t column) const {
    const std::optional<Hit> hit = at(f, line, column);
    if (!hit) return std::nullopt;
    if (hit->declaration) return Target{Target::declaration, Role::read, f, hit->index};
    const Target t = binding(f, hit->index);
    if (t.kind == Target::none) return std::nullopt;
    return t;
}

} // namespace tarnock::vb

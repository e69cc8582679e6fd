// tarnock xref over the workspace: each name's declarations, each followed by
// the uses bound to it, then the uses that bind to no declaration of the
// workspace (builtin, external, unresolved) under their own name.
#include "xref/bound.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tarnock/bytes.hpp"
#include "tarnock/vb/keywords.hpp"
#include "tarnock/vb/reader.hpp"
#include "tarnock/vb/workspace.hpp"
#include "xref/parallel.hpp"

namespace tarnock::cli::xref {
namespace {

using vb::FileId;
using vb::kNone;

bool folded_less(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const uint8_t p = ascii_upper(static_cast<uint8_t>(a[i]));
        const uint8_t q = ascii_upper(static_cast<uint8_t>(b[i]));
        if (p != q) return p < q;
    }
    return a.size() < b.size();
}

// A keyword's place (--keywords): keywords name nothing and bind to nothing.
struct Keyword {
    FileId file;
    uint32_t line, column;
    std::string spelling;
};

// What is listed: the declarations (each with the uses bound to it) and the
// unbound uses, grouped by name. Every list is in file-name order, then in
// the order of the file.
struct Listing {
    struct Ref {
        FileId file;
        uint32_t index; // a declaration, use or keyword
    };
    // A use with what its line needs, found while its file is at hand: its
    // place, and its binding's kind and role beside the file id (which the
    // workspace keeps below 2^26).
    struct Use {
        uint32_t packed, index, line, column;
        Use() = default;
        Use(FileId file, uint32_t use, const vb::Target &t, const vb::Place &p)
            : packed(file | uint32_t{t.kind} << 26 | uint32_t{static_cast<uint8_t>(t.role)} << 29),
              index(use), line(static_cast<uint32_t>(p.line)),
              column(static_cast<uint32_t>(p.column)) {}
        FileId file() const { return packed & vb::Bindings::kFiles; }
        vb::Target::Kind kind() const { return static_cast<vb::Target::Kind>(packed >> 26 & 7); }
        vb::Role role() const { return static_cast<vb::Role>(packed >> 29 & 7); }
    };
    struct Group {
        std::string_view spelling;
        std::vector<Ref> decls;         // global declaration numbers in `decl_uses`
        std::vector<uint32_t> decl_ids; // the same, as indices of `decl_uses_at`
        // The uses bound to no declaration: runs of `unbound_uses`.
        struct Run {
            uint32_t file, begin, end; // unbound_uses[file][begin .. end]
        };
        std::vector<Run> unbound;
        std::vector<uint32_t> keywords; // indices of `keywords`
        size_t uses = 0;
    };
    std::vector<Group> groups;
    std::vector<uint32_t> sorted; // group numbers in the order written
    // The uses bound to each global declaration: decl_uses[decl_uses_at[d]
    // .. decl_uses_at[d + 1]].
    std::vector<uint32_t> decl_uses_at;
    std::vector<Use> decl_uses;
    // The unbound uses of each file (in the files' order), by name.
    std::vector<std::vector<Use>> unbound_uses;
    std::vector<Keyword> keywords;
};

// Runs fn(i) for i from 0 to n - 1 on `threads` threads, the calling thread
// one of them, each taking the next i as it is free.
template <typename F> void on_threads(size_t n, unsigned threads, F &&fn) {
    std::atomic<size_t> next{0};
    const auto work = [&] {
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;)
            fn(i);
    };
    std::vector<std::thread> workers;
    for (unsigned t = 1; t < threads; ++t)
        workers.emplace_back(work);
    work();
    for (std::thread &w : workers)
        w.join();
}

uint32_t fold_hash(std::string_view s) {
    uint32_t h = 2166136261u;
    for (const char c : s)
        h = (h ^ ascii_upper(static_cast<uint8_t>(c))) * 16777619u;
    return h ^ h >> 15;
}

// A name to group: a declaration or an unbound use of a file, with the hash
// of its folded name.
struct Named {
    uint32_t index; // the declaration or use
    uint32_t hash;
};
struct NameKey {
    std::string_view name;
    uint32_t hash;
    bool operator==(const NameKey &o) const {
        return hash == o.hash && vb::same_name(name, o.name);
    }
};
struct NameKeyHash {
    size_t operator()(const NameKey &k) const { return k.hash; }
};
using GroupMap = std::unordered_map<NameKey, uint32_t, NameKeyHash>;

// The groups are made in shards by the hash of the name, each shard on any
// free thread: a shard's names are grouped over the files in their order,
// so that every list keeps the order of the files.
constexpr uint32_t kShards = 64;
uint32_t shard_of(uint32_t hash) { return hash >> 26; }

// A name of a file's unbound uses: the first use of it, and where the
// file's uses of it are in FileNames::uses.
struct Unbound {
    uint32_t first, hash, begin, end;
};

// What grouping needs of one file: its declarations, and the names of its
// unbound uses once each, each list ordered by shard (stably) with where each
// shard begins; the unbound uses by name, each name's in the order of the
// file; and the bound uses, as global declaration number and use.
struct FileNames {
    std::vector<Named> decls;
    std::vector<Unbound> unbound;
    uint32_t decls_at[kShards + 1], unbound_at[kShards + 1];
    std::vector<Listing::Use> uses;
    std::vector<std::pair<uint32_t, Listing::Use>> bound;
};

template <typename T> void by_shard(std::vector<T> &items, uint32_t (&at)[kShards + 1]) {
    std::fill(std::begin(at), std::end(at), 0);
    for (const T &n : items)
        ++at[shard_of(n.hash) + 1];
    for (uint32_t k = 0; k < kShards; ++k)
        at[k + 1] += at[k];
    std::vector<T> sorted(items.size());
    uint32_t next[kShards];
    std::copy(at, at + kShards, next);
    for (const T &n : items)
        sorted[next[shard_of(n.hash)]++] = n;
    items = std::move(sorted);
}

// Fills a file's FileNames.
void names_of(FileId f, const vb::FileModel &m, const vb::Bindings &b,
              const std::vector<uint32_t> &first_decl, FileNames &n) {
    n.decls.reserve(m.decls.size());
    for (uint32_t d = 0; d < m.decls.size(); ++d)
        n.decls.push_back({d, fold_hash(m.decls[d].name)});
    by_shard(n.decls, n.decls_at);
    GroupMap local;                                  // name to its number in n.unbound
    std::vector<std::pair<uint32_t, uint32_t>> uses; // each use and its name's number
    for (uint32_t u = 0; u < b.size(); ++u) {
        const vb::Target t = b[u];
        if (t.kind == vb::Target::declaration) {
            n.bound.emplace_back(first_decl[t.file] + t.decl,
                                 Listing::Use(f, u, t, m.place(m.uses[u].offset)));
        } else if (t.kind != vb::Target::none) {
            const std::string_view name = m.use_name(m.uses[u]);
            const uint32_t hash = fold_hash(name);
            const auto [it, added] =
                local.try_emplace(NameKey{name, hash}, static_cast<uint32_t>(n.unbound.size()));
            if (added) n.unbound.push_back({u, hash, 0, 0});
            ++n.unbound[it->second].end;
            uses.emplace_back(u, it->second);
        }
    }
    uint32_t at = 0;
    for (Unbound &x : n.unbound) {
        x.begin = at;
        at += x.end;
        x.end = x.begin;
    }
    n.uses.resize(uses.size());
    for (const auto &[u, name] : uses)
        n.uses[n.unbound[name].end++] = Listing::Use(f, u, b[u], m.place(m.uses[u].offset));
    by_shard(n.unbound, n.unbound_at);
}

class Builder {
  public:
    Builder(const vb::Workspace &ws, Listing &l) : ws_(ws), l_(l) {}

    void build(std::vector<Keyword> keywords, bool defs, unsigned threads) {
        std::vector<FileId> files;
        for (FileId f = 0; f < ws_.file_limit(); ++f)
            if (ws_.has_file(f)) files.push_back(f);
        std::stable_sort(files.begin(), files.end(),
                         [&](FileId a, FileId b) { return ws_.model(a).name < ws_.model(b).name; });
        // Global declaration numbers, in the files' order.
        first_decl_.assign(ws_.file_limit(), 0);
        uint32_t total = 0;
        for (const FileId f : files) {
            first_decl_[f] = total;
            total += static_cast<uint32_t>(ws_.model(f).decls.size());
        }
        // Each file's names hashed and put in shard order, on the threads.
        std::vector<FileNames> names(files.size());
        on_threads(files.size(),
                   std::min<unsigned>(threads, std::max<size_t>(files.size() / 16, 1)),
                   [&](size_t k) {
                       names_of(files[k], ws_.model(files[k]), ws_.bindings(files[k]), first_decl_,
                                names[k]);
                   });
        // The groups of each shard, then all in one list, shard after shard.
        std::vector<uint32_t> group_of(total, kNone);
        std::vector<std::vector<Listing::Group>> shard_groups(kShards);
        maps_.assign(kShards, {});
        on_threads(kShards, std::min<unsigned>(threads, kShards), [&](size_t s) {
            std::vector<Listing::Group> &groups = shard_groups[s];
            GroupMap &map = maps_[s];
            const auto group = [&](std::string_view name, uint32_t hash) {
                const auto [it, added] =
                    map.try_emplace(NameKey{name, hash}, static_cast<uint32_t>(groups.size()));
                if (added) groups.emplace_back();
                return it->second;
            };
            for (size_t k = 0; k < files.size(); ++k) {
                const FileId f = files[k];
                const vb::FileModel &m = ws_.model(f);
                const FileNames &n = names[k];
                for (uint32_t i = n.decls_at[s]; i < n.decls_at[s + 1]; ++i) {
                    const uint32_t d = n.decls[i].index;
                    const uint32_t g = group(m.decls[d].name, n.decls[i].hash);
                    group_of[first_decl_[f] + d] = g; // this shard's number, for now
                    groups[g].decls.push_back({f, d});
                    groups[g].decl_ids.push_back(first_decl_[f] + d);
                }
                for (uint32_t i = n.unbound_at[s]; i < n.unbound_at[s + 1]; ++i) {
                    const Unbound &x = n.unbound[i];
                    Listing::Group &g = groups[group(m.use_name(m.uses[x.first]), x.hash)];
                    g.unbound.push_back({static_cast<uint32_t>(k), x.begin, x.end});
                    g.uses += x.end - x.begin;
                }
            }
        });
        std::vector<uint32_t> base(kShards + 1, 0);
        for (uint32_t s = 0; s < kShards; ++s)
            base[s + 1] = base[s] + static_cast<uint32_t>(shard_groups[s].size());
        on_threads(kShards, std::min<unsigned>(threads, kShards), [&](size_t s) {
            for (size_t k = 0; k < files.size(); ++k) {
                const FileNames &n = names[k];
                for (uint32_t i = n.decls_at[s]; i < n.decls_at[s + 1]; ++i)
                    group_of[first_decl_[files[k]] + n.decls[i].index] += base[s];
            }
            for (auto &entry : maps_[s])
                entry.second += base[s];
        });
        l_.unbound_uses.resize(files.size());
        for (size_t k = 0; k < files.size(); ++k)
            l_.unbound_uses[k] = std::move(names[k].uses);
        l_.groups.reserve(base[kShards]);
        for (std::vector<Listing::Group> &groups : shard_groups)
            for (Listing::Group &g : groups)
                l_.groups.push_back(std::move(g));
        shard_groups = {};
        // The bound uses by declaration, counted, then placed (a counting
        // sort, stable: file order, then the order of the file).
        l_.decl_uses_at.assign(size_t{total} + 1, 0);
        for (const FileNames &n : names)
            for (const auto &[d, u] : n.bound)
                ++l_.decl_uses_at[d + 1];
        for (size_t d = 0; d < total; ++d)
            l_.decl_uses_at[d + 1] += l_.decl_uses_at[d];
        std::vector<uint32_t> next(l_.decl_uses_at.begin(), l_.decl_uses_at.end() - 1);
        l_.decl_uses.resize(l_.decl_uses_at.back());
        for (size_t k = 0; k < files.size(); ++k) {
            for (const auto &[d, u] : names[k].bound)
                l_.decl_uses[next[d]++] = u;
            names[k].bound = {};
        }
        names = {};
        for (uint32_t d = 0; d < total; ++d)
            l_.groups[group_of[d]].uses += l_.decl_uses_at[d + 1] - l_.decl_uses_at[d];
        l_.keywords = std::move(keywords);
        for (uint32_t k = 0; k < l_.keywords.size(); ++k) {
            Listing::Group &g = l_.groups[group(l_.keywords[k].spelling)];
            g.keywords.push_back(k);
            ++g.uses;
        }
        for (uint32_t g = 0; g < l_.groups.size(); ++g) {
            Listing::Group &group = l_.groups[g];
            if (defs && group.decls.empty()) continue;
            // The spelling of the first declaration, else of the first use.
            if (!group.decls.empty()) {
                group.spelling = ws_.model(group.decls[0].file).decls[group.decls[0].index].name;
            } else if (!group.unbound.empty()) {
                const Listing::Group::Run &r = group.unbound[0];
                const Listing::Use &first = l_.unbound_uses[r.file][r.begin];
                const vb::FileModel &m = ws_.model(first.file());
                group.spelling = m.use_name(m.uses[first.index]);
            } else {
                group.spelling = l_.keywords[group.keywords[0]].spelling;
            }
            l_.sorted.push_back(g);
        }
        std::sort(l_.sorted.begin(), l_.sorted.end(), [&](uint32_t a, uint32_t b) {
            const std::string_view x = l_.groups[a].spelling, y = l_.groups[b].spelling;
            if (folded_less(x, y)) return true;
            if (folded_less(y, x)) return false;
            return x < y;
        });
    }

  private:
    // The group of a name after the shards are joined (a keyword's).
    uint32_t group(std::string_view name) {
        const uint32_t hash = fold_hash(name);
        const auto [it, added] = maps_[shard_of(hash)].try_emplace(
            NameKey{name, hash}, static_cast<uint32_t>(l_.groups.size()));
        if (added) l_.groups.emplace_back();
        return it->second;
    }

    const vb::Workspace &ws_;
    Listing &l_;
    std::vector<uint32_t> first_decl_;
    std::vector<GroupMap> maps_;
};

void number(uint64_t n, std::string &to) {
    char digits[24];
    to.append(digits, static_cast<size_t>(put_number(digits, n) - digits));
}

// The scope of a declaration: KIND MODULE or KIND MODULE.PROCEDURE, as the
// by-name listing prints it; a module is its own scope.
struct Scope {
    std::string_view kind, module, parent;
};
Scope scope_of(const vb::FileModel &m, uint32_t decl) {
    const vb::Declaration &d = m.decls[decl];
    if (decl == 0 || d.scope == kNone) return {vb::kind_name(m.module_kind), m.module_name(), {}};
    const vb::Declaration &p = m.decls[d.scope];
    return {vb::kind_name(p.kind), m.module_name(), p.name};
}

class Writer {
  public:
    Writer(const vb::Workspace &ws, const Listing &l, bool json, bool defs, bool utf8)
        : ws_(ws), l_(l), json_(json), defs_(defs), utf8_(utf8) {}

    // The items of a name's listing from `from` to `to`. In the text: its
    // NAME line, then each declaration's line followed by the lines of the
    // uses bound to it, then the unbound uses and the keywords. In JSON: the
    // entry up to its places, then each place; the last item closes the
    // entry. A part of the output may begin and end anywhere in a name.
    void items(uint32_t g, bool first_name, size_t from, size_t to, std::string &s) const {
        const Listing::Group &group = l_.groups[g];
        size_t at = 0; // the next item
        if (from == 0) head(group, first_name, s);
        ++at;
        for (size_t k = 0; k < group.decls.size() && at < to; ++k) {
            if (!json_) {
                if (at >= from) declaration(group.decls[k], s);
                ++at;
            }
            if (defs_) continue;
            const uint32_t d = group.decl_ids[k];
            const size_t n = l_.decl_uses_at[d + 1] - l_.decl_uses_at[d];
            if (at + n <= from) {
                at += n;
                continue;
            }
            for (uint32_t u = l_.decl_uses_at[d]; u < l_.decl_uses_at[d + 1] && at < to; ++u, ++at)
                if (at >= from) use(l_.decl_uses[u], at, s);
        }
        if (!defs_) {
            for (size_t k = 0; k < group.unbound.size() && at < to; ++k) {
                const Listing::Group::Run &r = group.unbound[k];
                if (at + (r.end - r.begin) <= from) {
                    at += r.end - r.begin;
                    continue;
                }
                const std::vector<Listing::Use> &uses = l_.unbound_uses[r.file];
                for (uint32_t u = r.begin; u < r.end && at < to; ++u, ++at)
                    if (at >= from) use(uses[u], at, s);
            }
            for (size_t k = 0; k < group.keywords.size() && at < to; ++k, ++at)
                if (at >= from) keyword(l_.keywords[group.keywords[k]], at, s);
        }
        if (json_ && to >= weight(g)) s += defs_ ? "}" : "]}";
    }

    // The number of items of a name's listing.
    size_t weight(uint32_t g) const {
        const Listing::Group &group = l_.groups[g];
        return 1 + (json_ ? 0 : group.decls.size()) + (defs_ ? 0 : group.uses);
    }

  private:
    // NAME: N definitions, M uses; or the JSON entry up to its places.
    void head(const Listing::Group &group, bool first_name, std::string &to) const {
        if (!json_) {
            append_source_text(group.spelling, utf8_, to);
            to += ": ";
            count(group.decls.size(), "definition", to);
            to += ", ";
            count(group.uses, "use", to);
            to += '\n';
            return;
        }
        to += first_name ? "{\"names\": [\n  {\"name\": " : ",\n  {\"name\": ";
        json_text(group.spelling, to);
        to += ", \"uses\": ";
        number(group.uses, to);
        to += ", \"definitions\": [";
        for (size_t k = 0; k < group.decls.size(); ++k) {
            if (k) to += ", ";
            json_declaration(group.decls[k], to);
        }
        to += ']';
        if (!defs_) to += ", \"places\": [";
    }

    // FILE:LINE:COLUMN: KIND, SCOPE, ACCESS
    void declaration(const Listing::Ref &r, std::string &to) const {
        const vb::FileModel &m = ws_.model(r.file);
        const vb::Declaration &d = m.decls[r.index];
        place(m.name, d.line, d.column, to);
        to += vb::kind_name(d.kind);
        to += ", ";
        const Scope s = scope_of(m, r.index);
        to += s.kind;
        to += ' ';
        append_source_text(s.module, utf8_, to);
        if (!s.parent.empty()) {
            to += '.';
            append_source_text(s.parent, utf8_, to);
        }
        to += ", ";
        to += vb::access_name(r.index == 0 ? vb::Access::public_ : d.access);
        to += '\n';
    }

    // FILE:LINE:COLUMN: ROLE[, builtin|external|unresolved], or its JSON
    // place (item 1 is a name's first place).
    void use(const Listing::Use &r, size_t item, std::string &to) const {
        const vb::FileModel &m = ws_.model(r.file());
        if (!json_) {
            place(m.name, r.line, r.column, to);
            to += vb::role_name(r.role());
            if (r.kind() != vb::Target::declaration) {
                to += ", ";
                to += vb::target_name(r.kind());
            }
            to += '\n';
            return;
        }
        if (item > 1) to += ", ";
        const vb::Target t = ws_.binding(r.file(), r.index);
        json_place(m.name, r.line, r.column, to);
        to += ", \"role\": \"";
        to += vb::role_name(t.role);
        to += "\", \"binds\": ";
        if (t.kind == vb::Target::declaration) {
            const vb::FileModel &dm = ws_.model(t.file);
            const vb::Declaration &d = dm.decls[t.decl];
            json_place(dm.name, d.line, d.column, to);
            to += "}}";
        } else {
            to += '"';
            to += vb::target_name(t.kind);
            to += "\"}";
        }
    }

    // FILE:LINE:COLUMN: keyword (--keywords)
    void keyword(const Keyword &w, size_t item, std::string &to) const {
        const std::string &file = ws_.model(w.file).name;
        if (!json_) {
            place(file, w.line, w.column, to);
            to += "keyword\n";
            return;
        }
        if (item > 1) to += ", ";
        json_place(file, w.line, w.column, to);
        to += ", \"role\": \"keyword\", \"binds\": \"keyword\"}";
    }

    static void count(size_t n, const char *word, std::string &to) {
        number(n, to);
        to += ' ';
        to += word;
        if (n != 1) to += 's';
    }
    static void place(std::string_view file, uint64_t line, uint64_t column, std::string &to) {
        to += file;
        to += ':';
        number(line, to);
        to += ':';
        number(column, to);
        to += ": ";
    }
    static void json_place(std::string_view file, uint64_t line, uint64_t column, std::string &to) {
        to += "{\"file\": ";
        json_name(file, to);
        to += ", \"line\": ";
        number(line, to);
        to += ", \"column\": ";
        number(column, to);
    }
    void json_declaration(const Listing::Ref &r, std::string &to) const {
        const vb::FileModel &m = ws_.model(r.file);
        const vb::Declaration &d = m.decls[r.index];
        const Scope s = scope_of(m, r.index);
        to += "{\"kind\": \"";
        to += vb::kind_name(d.kind);
        to += "\", \"module\": ";
        json_text(s.module, to);
        to += ", \"scope_kind\": \"";
        to += s.kind;
        to += "\", \"scope\": ";
        std::string scope(s.module);
        if (!s.parent.empty()) scope.append(".").append(s.parent);
        json_text(scope, to);
        to += ", \"access\": \"";
        to += vb::access_name(r.index == 0 ? vb::Access::public_ : d.access);
        to += "\", \"file\": ";
        json_name(m.name, to);
        to += ", \"line\": ";
        number(d.line, to);
        to += ", \"column\": ";
        number(d.column, to);
        to += '}';
    }

    const vb::Workspace &ws_;
    const Listing &l_;
    bool json_, defs_, utf8_;
};

// The keywords of a file's code lines (not of its designer block and
// Attribute lines), for --keywords.
void keywords_of(FileId file, std::string_view text, std::vector<Keyword> &to) {
    vb::CodeLines code;
    vb::for_each_logical_line(text, [&](const vb::LogicalLine &l) {
        if (code.line(l.text()) != vb::CodeLines::code) return;
        vb::Scanner s(l.text());
        vb::Token t;
        while (s.next(t) && t.kind != vb::TokenKind::comment) {
            if (t.kind != vb::TokenKind::name || t.member) continue;
            const std::string_view word = t.text(l.text());
            if (!vb::is_keyword(word)) continue;
            const vb::Place p = l.place(t.offset);
            to.push_back({file, static_cast<uint32_t>(p.line), static_cast<uint32_t>(p.column),
                          std::string(word)});
        }
    });
}

} // namespace

int run_bound_xref(const LineArgs &args, const SourceOptions &sources, const BoundOptions &o) {
    std::vector<std::string> files;
    int status = collect_sources(args.files, files, sources);
    // Projects named on the command line are read too: their references and
    // the project each module belongs to decide what a name binds to.
    for (const std::string &p : args.files)
        if (p.size() > 4 && vb::same_name(std::string_view(p).substr(p.size() - 4), ".vbp"))
            files.push_back(p);
    // Each file read on a worker, taken in the files' order with its
    // messages, as one thread would read them.
    struct Read {
        std::string text, open_error, read_error;
        bool opened = false, left_out = false;
    };
    const auto is_project = [](std::string_view name) {
        return name.size() > 4 && vb::same_name(name.substr(name.size() - 4), ".vbp");
    };
    std::vector<std::pair<std::string, std::string>> texts;
    texts.reserve(files.size());
    const unsigned readers = worker_threads(files.size(), 8);
    std::vector<Read> slots(size_t{readers} * 4);
    in_order(
        files.size(), readers, slots,
        [&](size_t i, Read &r) {
            const std::string &name = files[i];
            r = Read{};
            LineReader reader;
            if (!reader.open(name)) {
                r.open_error = reader.error();
                return;
            }
            r.opened = true;
            if (read_as_binary(reader, name, args.read.text) && !is_project(name)) {
                r.left_out = true;
            } else {
                // Room for the whole file at once: the workspace keeps the
                // text, and a string grown line by line holds up to twice
                // its size.
                std::error_code ec;
                const uintmax_t size = name == "-" ? 0 : std::filesystem::file_size(name, ec);
                if (!ec && size < (uintmax_t{1} << 32)) r.text.reserve(static_cast<size_t>(size));
                Line l;
                while (reader.next(l)) {
                    r.text.append(l.text);
                    if (l.last_piece) r.text.append(l.end);
                }
            }
            r.read_error = reader.error();
        },
        [&](size_t i, Read &r) {
            const std::string &name = files[i];
            if (!r.opened) {
                error_line(name + ": " + r.open_error);
                status = std::max(status, kError);
                return;
            }
            if (r.left_out) {
                report_binary(name);
                status = std::max(status, kLeftOut);
            } else {
                texts.emplace_back(name, std::move(r.text));
            }
            if (!r.read_error.empty()) {
                error_line(name + ": " + r.read_error);
                status = std::max(status, kError);
            }
        });
    // --keywords: their places, read from the texts before the workspace
    // takes them (keywords are not kept in the model).
    std::vector<std::pair<std::string, std::vector<Keyword>>> keywords;
    if (o.keywords && !o.defs) {
        for (const auto &[name, text] : texts) {
            if (name.size() > 4 && (vb::same_name(name.substr(name.size() - 4), ".vbp") ||
                                    vb::same_name(name.substr(name.size() - 4), ".vbg")))
                continue;
            keywords.emplace_back(name, std::vector<Keyword>{});
            keywords_of(0, text, keywords.back().second);
        }
    }
    vb::Workspace ws;
    for (const vb::Error &e : ws.load(std::move(texts), worker_threads(files.size(), 16)))
        error_line(e.file + (e.line ? ":" + std::to_string(e.line) : "") + ": " + e.message);
    std::vector<Keyword> places;
    for (auto &[name, list] : keywords) {
        const std::optional<FileId> f = ws.find_file(name);
        if (!f) continue;
        for (Keyword &k : list) {
            k.file = *f;
            places.push_back(std::move(k));
        }
    }

    Listing listing;
    Builder(ws, listing).build(std::move(places), o.defs, worker_threads(SIZE_MAX, 1));
    std::vector<uint32_t> chosen;
    if (!o.name.empty()) {
        const std::string_view bare = vb::bare_name(o.name);
        const std::string_view want = bare.empty() ? std::string_view(o.name) : bare;
        for (const uint32_t g : listing.sorted)
            if (vb::same_name(listing.groups[g].spelling, want)) chosen.push_back(g);
    } else {
        chosen = std::move(listing.sorted);
    }

    const Writer writer(ws, listing, o.json, o.defs, !o.json && out().utf8());
    // Parts of kPartItems items (lines, or places in JSON), cut anywhere in a
    // name, made on threads and written in order.
    constexpr size_t kPartItems = 4096;
    struct Cut {
        size_t name, item;
    };
    std::vector<Cut> cuts{{0, 0}};
    size_t in_part = 0;
    for (size_t k = 0; k < chosen.size(); ++k) {
        const size_t items = writer.weight(chosen[k]);
        size_t at = 0;
        while (in_part + (items - at) > kPartItems) {
            at += kPartItems - in_part;
            cuts.push_back({k, at});
            in_part = 0;
        }
        in_part += items - at;
    }
    cuts.push_back({chosen.size(), 0});
    const size_t parts = cuts.size() - 1;
    if (parts > 16) out().widen_pipe();
    write_parts(parts, worker_threads(parts, 1), [&](size_t part, Buffer &to) {
        const Cut first = cuts[part], last = cuts[part + 1];
        std::string s;
        for (size_t k = first.name; k < chosen.size() && k <= last.name; ++k) {
            const size_t from = k == first.name ? first.item : 0;
            const size_t end = k == last.name ? last.item : writer.weight(chosen[k]);
            if (from < end) writer.items(chosen[k], k == 0, from, end, s);
            if (s.size() > (1u << 16)) {
                to.append(s);
                s.clear();
            }
        }
        to.append(s);
    });
    if (o.json) out().write(chosen.empty() ? "{\"names\": []}\n" : "\n]}\n");
    if (status == 0 && !o.name.empty() && chosen.empty()) return 1;
    return status;
}

} // namespace tarnock::cli::xref

// The inspections that read the bindings of a workspace: what each
// declaration's uses do with it, across every file.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <iterator>
#include <thread>

#include "check/check.hpp"
#include "tarnock/bytes.hpp"
#include "tarnock/vb/keywords.hpp"
#include "tarnock/vb/threads.hpp"

namespace tarnock::check {

using vb::Declaration;
using vb::FileId;
using vb::FileModel;
using vb::kNone;
using vb::NameUse;
using vb::Role;
using vb::Target;
using VKind = vb::Kind;
using vb::kw;

namespace {

constexpr uint8_t bit(Role r) { return static_cast<uint8_t>(1u << static_cast<unsigned>(r)); }

std::string folded(std::string_view name) {
    std::string s(name);
    for (char &c : s)
        c = static_cast<char>(ascii_lower(static_cast<uint8_t>(c)));
    return s;
}

bool is_procedure(VKind k) {
    return k == VKind::sub || k == VKind::function || k == VKind::propget || k == VKind::proplet ||
           k == VKind::propset;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The use `u` is an argument of a call that may assign it by reference: it
// follows the name of a procedure called without parentheses, or a "(" or ","
// of such a call's list, on the same line. Calls of the runtime's names do not
// assign their arguments (Input # and the like are statements, bound as writes).
bool passed_by_reference(const vb::Workspace &ws, FileId f, uint32_t u) {
    const FileModel &m = ws.model(f);
    const vb::Bindings &b = ws.bindings(f);
    const NameUse &use = m.uses[u];
    size_t at = use.offset;
    while (at > 0 && is_blank(m.text[at - 1]))
        --at;
    const char before = at > 0 ? m.text[at - 1] : '\n';
    const bool listed = before == '(' || before == ',';
    // The nearest name before it on its line that is called.
    for (uint32_t p = u; p-- > 0;) {
        const NameUse &q = m.uses[p];
        if (m.text.find('\n', q.offset) < use.offset) return false;
        const Target &t = b[p];
        const bool right_before = q.offset + q.length == at ||
                                  (q.offset + q.length < at && m.text[q.offset + q.length] != '(' &&
                                   at - (q.offset + q.length) <= 2);
        if (!listed && !right_before) return false;
        bool callable = t.role == Role::call;
        if (t.kind == Target::declaration) {
            const VKind k = ws.model(t.file).decls[t.decl].kind;
            callable = callable || is_procedure(k) || k == VKind::declare;
            if (!callable && !listed) return false;
            if (callable) return true;
            continue; // an array or variable indexed: look further back
        }
        if (t.kind == Target::builtin) return false;
        if (callable || (listed && (t.kind == Target::external || t.kind == Target::unresolved)))
            return true;
        if (!listed) return false;
    }
    return false;
}

} // namespace

namespace {

// What the uses of one file do with the declarations of the other files, and
// the names it adds to the globals and to those used late bound.
struct Remote {
    FileId file;
    uint32_t decl;
    uint8_t roles;
    uint8_t passed : 1, outside_self : 1, members_assigned : 1;
};
struct FilePart {
    std::vector<Remote> remote;
    std::vector<uint32_t> globals; // declarations, in order
    std::vector<std::string_view> late;
    std::vector<FileId> implemented;
};

} // namespace

// Eight bytes at a time, each with bit 0x20 set: names equal but for the
// case of ASCII letters hash the same (other bytes equal stay equal).
size_t Usage::FoldedHash::operator()(std::string_view s) const {
    constexpr uint64_t kFold = 0x2020202020202020ull, kMul = 0x9E3779B97F4A7C15ull;
    uint64_t h = s.size() * kMul;
    size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        h = (h ^ (w | kFold)) * kMul;
        h ^= h >> 29;
    }
    if (i < s.size()) {
        uint64_t w = 0;
        std::memcpy(&w, s.data() + i, s.size() - i);
        h = (h ^ (w | (kFold >> (8 * (8 - (s.size() - i)))))) * kMul;
    }
    h ^= h >> 32;
    return static_cast<size_t>(h * kMul);
}

bool Usage::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (ascii_lower(static_cast<uint8_t>(a[k])) != ascii_lower(static_cast<uint8_t>(b[k])))
            return false;
    return true;
}

// Each file's uses are gone through on a worker: those bound to the file's
// own declarations settle them there; those bound to another file's are kept
// and merged after, in the order of the files, as if one thread had gone
// through the files in order. The one thing that order decides is whether a
// use in a file before a declaration's own came first, which the merge mends.
Usage::Usage(const vb::Workspace &ws, unsigned threads) {
    const FileId files = ws.file_limit();
    of_.resize(files);
    implemented_.assign(files, false);
    std::vector<FilePart> parts(files);
    threads = std::max(1u, threads);
    vb::each_index(files, threads, [&](size_t i) {
        const auto f = static_cast<FileId>(i);
        if (!ws.has_file(f)) return;
        const FileModel &m = ws.model(f);
        const vb::Bindings &b = ws.bindings(f);
        FilePart &part = parts[f];
        of_[f].resize(m.decls.size());
        // Globals: the module, and what a standard module makes Public.
        part.globals.push_back(0);
        for (uint32_t d = 1; d < m.decls.size(); ++d) {
            const Declaration &x = m.decls[d];
            if (x.access != vb::Access::public_) continue;
            if (x.scope == kNone) {
                if (m.module_kind == VKind::module || x.kind == VKind::type ||
                    x.kind == VKind::enumeration)
                    part.globals.push_back(d);
            } else if (x.kind == VKind::enumerator && m.decls[x.scope].scope == kNone &&
                       m.decls[x.scope].access == vb::Access::public_) {
                part.globals.push_back(d);
            }
        }
        for (uint32_t u : m.implements)
            if (b[u].kind == Target::declaration && b[u].file != f)
                part.implemented.push_back(b[u].file);
        std::unordered_set<std::string_view, FoldedHash, FoldedEqual> late;
        for (uint32_t u = 0; u < m.uses.size(); ++u) {
            const Target t = b[u];
            const NameUse &use = m.uses[u];
            if (t.kind == Target::external && (use.flags & vb::kMember))
                late.insert(m.use_name(use));
            if (t.kind != Target::declaration) continue;
            if (use.qualifier != kNone && t.role == Role::write) {
                const Target q = b[use.qualifier];
                if (q.kind == Target::declaration && q.file != f)
                    part.remote.push_back(Remote{q.file, q.decl, 0, 0, 0, 1});
                else if (q.kind == Target::declaration)
                    of_[f][q.decl].members_assigned = true;
            }
            if (t.file != f) {
                Remote r{t.file, t.decl, bit(t.role), 0, 0, 0};
                const VKind k = ws.model(t.file).decls[t.decl].kind;
                if ((k == VKind::variable || k == VKind::parameter) && t.role == Role::read &&
                    passed_by_reference(ws, f, u))
                    r.passed = 1;
                r.outside_self = t.role != Role::return_ && t.role != Role::handler;
                part.remote.push_back(r);
                continue;
            }
            // A use of its own file's: as if no other file's came before it
            // (the merge below mends that).
            Of &o = of_[f][t.decl];
            const bool first = o.roles == 0;
            o.roles |= bit(t.role);
            if (use.procedure == kNone) {
                o.module_level = true;
            } else if (first) {
                o.procedure = use.procedure;
            } else if (o.procedure != use.procedure) {
                o.other_procedure = true;
            }
            if (t.role != Role::return_ && t.role != Role::handler && use.procedure != t.decl)
                o.outside_self = true;
            const VKind k = m.decls[t.decl].kind;
            if ((k == VKind::variable || k == VKind::parameter) && t.role == Role::read &&
                !o.passed && passed_by_reference(ws, f, u))
                o.passed = true;
        }
        part.late.assign(late.begin(), late.end());
    });
    for (FileId f = 0; f < files; ++f) {
        FilePart &part = parts[f];
        for (const Remote &r : part.remote) {
            Of &o = of_[r.file][r.decl];
            if (r.members_assigned) {
                o.members_assigned = true;
                continue;
            }
            if (f < r.file && o.roles != 0 && !o.elsewhere) {
                // A use of an earlier file came first: none of the
                // declaration's own file is its first, and one in a
                // procedure is in another procedure than the first's.
                o.other_procedure = o.other_procedure || o.procedure != kNone;
                o.procedure = kNone;
            }
            o.roles |= r.roles;
            o.elsewhere = true;
            if (r.outside_self) o.outside_self = true;
            if (r.passed) o.passed = true;
        }
        if (!ws.has_file(f)) continue;
        const FileModel &m = ws.model(f);
        for (uint32_t d : part.globals)
            globals_.try_emplace(m.decls[d].name, Target{Target::declaration, Role::read, f, d});
        for (std::string_view name : part.late)
            late_.insert(name);
        for (FileId g : part.implemented)
            implemented_[g] = true;
        part = FilePart{};
    }
    seen_.assign(std::max<size_t>(1, globals_.size() / 4), 0);
    for (const auto &[name, target] : globals_) {
        const size_t h = FoldedHash{}(name);
        seen_[h % (seen_.size() * 64) / 64] |= uint64_t{1} << (h % 64);
    }
}

bool Usage::late_bound(std::string_view name) const { return late_.count(name) > 0; }

std::optional<Target> Usage::global(std::string_view name) const {
    // Most names asked for are no global's: the filter answers those without
    // a walk of the table, whose keys are spread over the files' text.
    const size_t h = FoldedHash{}(name);
    if (!(seen_[h % (seen_.size() * 64) / 64] >> (h % 64) & 1)) return std::nullopt;
    const auto it = globals_.find(name);
    if (it == globals_.end()) return std::nullopt;
    return it->second;
}

namespace {

struct Context {
    const ModuleView &view;
    const vb::Workspace &ws;
    const Usage &usage;
    FileId file;
    const FileModel &m;
    const vb::Bindings &bind;
    std::vector<Finding> &out;
    bool exposed = false;              // a public class of an ActiveX project
    bool explicit_ = false;            // Option Explicit
    std::vector<bool> fixed_signature; // per declaration: a handler or Implements member

    const Usage::Of &of(uint32_t d) const { return usage.of(file, d); }
    size_t offset_of(const Declaration &d) const { return m.line_start[d.line - 1] + d.column - 1; }

    Finding &add(Id id, size_t line, size_t column, size_t length, std::string_view subject,
                 std::string_view other = {}) {
        Finding f;
        f.id = id;
        f.line = line;
        f.column = column;
        f.end_line = line;
        f.end_column = column + length;
        f.logical = view.logical_of(line);
        f.subjects.add(subject);
        f.subjects.add(other);
        out.push_back(std::move(f));
        return out.back();
    }
    Finding &at_decl(Id id, uint32_t d, std::string_view other = {}) {
        const Declaration &x = m.decls[d];
        return add(id, x.line, x.column, x.name.size(), x.name, other);
    }
    Finding &at_use(Id id, uint32_t u) {
        const NameUse &use = m.uses[u];
        const vb::Place p = m.place(use.offset);
        return add(id, p.line, p.column, use.length, m.use_name(use));
    }
    VKind scope_kind(const Declaration &x) const {
        return x.scope == kNone ? m.module_kind : m.decls[x.scope].kind;
    }
    bool local(const Declaration &x) const {
        return x.scope != kNone && is_procedure(m.decls[x.scope].kind);
    }
    // A variable or constant only its module sees: a local, or Private at module level.
    bool private_(const Declaration &x) const {
        return local(x) || (x.scope == kNone && x.access != vb::Access::public_ &&
                            x.access != vb::Access::friend_);
    }
    // Whether a procedure's signature is someone else's to choose.
    bool signature_fixed(uint32_t proc) const {
        if (proc == kNone) return true;
        const Declaration &p = m.decls[proc];
        return fixed_signature[proc] || usage.implemented(file) ||
               (exposed && p.access == vb::Access::public_);
    }
};

// ---- Removing a declaration ---------------------------------------------------

// The edit that removes the line of declaration `d`, when the line holds that
// declaration and nothing else.
void removal(Context &c, uint32_t d, Finding &f) {
    const Declaration &x = c.m.decls[d];
    if (c.view.bytes().size() != c.m.text.size()) return;
    for (uint32_t e : {d - 1, d + 1})
        if (e < c.m.decls.size() && e != 0 && c.m.decls[e].line == x.line) return;
    const uint32_t li = c.view.logical_of(x.line);
    const LogicalLine &l = c.view.lines()[li];
    if (!l.code || l.too_long || l.text.physical_lines() != 1) return;
    if (!l.tokens.empty() && l.tokens.back().kind == vb::TokenKind::comment) return;
    const std::vector<Statement> &st = c.view.statements();
    const auto it = std::lower_bound(st.begin(), st.end(), li,
                                     [](const Statement &s, uint32_t n) { return s.line < n; });
    if (it == st.end() || it->line != li || (it + 1 != st.end() && (it + 1)->line == li)) return;
    const Statement &s = *it;
    if (s.kind != Kind::declaration && s.kind != Kind::constant) return;
    if (it->begin != 0 ||
        !(c.view.keyword(s, s.begin, kw("DIM")) || c.view.keyword(s, s.begin, kw("PRIVATE")) ||
          c.view.keyword(s, s.begin, kw("STATIC")) || c.view.keyword(s, s.begin, kw("CONST"))))
        return;
    // The physical line and its line end; the last line without one takes
    // the line end before it, so that the file still ends as it did.
    const std::string &t = c.m.text;
    size_t from = c.m.line_start[x.line - 1];
    size_t to = x.line < c.m.line_start.size() ? c.m.line_start[x.line] : t.size();
    const bool ended = from + c.m.line_text(x.line).size() < to;
    if (!ended && x.line > 1) from = c.m.line_start[x.line - 2] + c.m.line_text(x.line - 1).size();
    f.edits.push_back(Edit{from, to - from, ""});
}

// ---- The inspections -------------------------------------------------------------

using Run = void (*)(Context &);

void undeclared_variable(Context &c) {
    if (c.explicit_) return;
    std::vector<std::pair<uint32_t, std::string>> seen; // procedure, folded name
    for (uint32_t u = 0; u < c.m.uses.size(); ++u) {
        const NameUse &use = c.m.uses[u];
        const Target &t = c.bind[u];
        if (t.kind != Target::unresolved || (use.flags & (vb::kMember | vb::kLabel | vb::kCc)))
            continue;
        if (vb::keyword_id(c.m.use_name(use)) >= 0) continue; // Print # ... Using
        // Foo.Bar: an object of a reference the files do not declare.
        if (u + 1 < c.m.uses.size() && c.m.uses[u + 1].qualifier == u) continue;
        if (t.role != Role::read && t.role != Role::write) continue;
        std::pair<uint32_t, std::string> key{use.procedure, folded(c.m.use_name(use))};
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(std::move(key));
        c.at_use(Id::UndeclaredVariable, u);
    }
}

bool checked_variable(const Context &c, const Declaration &x) {
    return x.kind == VKind::variable && c.private_(x) && !(x.flags & vb::kWithEvents);
}

void variable_not_used(Context &c) {
    for (uint32_t d = 1; d < c.m.decls.size(); ++d) {
        const Declaration &x = c.m.decls[d];
        if (!checked_variable(c, x)) continue;
        const Usage::Of &o = c.of(d);
        if (o.roles & ~bit(Role::write)) continue;
        Finding &f = c.at_decl(Id::VariableNotUsed, d);
        if (o.roles == 0) removal(c, d, f);
    }
}

// A variable whose value is only ever the initial one.
bool never_assigned(const Context &c, uint32_t d) {
    const Declaration &x = c.m.decls[d];
    if (!checked_variable(c, x) || (x.flags & vb::kAsNew)) return false;
    const Usage::Of &o = c.of(d);
    return (o.roles & bit(Role::read)) && !(o.roles & bit(Role::write)) && !o.passed &&
           !o.members_assigned;
}

void variable_not_assigned(Context &c) {
    for (uint32_t d = 1; d < c.m.decls.size(); ++d)
        if (never_assigned(c, d)) c.at_decl(Id::VariableNotAssigned, d);
}

void unassigned_usage(Context &c) {
    std::vector<bool> unassigned(c.m.decls.size());
    for (uint32_t d = 1; d < c.m.decls.size(); ++d)
        unassigned[d] = never_assigned(c, d);
    for (uint32_t u = 0; u < c.m.uses.size(); ++u) {
        const Target &t = c.bind[u];
        if (t.kind == Target::declaration && t.file == c.file && unassigned[t.decl] &&
            t.role == Role::read)
            c.at_use(Id::UnassignedVariableUsage, u);
    }
}

void constant_not_used(Context &c) {
    for (uint32_t d = 1; d < c.m.decls.size(); ++d) {
        const Declaration &x = c.m.decls[d];
        if (x.kind != VKind::constant || !c.private_(x) || c.of(d).roles != 0) continue;
        removal(c, d, c.at_decl(Id::ConstantNotUsed, d));
    }
}

void procedure_not_used(Context &c) {
    for (uint32_t d = 1; d < c.m.decls.size(); ++d) {
        const Declaration &x = c.m.decls[d];
        if (x.scope != kNone || !(is_procedure(x.kind) || x.kind == VKind::declare)) continue;
        if (c.fixed_signature[d] || c.of(d).outside_self) continue;
        if (c.m.module_kind == VKind::module && vb::same_name(x.name, "MAIN")) continue;
        const bool member = c.m.module_kind != VKind::module && x.access != vb::Access::private_;
        if (member &&
            ((c.exposed && x.access == vb::Access::public_) || c.usage.late_bound(x.name)))
            continue;
        c.at_decl(Id::ProcedureNotUsed, d);
    }
}

void parameter_not_used(Context &c) {
    for (uint32_t d = 1; d < c.m.decls.size(); ++d) {
        const Declaration &x = c.m.decls[d];
        if (x.kind != VKind::parameter || !c.local(x) || c.of(d).roles != 0) continue;
        if (c.signature_fixed(x.scope)) continue;
        c.at_decl(Id::ParameterNotUsed, d);
    }
}

void label_not_used(Context &c) {
    for (uint32_t d = 1; d < c.m.decls.size(); ++d) {
        const Declaration &x = c.m.decls[d];
        if (x.kind != VKind::label || x.name.empty() || (x.name[0] >= '0' && x.name[0] <= '9'))
            continue;
        if (c.of(d).roles == 0) c.at_decl(Id::LineLabelNotUsed, d);
    }
}

void udt_member_not_used(Context &c) {
    for (uint32_t d = 1; d < c.m.decls.size(); ++d) {
        const Declaration &x = c.m.decls[d];
        if (x.kind != VKind::field || x.scope == kNone || c.m.decls[x.scope].kind != VKind::type)
            continue;
        if (c.of(d).roles == 0 && !c.usage.late_bound(x.name)) c.at_decl(Id::UDTMemberNotUsed, d);
    }
}

std::string described(const vb::Workspace &ws, const Target &t) {
    const FileModel &m = ws.model(t.file);
    const Declaration &x = m.decls[t.decl];
    std::string s;
    if (t.decl == 0) {
        s.append("module '").append(x.name).append("'");
        return s;
    }
    s.append("'").append(m.module_name()).append(".");
    if (x.scope != kNone) s.append(m.decls[x.scope].name).append(".");
    s.append(x.name).append("'");
    return s;
}

// Names ordered with the ASCII letters folded: equal under it when same_name().
bool folded_less(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const uint8_t x = ascii_lower(static_cast<uint8_t>(a[i]));
        const uint8_t y = ascii_lower(static_cast<uint8_t>(b[i]));
        if (x != y) return x < y;
    }
    return a.size() < b.size();
}

void shadowed(Context &c) {
    // The module-level declarations by name, the first of each name first:
    // a local finds the one it hides by a search, not a walk of them all.
    std::vector<uint32_t> module_level;
    for (uint32_t e = 1; e < c.m.decls.size(); ++e)
        if (c.m.decls[e].scope == kNone) module_level.push_back(e);
    std::stable_sort(module_level.begin(), module_level.end(), [&](uint32_t a, uint32_t b) {
        return folded_less(c.m.decls[a].name, c.m.decls[b].name);
    });
    for (uint32_t d = 1; d < c.m.decls.size(); ++d) {
        const Declaration &x = c.m.decls[d];
        const bool inner = c.local(x) && x.kind != VKind::label;
        const bool outer = x.scope == kNone && !c.fixed_signature[d];
        if (!inner && !outer) continue;
        std::optional<Target> hidden;
        if (inner) {
            // A module-level declaration of its own module.
            const auto it = std::lower_bound(module_level.begin(), module_level.end(), x.name,
                                             [&](uint32_t e, std::string_view name) {
                                                 return folded_less(c.m.decls[e].name, name);
                                             });
            if (it != module_level.end() && vb::same_name(c.m.decls[*it].name, x.name))
                hidden = Target{Target::declaration, Role::read, c.file, *it};
        }
        if (!hidden) {
            const std::optional<Target> g = c.usage.global(x.name);
            if (g && g->file != c.file) hidden = g;
        }
        if (hidden) c.at_decl(Id::ShadowedDeclaration, d, described(c.ws, *hidden));
    }
}

void non_returning(Context &c) {
    if (c.usage.implemented(c.file)) return;
    for (uint32_t d = 1; d < c.m.decls.size(); ++d) {
        const Declaration &x = c.m.decls[d];
        if (x.scope != kNone || (x.kind != VKind::function && x.kind != VKind::propget)) continue;
        if (!(c.of(d).roles & bit(Role::return_))) c.at_decl(Id::NonReturningFunction, d);
    }
}

void assigned_byval(Context &c) {
    for (uint32_t d = 1; d < c.m.decls.size(); ++d) {
        const Declaration &x = c.m.decls[d];
        if (x.kind == VKind::parameter && (x.flags & vb::kByVal) && c.local(x) &&
            (c.of(d).roles & bit(Role::write)))
            c.at_decl(Id::AssignedByValParameter, d);
    }
}

// The model keeps the type of a declaration only where it is a name of the
// program's or a library's: an empty one is a Variant or a type the language
// names (Long, String, Object, ...).
bool intrinsic_type(std::string_view type) { return type.empty(); }

void can_be_byval(Context &c) {
    for (uint32_t d = 1; d < c.m.decls.size(); ++d) {
        const Declaration &x = c.m.decls[d];
        if (x.kind != VKind::parameter || !c.local(x) ||
            (x.flags & (vb::kByVal | vb::kParamArray | vb::kArray)) || !intrinsic_type(x.type))
            continue;
        if (c.signature_fixed(x.scope)) continue;
        const Usage::Of &o = c.of(d);
        if ((o.roles & ~bit(Role::read)) || o.passed) continue;
        c.at_decl(Id::ParameterCanBeByVal, d);
    }
}

void write_only_property(Context &c) {
    for (uint32_t d = 1; d < c.m.decls.size(); ++d) {
        const Declaration &x = c.m.decls[d];
        if (x.scope != kNone || (x.kind != VKind::proplet && x.kind != VKind::propset)) continue;
        bool reported_or_read = false;
        for (uint32_t e = 1; e < c.m.decls.size() && !reported_or_read; ++e) {
            const Declaration &y = c.m.decls[e];
            if (e != d && y.scope == kNone && vb::same_name(y.name, x.name))
                reported_or_read =
                    y.kind == VKind::propget ||
                    (e < d && (y.kind == VKind::proplet || y.kind == VKind::propset));
        }
        if (!reported_or_read) c.at_decl(Id::WriteOnlyProperty, d);
    }
}

void public_field(Context &c) {
    if (c.m.module_kind == VKind::module) return;
    for (uint32_t d = 1; d < c.m.decls.size(); ++d) {
        const Declaration &x = c.m.decls[d];
        if (x.kind == VKind::variable && x.scope == kNone && x.access == vb::Access::public_)
            c.at_decl(Id::EncapsulatePublicField, d);
    }
}

void closer_to_usage(Context &c) {
    for (uint32_t d = 1; d < c.m.decls.size(); ++d) {
        const Declaration &x = c.m.decls[d];
        if (x.kind != VKind::variable || x.scope != kNone || !c.private_(x) ||
            (x.flags & vb::kWithEvents))
            continue;
        const Usage::Of &o = c.of(d);
        if (o.roles == 0 || o.elsewhere || o.module_level || o.other_procedure ||
            o.procedure == kNone)
            continue;
        c.at_decl(Id::MoveFieldCloserToUsage, d, c.m.decls[o.procedure].name);
    }
}

void as_new(Context &c) {
    for (uint32_t d = 1; d < c.m.decls.size(); ++d) {
        const Declaration &x = c.m.decls[d];
        if (x.kind == VKind::variable && (x.flags & vb::kAsNew))
            c.at_decl(Id::SelfAssignedDeclaration, d);
    }
}

struct Impl {
    Id id;
    Run run;
};

// One implementation per inspection of kInspections on the bindings, in the
// same order.
constexpr Impl kBindingInspections[] = {
    {Id::UndeclaredVariable, undeclared_variable},
    {Id::VariableNotUsed, variable_not_used},
    {Id::VariableNotAssigned, variable_not_assigned},
    {Id::UnassignedVariableUsage, unassigned_usage},
    {Id::ConstantNotUsed, constant_not_used},
    {Id::ProcedureNotUsed, procedure_not_used},
    {Id::ParameterNotUsed, parameter_not_used},
    {Id::LineLabelNotUsed, label_not_used},
    {Id::UDTMemberNotUsed, udt_member_not_used},
    {Id::ShadowedDeclaration, shadowed},
    {Id::NonReturningFunction, non_returning},
    {Id::AssignedByValParameter, assigned_byval},
    {Id::ParameterCanBeByVal, can_be_byval},
    {Id::WriteOnlyProperty, write_only_property},
    {Id::EncapsulatePublicField, public_field},
    {Id::MoveFieldCloserToUsage, closer_to_usage},
    {Id::SelfAssignedDeclaration, as_new},
};

consteval bool implementations_match() {
    size_t k = 0;
    for (const Info &i : kInspections) {
        if (i.needs != Needs::bindings) continue;
        if (k == std::size(kBindingInspections) || kBindingInspections[k].id != i.id) return false;
        ++k;
    }
    return k == std::size(kBindingInspections);
}
static_assert(implementations_match(), "kBindingInspections must implement the inspections on the "
                                       "bindings of kInspections in order");

bool exposed_module(const ModuleView &view, std::string_view project_type) {
    if (!vb::same_name(project_type, "OLEDLL") && !vb::same_name(project_type, "OLEEXE") &&
        !vb::same_name(project_type, "CONTROL"))
        return false;
    for (const Statement &s : view.statements())
        if (s.kind == Kind::attribute && s.end >= s.begin + 4 &&
            view.name_is(s, s.begin + 1, "VB_EXPOSED") && view.punct(s, s.begin + 2, '=') &&
            view.name_is(s, s.begin + 3, "TRUE"))
            return true;
    return false;
}

bool option_explicit(const ModuleView &view) {
    for (const Statement &s : view.statements())
        if (s.kind == Kind::option && view.name_is(s, s.begin + 1, "EXPLICIT")) return true;
    return false;
}

} // namespace

void inspect_bindings(const Inputs &in, const Set &selected, std::vector<Finding> &out) {
    const Bindings &b = *in.bindings;
    if (!b.workspace.has_file(b.file)) return;
    const FileModel &m = b.workspace.model(b.file);
    Context c{in.module, b.workspace, b.usage, b.file, m, b.workspace.bindings(b.file),
              out,       false,       false,   {}};
    c.exposed = exposed_module(in.module, b.workspace.project_type(b.file));
    c.explicit_ = option_explicit(in.module);
    c.fixed_signature.assign(m.decls.size(), false);
    for (uint32_t u = 0; u < m.uses.size(); ++u) {
        const NameUse &use = m.uses[u];
        const Target &t = c.bind[u];
        if (!(use.flags & vb::kHandlerName) || t.kind == Target::unresolved ||
            (t.role != Role::handler && t.role != Role::implements))
            continue;
        for (uint32_t d = 1; d < m.decls.size(); ++d)
            if (m.decls[d].scope == kNone && c.offset_of(m.decls[d]) == use.offset) {
                c.fixed_signature[d] = true;
                break;
            }
    }
    for (const Impl &impl : kBindingInspections) {
        const size_t id = static_cast<size_t>(impl.id);
        if (selected[id] && !in.module.module_ignored()[id]) impl.run(c);
    }
}

} // namespace tarnock::check

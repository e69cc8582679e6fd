/*
 * Answers an editor's requests about names, such as definition, references, hover, rename,
 * completion and signature, from a workspace that binds uses of names to their targets. A request
 * locks mutex_, turns the client's position into a file and byte offset with spot, consults the
 * workspace there and turns what it finds back into client ranges with range. File changes reach
 * the workspace through load, open, disk, gone and remove_under, which also keep two caches in
 * step: names_, each file's sorted names for completion, and into_, the uses of a file's
 * declarations from other files. Text open in the editor wins over the disk's.
 */
#include "bound.hpp"

#include <algorithm>
#include <unordered_set>

#include "analysis.hpp"
#include "tarnock/bytes.hpp"
#include "tarnock/vb.hpp"
#include "tarnock/vb/keywords.hpp"

namespace tarnock::lsp {

using vb::FileId;
using vb::Kind;
using vb::kNone;
using vb::Role;
using vb::Target;

namespace {

// When the list is this long, the next match makes completion set complete to false, and the
// search through the files stops.
constexpr size_t kMaxCompletions = 500;

bool ident_byte(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Wider than the test of the same name in analysis.cpp: a Declare and an Event have parameters for
// signature to show, though no body. completion, which looks for a body around the cursor, rules
// these two out again.
bool procedure_kind(Kind k) {
    return k == Kind::sub || k == Kind::function || k == Kind::propget || k == Kind::proplet ||
           k == Kind::propset || k == Kind::declare || k == Kind::event;
}

bool property_kind(Kind k) {
    return k == Kind::propget || k == Kind::proplet || k == Kind::propset;
}

// The width of a Windows-1252 byte in the client's units: every character
// of 1252 is in the BMP.
size_t units(uint8_t byte, Encoding e) {
    // A UTF-16 unit holds any character of the BMP. Any other encoding is counted as UTF-8: byte
    // 0xE9 is U+00E9 and takes 2, byte 0x80 is U+20AC and takes 3.
    if (e == Encoding::utf16 || byte < 0x80) return 1;
    const char32_t c = cp1252_char(byte);
    return c < 0x800 ? 2 : 3;
}

size_t label_units(std::string_view s, Encoding e) {
    size_t n = 0;
    for (char c : s)
        n += units(static_cast<uint8_t>(c), e);
    return n;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    // The end also loses a carriage return, so that lines ending in CR LF are judged like those
    // ending in LF.
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// Whether a physical line goes on in the next: it ends with " _".
bool continued(std::string_view line) {
    line = trim(line);
    // The blank before the underscore is needed because a name may itself end with one: "x = foo_"
    // does not go on.
    return line.size() >= 2 && line.back() == '_' &&
           (line[line.size() - 2] == ' ' || line[line.size() - 2] == '\t');
}

// Sets body, the comment without its mark, only when it returns true.
bool comment_line(std::string_view line, std::string_view &body) {
    line = trim(line);
    if (!line.empty() && line.front() == '\'') {
        body = line.substr(1);
        if (!body.empty() && body.front() == ' ') body.remove_prefix(1);
        return true;
    }
    // Rem has to be a whole word: a line that starts with "Remove" is code.
    if (line.size() >= 3 && vb::same_name(line.substr(0, 3), "rem") &&
        (line.size() == 3 || line[3] == ' ' || line[3] == '\t')) {
        body = trim(line.substr(3));
        return true;
    }
    return false;
}

// Skips spaces, tabs and line continuations (" _" and the line end).
size_t skip_blank(std::string_view t, size_t k) {
    for (;;) {
        while (k < t.size() && (t[k] == ' ' || t[k] == '\t'))
            ++k;
        // An underscore counts only with the line end right after it; otherwise k stays on it and
        // the caller sees an ordinary character.
        if (k < t.size() && t[k] == '_') {
            size_t n = k + 1;
            if (n < t.size() && t[n] == '\r') ++n;
            if (n < t.size() && t[n] == '\n') {
                k = n + 1;
                continue;
            }
        }
        return k;
    }
}

// The type written after offset `k` ("As [New] [Lib.]T"; the keyword types
// too), or empty.
std::string type_after(std::string_view t, size_t k) {
    k = skip_blank(t, k);
    // The byte after "as" must not carry on a name, or a word such as "Assets" would be read as an
    // As clause.
    if (k + 2 > t.size() || !vb::same_name(t.substr(k, 2), "as") ||
        (k + 2 < t.size() && ident_byte(static_cast<uint8_t>(t[k + 2]))))
        return {};
    std::string type;
    // Goes round once more only after New: "As New Collection" first reads New, adds a space, then
    // reads Collection and returns "New Collection". An empty word ends the loop, so text that
    // breaks off cannot hold it.
    for (k = skip_blank(t, k + 2);;) {
        size_t e = k;
        while (e < t.size() && (ident_byte(static_cast<uint8_t>(t[e])) || t[e] == '.'))
            ++e;
        type += t.substr(k, e - k);
        if (!vb::same_name(t.substr(k, e - k), "new") || e == k) return type;
        type += ' ';
        k = skip_blank(t, e);
    }
}

// The type written for a parameter or a procedure's result.
std::string written_type(const vb::FileModel &m, size_t name_end) {
    const std::string_view t = m.text;
    size_t k = name_end;
    // Steps over a type character at the end of the name, as in Name$.
    if (k < t.size() && std::string_view("%&!#@$").find(t[k]) != std::string_view::npos) ++k;
    k = skip_blank(t, k);
    // Skips the parentheses of an array or a whole parameter list, up to the one that matches the
    // first. Parentheses inside quotes are not counted; a doubled quote flips the flag twice and
    // so changes nothing.
    if (k < t.size() && t[k] == '(') {
        int depth = 0;
        bool quoted = false;
        for (; k < t.size() && t[k] != '\n'; ++k) {
            if (t[k] == '"') quoted = !quoted;
            if (quoted) continue;
            if (t[k] == '(') ++depth;
            if (t[k] == ')' && --depth == 0) break;
            // A continuation goes on past the line end.
            if (t[k] == '_' && k + 1 < t.size() && (t[k + 1] == '\r' || t[k + 1] == '\n'))
                k = skip_blank(t, k) - 1;
        }
        // If nothing closed the list before the text ended, this steps past the size. type_after
        // then finds no room for "as" and returns nothing.
        ++k;
    }
    return type_after(t, k);
}

} // namespace

// The rule for the new name in a rename: an ASCII letter first, then letters, digits and
// underscores, at most 255 bytes, and no keyword.
bool valid_identifier(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    const uint8_t first = static_cast<uint8_t>(name[0]);
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) return false;
    for (char c : name)
        if (!ident_byte(static_cast<uint8_t>(c))) return false;
    return !vb::is_keyword(name);
}

// A place of a request: its file, byte offset, and the 1-based line and
// byte column the workspace takes.
struct Bound::Spot {
    FileId file;
    size_t offset;
    uint64_t line, column;
};

void Bound::load(std::vector<std::pair<std::string, std::string>> files) {
    std::lock_guard lock(mutex_);
    // Files open in the editor are taken out, so that the disk's copy does not replace the text
    // that open() set.
    std::erase_if(files, [&](const auto &f) { return open_.count(f.first) != 0; });
    ws_.load(std::move(files), threads_);
    names_stale_ = true;
    // The uses of every declaration, made now rather than at the first
    // request.
    index_uses();
}

void Bound::open(const std::string &path, std::string bytes) {
    std::lock_guard lock(mutex_);
    open_.insert(path);
    // Has to be asked before set_file, which makes the file known. reindex can mend the index only
    // for a file that was there before.
    const bool known = ws_.find_file(path).has_value();
    ws_.set_file(path, std::move(bytes));
    // After set_file, so that a new file already has a number to mark.
    stale(path);
    reindex(path, known);
}

// Only forgets that the file is open. The editor's last text stays in the workspace until disk or
// load brings another.
void Bound::close(const std::string &path) {
    std::lock_guard lock(mutex_);
    open_.erase(path);
}

void Bound::disk(const std::string &path, std::string bytes) {
    std::lock_guard lock(mutex_);
    // While the file is open, the editor's text stands and changes on disk are ignored.
    if (open_.count(path)) return;
    const bool known = ws_.find_file(path).has_value();
    ws_.set_file(path, std::move(bytes));
    stale(path);
    reindex(path, known);
}

void Bound::gone(const std::string &path) {
    std::lock_guard lock(mutex_);
    if (open_.count(path)) return;
    // Before the removal, while the path can still be looked up.
    stale(path);
    if (ws_.remove_file(path)) into_stale_ = true;
}

void Bound::remove_under(const std::string &prefix) {
    std::lock_guard lock(mutex_);
    // The names are copied first and the files removed afterwards, so that the walk does not run
    // over a workspace that is changing under it.
    std::vector<std::string> names;
    // The prefix is compared byte by byte, so a directory needs its closing slash: "src/a" would
    // also take "src/ab.bas".
    for (FileId f = 0; f < ws_.file_limit(); ++f)
        if (ws_.has_file(f) && ws_.model(f).name.starts_with(prefix) &&
            !open_.count(ws_.model(f).name))
            names.push_back(ws_.model(f).name);
    for (const std::string &n : names)
        ws_.remove_file(n);
    names_stale_ = true;
    into_stale_ = true;
}

// Marks one file's name list to be made again by file_names. Both vectors may be shorter than the
// file's number, as for a file just added, and grow here.
void Bound::stale(const std::string &path) {
    if (const auto f = ws_.find_file(path)) {
        if (*f >= names_.size()) names_.resize(*f + 1);
        names_[*f].clear();
        if (*f >= names_dirty_.size()) names_dirty_.resize(*f + 1, true);
        names_dirty_[*f] = true;
    }
}

// Builds into_ from nothing: for each file, the uses in other files that are bound to its
// declarations, in order of declaration. A file's uses of its own names are left out, so whoever
// needs them must read that file's bindings.
void Bound::index_uses() {
    into_.assign(ws_.file_limit(), {});
    // Counted first, so that each list is made at its size.
    std::vector<uint32_t> count(ws_.file_limit(), 0);
    for (FileId g = 0; g < ws_.file_limit(); ++g)
        if (ws_.has_file(g))
            for (const Target t : ws_.bindings(g))
                if (t.kind == Target::declaration && t.file != g && t.file < count.size())
                    ++count[t.file];
    for (FileId f = 0; f < ws_.file_limit(); ++f)
        into_[f].reserve(count[f]);
    // By file and then use: each list needs only a stable sort by
    // declaration.
    for (FileId g = 0; g < ws_.file_limit(); ++g) {
        if (!ws_.has_file(g)) continue;
        const vb::Bindings &b = ws_.bindings(g);
        for (uint32_t u = 0; u < b.size(); ++u)
            if (b[u].kind == Target::declaration && b[u].file != g && b[u].file < into_.size())
                into_[b[u].file].push_back({b[u].decl, g, u});
    }
    for (std::vector<Use> &into : into_)
        std::stable_sort(into.begin(), into.end(),
                         [](const Use &a, const Use &b) { return a.decl < b.decl; });
    into_stale_ = false;
}

void Bound::reindex(const std::string &path, bool known) {
    const auto f = ws_.find_file(path);
    if (!f) {
        into_stale_ = true;
        return;
    }
    reindex(*f, known);
}

// Mends into_ after a change to file f without walking every file's bindings. The result must
// match what index_uses would build, which takes three steps: renumber or drop the others' uses of
// f, drop f's old uses from the other lists, and add its new ones. If the change reached further,
// the whole index is marked stale instead.
void Bound::reindex(FileId f, bool known) {
    // More than the file bound again, or a new one: made again when next
    // asked.
    if (into_stale_ || !known || ws_.last_rebound() != 1 || f >= into_.size()) {
        into_stale_ = true;
        return;
    }
    // The other files were not bound again, but their uses of this file's
    // declarations follow the declarations to their new numbers (or to
    // nothing): read them again.
    std::vector<Use> &into = into_[f];
    std::erase_if(into, [&](Use &x) {
        const Target t = ws_.bindings(x.file)[x.use];
        if (t.kind != Target::declaration || t.file != f) return true;
        x.decl = t.decl;
        return false;
    });
    // The declarations' new numbers may stand in another order than the old ones.
    std::sort(into.begin(), into.end());
    // This file's uses of the others' declarations: the old ones out, the
    // new ones in.
    std::vector<bool> touched(into_.size(), false);
    const vb::Bindings &b = ws_.bindings(f);
    for (FileId g = 0; g < into_.size(); ++g)
        if (g != f) std::erase_if(into_[g], [&](const Use &x) { return x.file == f; });
    for (uint32_t u = 0; u < b.size(); ++u)
        if (b[u].kind == Target::declaration && b[u].file != f && b[u].file < into_.size()) {
            into_[b[u].file].push_back({b[u].decl, f, u});
            touched[b[u].file] = true;
        }
    // Only lists that gained entries need sorting; taking entries out leaves the rest in order.
    for (FileId g = 0; g < into_.size(); ++g)
        if (touched[g]) std::sort(into_[g].begin(), into_[g].end());
}

// Whether a < b with ASCII case folded.
static bool folded_less(std::string_view a, std::string_view b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t k = 0; k < n; ++k) {
        // Compared as unsigned bytes, so that those from 0x80 up come after ASCII whether or not
        // char is signed.
        const uint8_t x = ascii_lower(static_cast<uint8_t>(a[k]));
        const uint8_t y = ascii_lower(static_cast<uint8_t>(b[k]));
        if (x != y) return x < y;
    }
    // With an equal start the shorter name comes first. completion relies on this: a prefix sorts
    // no later than the names that begin with it.
    return a.size() < b.size();
}

// Returns the file's names as other modules see them, sorted without regard to case, and makes the
// list only when it is marked dirty. The reference points into names_, so it must not be kept
// across a change or a call that may grow that vector.
const std::vector<Bound::Named> &Bound::file_names(FileId f) {
    // After a load or a removal by prefix, all lists are dropped at once and each is made again
    // when first asked for.
    if (names_stale_) {
        names_.assign(ws_.file_limit(), {});
        names_dirty_.assign(ws_.file_limit(), true);
        names_stale_ = false;
    }
    if (f >= names_.size()) names_.resize(f + 1), names_dirty_.resize(f + 1, true);
    if (!names_dirty_[f]) return names_[f];
    // Cleared before the test for the file, so that a removed file keeps its empty list and is not
    // looked at again until stale marks it.
    names_dirty_[f] = false;
    std::vector<Named> &out = names_[f];
    out.clear();
    if (!ws_.has_file(f)) return out;
    // The module's name, the Public names of a standard module, and the
    // members of its Public enums: what other modules see without a
    // qualifier.
    const vb::FileModel &fm = ws_.model(f);
    // Declaration 0 is the module itself, which is why the loops over declarations in this code
    // start at 1.
    out.push_back({fm.decls.front().name, 0});
    for (uint32_t d = 1; d < fm.decls.size(); ++d) {
        const vb::Declaration &x = fm.decls[d];
        if (x.access == vb::Access::private_ || x.kind == Kind::label ||
            x.kind == Kind::cc_constant)
            continue;
        if (x.scope == kNone && fm.module_kind == Kind::module)
            out.push_back({x.name, d});
        else if (x.kind == Kind::enumerator && x.scope != kNone &&
                 fm.decls[x.scope].access != vb::Access::private_)
            out.push_back({x.name, d});
    }
    std::sort(out.begin(), out.end(),
              [](const Named &a, const Named &b) { return folded_less(a.name, b.name); });
    return out;
}

bool Bound::has(const std::string &path) {
    std::lock_guard lock(mutex_);
    return ws_.find_file(path).has_value();
}

// Turns a byte offset of the model's text into the client's line and character, both from 0.
Position Bound::position(FileId f, size_t offset, const OpenDocs &docs) const {
    const vb::FileModel &m = ws_.model(f);
    // The editor's document does the conversion only when its length equals the model's. With
    // another length it holds a different text, and its lines would not fit this offset.
    if (const Document *d = docs(m.name); d && d->bytes().size() == m.text.size())
        return d->position(offset, encoding_);
    offset = std::min(offset, m.text.size());
    const auto it = std::upper_bound(m.line_start.begin(), m.line_start.end(), offset);
    const size_t line = static_cast<size_t>(it - m.line_start.begin()) - 1;
    size_t character = 0;
    for (size_t k = m.line_start[line]; k < offset; ++k) {
        const uint8_t b = static_cast<uint8_t>(m.text[k]);
        // An offset inside the line end counts as the end of the visible text.
        if (b == '\r' || b == '\n') break;
        character += units(b, encoding_);
    }
    return {line, character};
}

Range Bound::range(FileId f, size_t offset, size_t length, const OpenDocs &docs) const {
    return {position(f, offset, docs), position(f, offset + length, docs)};
}

std::optional<Bound::Spot> Bound::spot(const std::string &path, Position at,
                                       const OpenDocs &docs) const {
    const std::optional<FileId> f = ws_.find_file(path);
    if (!f || !ws_.has_file(*f)) return std::nullopt;
    const vb::FileModel &m = ws_.model(*f);
    size_t offset;
    if (const Document *d = docs(path); d && d->bytes().size() == m.text.size()) {
        offset = d->offset(at, encoding_);
    } else {
        // Without a matching document, a line the model does not have gives no place at all, while
        // a character past the end of its line is cut to that end.
        if (at.line >= m.line_start.size()) return std::nullopt;
        offset = m.line_start[at.line];
        // n includes the character being looked at, so the loop stops on the one that holds the
        // position. In UTF-8 units, a line that starts with a two-unit character and "=" asked at
        // 2 gives n = 2, then 3, and stops at byte 1, the "=".
        for (size_t n = 0;
             offset < m.text.size() && m.text[offset] != '\n' && m.text[offset] != '\r'; ++offset) {
            n += units(static_cast<uint8_t>(m.text[offset]), encoding_);
            if (n > at.character) break;
        }
    }
    const vb::Place p = m.place(static_cast<uint32_t>(offset));
    return Spot{*f, offset, p.line, p.column};
}

// Declaration names are views into the model's text, so the distance from its start is the offset.
// A name kept elsewhere has no place in the file and gives SIZE_MAX, which must be ruled out
// before a range is made of it.
size_t Bound::decl_offset(FileId f, uint32_t d) const {
    const vb::FileModel &m = ws_.model(f);
    const vb::Declaration &x = m.decls[d];
    const char *base = m.text.data();
    if (x.name.data() < base || x.name.data() > base + m.text.size()) return SIZE_MAX;
    return static_cast<size_t>(x.name.data() - base);
}

// The target at a place, or just before it (the cursor after a name).
static std::optional<Target> target_near(const vb::Workspace &ws, FileId f, uint64_t line,
                                         uint64_t column) {
    if (auto t = ws.target_at(f, line, column)) return t;
    // Columns start at 1 here, so the first has nothing before it.
    if (column > 1) return ws.target_at(f, line, column - 1);
    return std::nullopt;
}

// Get, Let and Set of one name in one scope are found and renamed as one. t always comes first,
// and refusal depends on that; any other kind is a family of one.
std::vector<Target> Bound::family(const Target &t) const {
    std::vector<Target> out{t};
    const vb::Declaration &x = ws_.model(t.file).decls[t.decl];
    if (!property_kind(x.kind)) return out;
    const std::vector<vb::Declaration> &decls = ws_.model(t.file).decls;
    for (uint32_t d = 1; d < decls.size(); ++d)
        if (d != t.decl && property_kind(decls[d].kind) && decls[d].scope == x.scope &&
            vb::same_name(decls[d].name, x.name))
            out.push_back({Target::declaration, Role::read, t.file, d});
    return out;
}

// The part of a use that names declaration `name`: all of it, or the object
// or the event of an event handler's name (Text1 of Text1_Change, Bar of
// IFoo_Bar).
static std::pair<size_t, size_t> named_part(std::string_view use, std::string_view name) {
    if (vb::same_name(use, name)) return {0, use.size()};
    // For "Text1_Change" and Text1 the byte at 5 is the underscore, which gives {0, 5}. The test
    // below takes the other half: for "IFoo_Bar" and Bar the byte at 8 - 3 - 1 = 4 is the
    // underscore, which gives {5, 3}.
    if (use.size() > name.size() && use[name.size()] == '_' &&
        vb::same_name(use.substr(0, name.size()), name))
        return {0, name.size()};
    if (use.size() > name.size() && use[use.size() - name.size() - 1] == '_' &&
        vb::same_name(use.substr(use.size() - name.size()), name))
        return {use.size() - name.size(), name.size()};
    // Neither half fits, so the whole use stands for the name.
    return {0, use.size()};
}

std::optional<Location> Bound::definition(const std::string &path, Position at,
                                          const OpenDocs &docs) {
    std::lock_guard lock(mutex_);
    const auto s = spot(path, at, docs);
    if (!s) return std::nullopt;
    const auto t = target_near(ws_, s->file, s->line, s->column);
    if (!t || t->kind != Target::declaration) return std::nullopt;
    const vb::FileModel &m = ws_.model(t->file);
    const size_t off = decl_offset(t->file, t->decl);
    // The target has no name in its text: the answer is the file, with an empty range at its
    // start.
    if (off == SIZE_MAX) return Location{m.name, {}};
    return Location{m.name, range(t->file, off, m.decls[t->decl].name.size(), docs)};
}

std::optional<std::vector<Reference>> Bound::references(const std::string &path, Position at,
                                                        bool include_declaration, bool this_file,
                                                        const OpenDocs &docs) {
    std::lock_guard lock(mutex_);
    const auto s = spot(path, at, docs);
    if (!s) return std::nullopt;
    const auto t = target_near(ws_, s->file, s->line, s->column);
    if (!t || t->kind != Target::declaration) return std::nullopt;
    std::vector<Reference> out;
    for (const Target &x : family(*t)) {
        const vb::FileModel &dm = ws_.model(x.file);
        const std::string_view name = dm.decls[x.decl].name;
        // With this_file, an accessor declared in another file is not listed, though its uses here
        // are.
        if (include_declaration && (!this_file || x.file == s->file)) {
            const size_t off = decl_offset(x.file, x.decl);
            if (off != SIZE_MAX)
                out.push_back({dm.name, range(x.file, off, name.size(), docs), true, true});
        }
        // Adds one use, narrowed to the part that names the declaration. An assignment to a
        // function's own name, Role::return_, is given as a write, just as the declaration above
        // is.
        const auto add = [&](FileId f, uint32_t u) {
            const vb::FileModel &m = ws_.model(f);
            const vb::NameUse &use = m.uses[u];
            const auto [from, len] = named_part(m.use_name(use), name);
            const Role role = ws_.bindings(f)[u].role;
            out.push_back({m.name, range(f, use.offset + from, len, docs),
                           role == Role::write || role == Role::return_, false});
        };
        // The request's own file can be answered from its bindings alone; otherwise uses_of
        // gathers the uses.
        if (this_file) {
            const Target want{Target::declaration, Role::read, x.file, x.decl};
            const vb::Bindings &b = ws_.bindings(s->file);
            for (uint32_t u = 0; u < b.size(); ++u)
                if (b[u].same(want)) add(s->file, u);
        } else {
            uses_of(x.file, x.decl, add);
        }
    }
    return out;
}

std::vector<Location> Bound::implementations(const std::string &path, Position at,
                                             const OpenDocs &docs) {
    std::lock_guard lock(mutex_);
    std::vector<Location> out;
    const auto s = spot(path, at, docs);
    if (!s) return out;
    const auto t = target_near(ws_, s->file, s->line, s->column);
    if (!t || t->kind != Target::declaration) return out;
    uses_of(t->file, t->decl, [&](FileId f, uint32_t u) {
        const vb::FileModel &m = ws_.model(f);
        const vb::NameUse &use = m.uses[u];
        const Role role = ws_.bindings(f)[u].role;
        // The name in an Implements statement is bound as a plain type, so the file's list of
        // those statements tells it from other uses of the type.
        const bool implements =
            role == Role::type &&
            std::find(m.implements.begin(), m.implements.end(), u) != m.implements.end();
        // Form_Load and Class_Initialize are bound to their module: they do
        // not implement it.
        if (role == Role::handler && t->decl == 0) return;
        if (role == Role::handler || role == Role::implements || implements)
            out.push_back({m.name, range(f, use.offset, use.length, docs)});
    });
    return out;
}

std::optional<BoundHover> Bound::hover(const std::string &path, Position at, const OpenDocs &docs) {
    std::lock_guard lock(mutex_);
    const auto s = spot(path, at, docs);
    if (!s) return std::nullopt;
    std::optional<Target> t = ws_.target_at(s->file, s->line, s->column);
    uint64_t column = s->column;
    // column moves together with the lookup, so that the name looked up below is the one the
    // target came from, even with the cursor just behind it.
    if (!t && s->column > 1) t = ws_.target_at(s->file, s->line, --column);
    if (!t) return std::nullopt;
    const vb::FileModel &here = ws_.model(s->file);
    BoundHover h;
    // The name hovered: the declaration or the use there.
    const auto hit = ws_.at(s->file, s->line, column);
    if (hit && hit->declaration) {
        const size_t off = decl_offset(s->file, hit->index);
        if (off != SIZE_MAX)
            h.range = range(s->file, off, here.decls[hit->index].name.size(), docs);
    } else if (hit) {
        const vb::NameUse &u = here.uses[hit->index];
        h.range = range(s->file, u.offset, u.length, docs);
    }
    // There is no declaration to quote for a runtime name, so only the name as written goes back
    // and the rest is left to the caller.
    if (t->kind == Target::builtin) {
        h.builtin = true;
        if (hit && !hit->declaration) h.text = here.use_name(here.uses[hit->index]);
        return h;
    }
    if (t->kind != Target::declaration) return std::nullopt;
    const vb::FileModel &m = ws_.model(t->file);
    const vb::Declaration &d = m.decls[t->decl];
    h.path = m.name;
    // The statement: from its first physical line, continued lines joined.
    uint64_t first = d.line;
    // kind_word is empty for a module, whose text is thus its bare name.
    if (t->decl == 0 || first == 0) {
        h.text = std::string(kind_word(d.kind)) + std::string(d.name);
    } else {
        // The name may stand on a continued line, as a parameter on the third line of a Sub does,
        // so this goes up to where the statement starts.
        while (first > 1 && continued(m.line_text(first - 1)))
            --first;
        std::string text;
        for (uint64_t l = first; l <= m.line_start.size(); ++l) {
            std::string_view part = trim(m.line_text(l));
            const bool more = continued(part);
            // Drops the underscore and the blanks before it, so that the joined text reads as one
            // line.
            if (more) part = trim(part.substr(0, part.size() - 1));
            if (!text.empty()) text += ' ';
            text += part;
            if (!more) break;
        }
        h.text = std::move(text);
        // The comment lines just above it.
        std::vector<std::string_view> comment;
        std::string_view body;
        for (uint64_t l = first - 1; l >= 1 && comment_line(m.line_text(l), body); --l)
            comment.push_back(body);
        for (auto it = comment.rbegin(); it != comment.rend(); ++it) {
            if (!h.comment.empty()) h.comment += '\n';
            h.comment += *it;
        }
    }
    // scope_words takes the Declaration of analysis.hpp, so the fields it reads are copied over
    // from the workspace's own kind.
    Declaration words;
    words.name = std::string(d.name);
    words.kind = t->decl == 0 ? m.module_kind : d.kind;
    words.access = d.access;
    words.module = std::string(m.module_name());
    words.module_kind = m.module_kind;
    if (d.scope != kNone) {
        words.parent = std::string(m.decls[d.scope].name);
        words.parent_kind = m.decls[d.scope].kind;
    }
    h.scope = t->decl == 0 ? std::string(vb::kind_name(m.module_kind)) + " " + words.module
                           : scope_words(words);
    return h;
}

// Returns the range and present name to edit, or the reason for refusing as text. rename calls it
// too, so both give the same reasons.
std::variant<std::pair<Range, std::string>, std::string>
Bound::prepare_rename(const std::string &path, Position at, const OpenDocs &docs) {
    std::lock_guard lock(mutex_);
    const auto s = spot(path, at, docs);
    if (!s) return std::string("the file is not in the workspace");
    const vb::FileModel &m = ws_.model(s->file);
    // The word at the place, for the refusals that need it.
    size_t from = s->offset, to = s->offset;
    // Widens to both sides, so the cursor may be anywhere in the word or at either end. The word
    // is used only for the tests and messages here; the range to edit comes from the binding.
    while (from > 0 && ident_byte(static_cast<uint8_t>(m.text[from - 1])))
        --from;
    while (to < m.text.size() && ident_byte(static_cast<uint8_t>(m.text[to])))
        ++to;
    const std::string word = m.text.substr(from, to - from);
    if (word.empty()) return std::string("there is no name here");
    if (vb::is_keyword(word)) return "'" + word + "' is a keyword";
    uint64_t column = s->column;
    std::optional<Target> t = ws_.target_at(s->file, s->line, column);
    if (!t && column > 1) t = ws_.target_at(s->file, s->line, --column);
    if (!t) return "'" + word + "' cannot be renamed";
    // Only a declaration in the workspace gets past this switch.
    switch (t->kind) {
    case Target::builtin:
        return "'" + word + "' is a name of the VB runtime";
    case Target::external:
        return "'" + word + "' is a member of a type the workspace does not declare";
    case Target::unresolved:
        return "nothing in the workspace declares '" + word + "'";
    case Target::none:
        return "'" + word + "' cannot be renamed";
    case Target::declaration:
        break;
    }
    if (t->decl == 0) return std::string("a module is renamed with its file and VB_Name");
    const vb::Declaration &d = ws_.model(t->file).decls[t->decl];
    // The name's own range at the place: the declaration's, or the part of
    // the use that names it.
    const auto hit = ws_.at(s->file, s->line, column);
    Range r;
    if (hit && hit->declaration) {
        const size_t off = decl_offset(s->file, hit->index);
        r = range(s->file, off, m.decls[hit->index].name.size(), docs);
    } else if (hit) {
        const vb::NameUse &u = m.uses[hit->index];
        // With the cursor on Text1_Change and Text1 as the target, only "Text1" is offered for
        // editing.
        const auto [a, n] = named_part(m.use_name(u), d.name);
        r = range(s->file, u.offset + a, n, docs);
    }
    return std::pair<Range, std::string>{r, std::string(d.name)};
}

// Returns the first reason against the rename, or nothing. It works on the bindings as they are
// before the edit and asks where the new name would bind elsewhere. fam must not be empty.
std::optional<std::string> Bound::refusal(const std::vector<Target> &fam,
                                          const std::string &new_name) {
    const Target &t = fam.front();
    const vb::FileModel &tm = ws_.model(t.file);
    const vb::Declaration &d = tm.decls[t.decl];
    // The accessors of one property share name and scope, and must not be taken for each other's
    // rivals.
    const auto in_family = [&](FileId f, uint32_t x) {
        return std::any_of(fam.begin(), fam.end(),
                           [&](const Target &y) { return y.file == f && y.decl == x; });
    };
    const auto where = [&](FileId f, uint32_t x) {
        const vb::FileModel &m = ws_.model(f);
        const vb::Declaration &y = m.decls[x];
        return "'" + std::string(y.name) + "' of " + std::string(m.module_name()) + " line " +
               std::to_string(y.line);
    };
    // The same scope already has the name.
    for (uint32_t x = 1; x < tm.decls.size(); ++x) {
        const vb::Declaration &y = tm.decls[x];
        if (in_family(t.file, x) || y.scope != d.scope || !vb::same_name(y.name, new_name))
            continue;
        // A label does not clash with a local or parameter of the same procedure.
        if (d.scope != kNone && y.kind == Kind::label) continue;
        return new_name + " is declared in the same scope: " + where(t.file, x);
    }
    // A use that would find another declaration of the new name first.
    for (const Target &x : fam) {
        // The callback only returns for the use at hand, so after the first clash this flag lets
        // the remaining calls leave early and keeps the first reason.
        bool hidden = false;
        std::string why;
        uses_of(x.file, x.decl, [&](FileId f, uint32_t u) {
            if (hidden) return;
            const vb::FileModel &m = ws_.model(f);
            const vb::NameUse &use = m.uses[u];
            // A qualified name such as x.Total or Me.Total is not looked up through the procedure
            // and module, so nothing there can hide it.
            if (use.flags & (vb::kMember | vb::kMe | vb::kWith | vb::kHandlerName)) return;
            for (uint32_t y = 1; y < m.decls.size(); ++y) {
                const vb::Declaration &z = m.decls[y];
                if (!vb::same_name(z.name, new_name) || (f == t.file && in_family(f, y))) continue;
                // A local of the new name in the procedure of the use is found first. If the
                // renamed name is itself a local of that procedure, the same-scope test above has
                // dealt with it.
                const bool local = use.procedure != kNone && z.scope == use.procedure &&
                                   !(f == t.file && d.scope == use.procedure);
                // In another file, that module's own names come before a Public one from here. Say
                // Total of Utils becomes Sum: a use in a module with its own Sum would then mean
                // that one.
                const bool module = f != t.file && z.scope == kNone;
                if (local || module) {
                    hidden = true;
                    why = new_name + " would be hidden at " + std::string(m.module_name()) +
                          " line " + std::to_string(m.place(use.offset).line) + " by " +
                          where(f, y);
                    return;
                }
            }
        });
        if (hidden) return why;
    }
    // A use of the new name that the renamed declaration would take over.
    const bool project_wide =
        d.scope == kNone && d.access != vb::Access::private_ && tm.module_kind == Kind::module;
    for (FileId f = 0; f < ws_.file_limit(); ++f) {
        if (!ws_.has_file(f) || (!project_wide && f != t.file)) continue;
        const vb::FileModel &m = ws_.model(f);
        const vb::Bindings &b = ws_.bindings(f);
        for (uint32_t u = 0; u < m.uses.size(); ++u) {
            const vb::NameUse &use = m.uses[u];
            if (use.flags &
                (vb::kMember | vb::kMe | vb::kWith | vb::kHandlerName | vb::kLabel | vb::kCc))
                continue;
            if (!vb::same_name(m.use_name(use), new_name)) continue;
            // Renaming a local can affect only uses inside its own procedure.
            if (d.scope != kNone && use.procedure != d.scope) continue;
            const Target &o = b[u];
            if (o.kind == Target::declaration) {
                const vb::Declaration &z = ws_.model(o.file).decls[o.decl];
                // Nearer than the renamed declaration: a local of its own
                // procedure, or its module's own where that is another.
                if (z.scope != kNone && z.scope == use.procedure && o.file == f) continue;
                if (d.scope == kNone && o.file == f && f != t.file && z.scope == kNone) continue;
            }
            return new_name + " is used at " + std::string(m.module_name()) + " line " +
                   std::to_string(m.place(use.offset).line) + " for " +
                   (o.kind == Target::declaration
                        ? where(o.file, o.decl)
                        : "a " + std::string(vb::target_name(o.kind)) + " name") +
                   ", which the renamed name would take";
        }
    }
    return std::nullopt;
}

std::variant<FileEdits, std::string> Bound::rename(const std::string &path, Position at,
                                                   const std::string &new_name,
                                                   const OpenDocs &docs) {
    // The new name is judged before the place, so a bad name gets its own message wherever the
    // cursor is.
    if (!valid_identifier(new_name)) {
        if (vb::is_keyword(new_name)) return "'" + new_name + "' is a keyword";
        return "'" + new_name + "' is not a valid name";
    }
    // Has to run before the lock below, as it takes mutex_ itself. The lock is free in between, so
    // the place and its target are looked up again and tested again afterwards.
    auto prepared = prepare_rename(path, at, docs);
    if (auto *why = std::get_if<std::string>(&prepared)) return *why;
    std::lock_guard lock(mutex_);
    const auto s = spot(path, at, docs);
    if (!s) return std::string("the file is not in the workspace");
    auto t = target_near(ws_, s->file, s->line, s->column);
    if (!t || t->kind != Target::declaration) return std::string("nothing to rename here");
    const std::vector<Target> fam = family(*t);
    if (auto why = refusal(fam, new_name)) return *why;

    FileEdits edits;
    // One place can be reached more than once, through the family, the uses and the handlers. The
    // first edit at an offset stands and later ones are dropped, since a client cannot apply two
    // edits to the same text.
    std::set<std::pair<std::string, size_t>> done; // (file, offset) edited
    const auto edit = [&](FileId f, size_t offset, size_t length, const std::string &text) {
        const std::string &name = ws_.model(f).name;
        if (!done.insert({name, offset}).second) return;
        edits[name].push_back({range(f, offset, length, docs), text});
    };
    // Handlers renamed with their control or WithEvents variable, so that
    // calls to them follow.
    std::vector<std::pair<Target, std::string>> handlers;
    for (const Target &x : fam) {
        const vb::FileModel &dm = ws_.model(x.file);
        const vb::Declaration &d = dm.decls[x.decl];
        const std::string_view old = d.name;
        if (size_t off = decl_offset(x.file, x.decl); off != SIZE_MAX)
            edit(x.file, off, old.size(), new_name);
        uses_of(x.file, x.decl, [&](FileId f, uint32_t u) {
            const vb::FileModel &m = ws_.model(f);
            const vb::NameUse &use = m.uses[u];
            const auto [a, n] = named_part(m.use_name(use), old);
            edit(f, use.offset + a, n, new_name);
            if (use.flags & vb::kHandlerName) {
                std::string renamed(m.use_name(use));
                // With Text1 renamed to Box, Text1_Change becomes Box_Change. The edit above
                // changes only the "Text1" part; the full new name is kept for the calls handled
                // below.
                renamed.replace(a, n, new_name);
                // The use inside a handler's name sits where the procedure is declared, so the
                // lookup there gives the procedure whose callers have to follow.
                if (auto h = ws_.at(f, m.place(use.offset).line, m.place(use.offset).column);
                    h && h->declaration)
                    handlers.push_back({{Target::declaration, Role::read, f, h->index}, renamed});
            }
        });
        // m_x_Evt of a WithEvents m_x whose class declares Evt: bound to the
        // event, named after the variable.
        if (d.kind == Kind::variable && (d.flags & vb::kWithEvents)) {
            const vb::Bindings &b = ws_.bindings(x.file);
            for (uint32_t u = 0; u < dm.uses.size(); ++u) {
                const vb::NameUse &use = dm.uses[u];
                const std::string_view un = dm.use_name(use);
                // The name must be longer than the variable and its underscore: for m_x, "m_x_" is
                // too short and "m_x_E" will do.
                if (!(use.flags & vb::kHandlerName) || un.size() <= old.size() + 1 ||
                    un[old.size()] != '_' || !vb::same_name(un.substr(0, old.size()), old))
                    continue;
                // The use has to be bound to an event of the very class the variable is declared
                // as. A matching name alone does not make it this variable's handler.
                if (b[u].kind != Target::declaration ||
                    ws_.model(b[u].file).decls[b[u].decl].kind != Kind::event ||
                    !vb::same_name(ws_.model(b[u].file).module_name(), d.type))
                    continue;
                edit(x.file, use.offset, old.size(), new_name);
                std::string renamed(un);
                renamed.replace(0, old.size(), new_name);
                const vb::Place p = dm.place(use.offset);
                if (auto h = ws_.at(x.file, p.line, p.column); h && h->declaration)
                    handlers.push_back(
                        {{Target::declaration, Role::read, x.file, h->index}, renamed});
            }
        }
    }
    for (const auto &handler : handlers) {
        // Named, not a structured binding: clang 14 does not let the lambda
        // below capture one.
        const Target &h = handler.first;
        const auto &renamed = handler.second;
        const std::string_view old = ws_.model(h.file).decls[h.decl].name;
        uses_of(h.file, h.decl, [&](FileId f, uint32_t u) {
            const vb::FileModel &m = ws_.model(f);
            const vb::NameUse &use = m.uses[u];
            // Only uses that spell the handler's whole name are replaced, since the replacement is
            // the whole new name.
            if (vb::same_name(m.use_name(use), old)) edit(f, use.offset, use.length, renamed);
        });
    }
    // Uses arrive in the order of the index and handlers last, so each file's edits are put in
    // text order here.
    for (auto &[file, list] : edits)
        std::sort(list.begin(), list.end(), [](const auto &a, const auto &b) {
            return a.first.start.line != b.first.start.line
                       ? a.first.start.line < b.first.start.line
                       : a.first.start.character < b.first.start.character;
        });
    return edits;
}

std::vector<CompletionItem> Bound::completion(const std::string &path, Position at,
                                              const OpenDocs &docs, bool &complete) {
    std::lock_guard lock(mutex_);
    complete = true;
    std::vector<CompletionItem> out;
    const auto s = spot(path, at, docs);
    if (!s) return out;
    const FileId here = s->file;
    const vb::FileModel &m = ws_.model(here);
    size_t from = s->offset;
    // Only what stands left of the cursor is the prefix: with the cursor after "To" in "Total",
    // names that start with "To" are offered.
    while (from > 0 && ident_byte(static_cast<uint8_t>(m.text[from - 1])))
        --from;
    const std::string prefix = m.text.substr(from, s->offset - from);
    std::unordered_set<std::string> seen;
    // Adds a declaration whose name starts with the prefix, whatever the case; an empty prefix
    // fits all names.
    const auto add = [&](const vb::FileModel &fm, const vb::Declaration &d, Kind kind) {
        if (d.name.empty() ||
            !vb::same_name(d.name.substr(0, std::min(prefix.size(), d.name.size())), prefix) ||
            d.name.size() < prefix.size())
            return;
        std::string key(d.name);
        for (char &c : key)
            c = static_cast<char>(ascii_lower(static_cast<uint8_t>(c)));
        if (out.size() >= kMaxCompletions) {
            complete = false;
            return;
        }
        // The first declaration of a name wins. The calls below go from the procedure to the
        // module to the other files, so the nearest one is the one shown.
        if (!seen.insert(key).second) return;
        std::string detail = d.type.empty() ? std::string(fm.module_name())
                                            : "As " + std::string(d.type) + " (" +
                                                  std::string(fm.module_name()) + ")";
        out.push_back({std::string(d.name), kind, std::move(detail)});
    };
    // The members of a module, a Type or an Enum.
    const auto members = [&](FileId f, uint32_t scope, bool any_access) {
        const vb::FileModel &fm = ws_.model(f);
        for (uint32_t d = 1; d < fm.decls.size(); ++d) {
            const vb::Declaration &x = fm.decls[d];
            if (x.scope != scope || x.kind == Kind::label || x.kind == Kind::cc_constant) continue;
            if (scope == kNone && !any_access && x.access == vb::Access::private_) continue;
            add(fm, x, x.kind);
        }
    };
    const auto find_module = [&](std::string_view name) -> std::optional<FileId> {
        for (FileId f = 0; f < ws_.file_limit(); ++f)
            if (ws_.has_file(f) && vb::same_name(ws_.model(f).module_name(), name)) return f;
        return std::nullopt;
    };
    const auto find_type = [&](std::string_view name) -> std::optional<Target> {
        // This file is searched first and the others in the second pass, so that a type declared
        // here wins over one of the same name elsewhere.
        for (int pass = 0; pass < 2; ++pass)
            for (FileId f = 0; f < ws_.file_limit(); ++f) {
                if (!ws_.has_file(f) || (pass == 0) != (f == here)) continue;
                const vb::FileModel &fm = ws_.model(f);
                for (uint32_t d = 1; d < fm.decls.size(); ++d)
                    if ((fm.decls[d].kind == Kind::type || fm.decls[d].kind == Kind::enumeration) &&
                        fm.decls[d].scope == kNone && vb::same_name(fm.decls[d].name, name))
                        return Target{Target::declaration, Role::read, f, d};
            }
        return std::nullopt;
    };

    if (from > 0 && m.text[from - 1] == '.') {
        // After "Q.": what Q is, or what its type is.
        const size_t q_end = from - 1;
        size_t q = q_end;
        // Walks back over the qualifier: in "Utils.Ad" from is at the A, q_end at the dot and q
        // ends at the U.
        while (q > 0 && ident_byte(static_cast<uint8_t>(m.text[q - 1])))
            --q;
        if (q == q_end) return out; // .X in With, f(x).y: not known here
        const std::string_view qname = std::string_view(m.text).substr(q, q_end - q);
        if (vb::same_name(qname, "Me")) {
            members(here, kNone, true);
            return out;
        }
        const vb::Place p = m.place(static_cast<uint32_t>(q));
        std::optional<Target> t = ws_.target_at(here, p.line, p.column);
        if (!t || t->kind != Target::declaration) return out;
        const vb::Declaration &d = ws_.model(t->file).decls[t->decl];
        // The qualifier is a module's name. Its Private names are offered only inside that module.
        if (t->decl == 0) {
            members(t->file, kNone, t->file == here);
        } else if (d.kind == Kind::type || d.kind == Kind::enumeration) {
            members(t->file, t->decl, true);
        } else if (!d.type.empty()) {
            // The qualifier is a variable or the like: its type is looked for among Types and
            // Enums first, then among modules, such as a class.
            if (auto ty = find_type(d.type)) {
                members(ty->file, ty->decl, true);
            } else if (auto f = find_module(d.type)) {
                members(*f, kNone, *f == here);
            }
        }
        return out;
    }
    // The procedure around the place: its parameters and locals first.
    const uint64_t line = s->line;
    for (uint32_t d = 1; d < m.decls.size(); ++d) {
        const vb::Declaration &x = m.decls[d];
        if (x.scope == kNone && procedure_kind(x.kind) && x.kind != Kind::declare &&
            x.kind != Kind::event && x.line <= line && line <= x.end_line) {
            // Procedures do not nest, so the first one whose lines hold the cursor is the only
            // one.
            members(here, d, true);
            break;
        }
    }
    members(here, kNone, true);
    // Enumerators of this module's enums.
    for (uint32_t d = 1; d < m.decls.size(); ++d)
        if (m.decls[d].kind == Kind::enumeration && m.decls[d].scope == kNone)
            members(here, d, true);
    // The Public names of standard modules, their enums' members, and the
    // modules by name: each file's sorted by name, searched by the prefix.
    for (FileId f = 0; f < ws_.file_limit() && complete; ++f) {
        if (!ws_.has_file(f)) continue;
        const vb::FileModel &fm = ws_.model(f);
        const std::vector<Named> &list = file_names(f);
        // The list and this search must use the same order. The prefix sorts before the names that
        // begin with it, so they stand together from here on and the first that does not fit ends
        // the loop.
        auto it = std::lower_bound(
            list.begin(), list.end(), prefix,
            [](const Named &n, const std::string &p) { return folded_less(n.name, p); });
        for (; it != list.end() && complete; ++it) {
            if (it->name.size() < prefix.size() ||
                !vb::same_name(it->name.substr(0, prefix.size()), prefix))
                break;
            // This file's own names were added above with Private ones included, so for it only
            // the module's name is still missing.
            if (it->decl == 0)
                add(fm, fm.decls.front(), fm.module_kind);
            else if (f != here)
                add(fm, fm.decls[it->decl], fm.decls[it->decl].kind);
        }
    }
    return out;
}

// Finds the call around the cursor by reading the text from the start of its statement, as a call
// being typed is seldom complete, and then builds the label from the bound declaration.
std::optional<Signature> Bound::signature(const std::string &path, Position at,
                                          const OpenDocs &docs) {
    std::lock_guard lock(mutex_);
    const auto s = spot(path, at, docs);
    if (!s) return std::nullopt;
    const FileId here = s->file;
    const vb::FileModel &m = ws_.model(here);
    // The logical line up to the place.
    uint64_t first = s->line;
    while (first > 1 && continued(m.line_text(first - 1)))
        --first;
    const size_t begin = m.line_start[first - 1];
    // Open parentheses (the name before each, commas inside), outside strings.
    struct Open {
        size_t name_end;
        size_t commas;
    };
    std::vector<Open> opens;
    size_t statement = begin, commas = 0;
    bool in_string = false;
    for (size_t k = begin; k < s->offset; ++k) {
        const char c = m.text[k];
        // A doubled quote inside a string ends it and starts it again at once, so it needs no case
        // of its own.
        if (in_string) {
            if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '\'') {
            // The cursor is in a comment.
            return std::nullopt;
        } else if (c == '(') {
            // Blanks between the name and its parenthesis are left out, so that name_end is right
            // behind the name in "Foo (" as well.
            size_t e = k;
            while (e > begin && (m.text[e - 1] == ' ' || m.text[e - 1] == '\t'))
                --e;
            opens.push_back({e, 0});
        } else if (c == ')') {
            if (!opens.empty()) opens.pop_back();
        } else if (c == ',') {
            // A comma belongs to the innermost open parenthesis. In "x = Max(a, Min(b, c), " Min
            // takes its comma with it when it closes, Max has 2, and its third parameter is the
            // active one.
            if (opens.empty())
                ++commas;
            else
                ++opens.back().commas;
        } else if (c == ':' && opens.empty()) {
            // A colon outside parentheses starts a new statement, and the commas before it no
            // longer count.
            statement = k + 1;
            commas = 0;
        }
    }
    if (in_string) return std::nullopt;
    size_t name_end = 0, active = 0;
    if (!opens.empty()) {
        name_end = opens.back().name_end;
        active = opens.back().commas;
    } else {
        // A Sub called without parentheses: the statement's first name, then
        // a space.
        size_t k = statement;
        while (k < s->offset && (m.text[k] == ' ' || m.text[k] == '\t'))
            ++k;
        size_t e = k;
        while (e < s->offset && (ident_byte(static_cast<uint8_t>(m.text[e])) || m.text[e] == '.'))
            ++e;
        // Call takes its arguments in parentheses, so without an open one there is no argument
        // yet.
        if (e - k == 4 && vb::same_name(std::string_view(m.text).substr(k, 4), "call"))
            return std::nullopt;
        // The name must be followed by a blank before the cursor: until then it is still being
        // typed.
        if (e == k || e >= s->offset || (m.text[e] != ' ' && m.text[e] != '\t'))
            return std::nullopt;
        name_end = e;
        active = commas;
    }
    // A parenthesis that only groups, as in "x = (", has no name before it.
    if (name_end == 0 || !ident_byte(static_cast<uint8_t>(m.text[name_end - 1])))
        return std::nullopt;
    // Looks at the last byte of the name, so that "Utils.Add" finds Add and not Utils.
    const vb::Place p = m.place(static_cast<uint32_t>(name_end - 1));
    const auto t = ws_.target_at(here, p.line, p.column);
    if (!t || t->kind != Target::declaration) return std::nullopt;
    const vb::FileModel &dm = ws_.model(t->file);
    const vb::Declaration &d = dm.decls[t->decl];
    if (!procedure_kind(d.kind)) return std::nullopt;
    Signature sig;
    sig.label = std::string(kind_word(d.kind)) + " " + std::string(d.name) + "(";
    bool any = false;
    // Parameters come after their procedure in the list. Locals, and what belongs to other
    // procedures, are passed over by the test below.
    for (uint32_t x = t->decl + 1; x < dm.decls.size(); ++x) {
        const vb::Declaration &a = dm.decls[x];
        if (a.scope != t->decl || a.kind != Kind::parameter) continue;
        if (any) sig.label += ", ";
        any = true;
        // Measured before the modifiers, so that the marked part covers them. In "Sub Log(ByVal s
        // As String)" the parameter runs from 8 to 25. The client's units are used, as it cuts the
        // label by them.
        const size_t start = label_units(sig.label, encoding_);
        if (a.flags & vb::kOptional) sig.label += "Optional ";
        if (a.flags & vb::kByVal) sig.label += "ByVal ";
        if (a.flags & vb::kParamArray) sig.label += "ParamArray ";
        sig.label += a.name;
        if (a.flags & vb::kArray) sig.label += "()";
        const std::string type = written_type(dm, decl_offset(t->file, x) + a.name.size());
        if (!type.empty()) sig.label += " As " + type;
        sig.parameters.push_back({start, label_units(sig.label, encoding_)});
    }
    sig.label += ")";
    // A Sub and an Event have no result; the others show the type written after their parameter
    // list.
    if (d.kind != Kind::sub && d.kind != Kind::event) {
        const std::string type = written_type(dm, decl_offset(t->file, t->decl) + d.name.size());
        if (!type.empty()) sig.label += " As " + type;
    }
    // This is just the number of commas, so it can lie past the last parameter, as with a
    // ParamArray.
    sig.active = active;
    return sig;
}

} // namespace tarnock::lsp

// tarnock refs and tarnock def: the declaration a name at FILE:LINE:COLUMN
// binds to, and every use bound to it, from a workspace of the files PATHS
// stand for.
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"
#include "line_loop.hpp"
#include "output.hpp"
#include "tarnock/vb/project.hpp"
#include "tarnock/vb/workspace.hpp"
#include "xref/parallel.hpp"
#include "xref/sources.hpp"

namespace tarnock::cli {
namespace {

namespace fs = std::filesystem;

// `read` has no option in these commands, so its defaults apply.
struct RefsArgs {
    std::string place;
    std::vector<std::string> paths;
    bool json = false;
    ReadOptions read;
    xref::SourceOptions sources;
};

// Line and column count from 1, the column in bytes.
struct Where {
    std::string file;
    uint64_t line = 0, column = 0;
};

// FILE:LINE:COLUMN, the file name itself may hold colons.
bool parse_place(const std::string &text, Where &w) {
    // Searching from the right leaves other colons to the file name: "C:/a.bas:12:5" gives
    // "C:/a.bas", 12 and 5. Refusing a colon at 0 rules out an empty file name and keeps `c2 - 1`
    // from wrapping.
    const size_t c2 = text.rfind(':');
    if (c2 == std::string::npos || c2 == 0) return false;
    const size_t c1 = text.rfind(':', c2 - 1);
    if (c1 == std::string::npos || c1 == 0) return false;
    auto number = [](std::string_view s, uint64_t &n) {
        // Eighteen digits always fit in 64 bits, so the sum below cannot overflow.
        if (s.empty() || s.size() > 18) return false;
        n = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + static_cast<uint64_t>(c - '0');
        }
        // Zero is refused, since lines and columns start at 1.
        return n > 0;
    };
    w.file = text.substr(0, c1);
    return number(std::string_view(text).substr(c1 + 1, c2 - c1 - 1), w.line) &&
           number(std::string_view(text).substr(c2 + 1), w.column);
}

// Brings different spellings of one path, such as "./a.bas" and "a.bas", to the same string. The
// file need not exist; if the path cannot be resolved it is compared as written.
std::string comparable(const std::string &path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// The nearest .vbp, from the file's directory up, that names the file; else
// the file's directory.
std::string default_path(const std::string &file) {
    const std::string want = comparable(file);
    // Case is folded on both sides because a project may spell a file's name in other case than
    // the disk does. Only ASCII letters are folded.
    std::string folded_want = want;
    for (char &c : folded_want)
        c = static_cast<char>(ascii_lower(static_cast<uint8_t>(c)));
    std::error_code ec;
    fs::path dir = fs::absolute(file, ec).parent_path();
    // Climbs at most 32 directories, so the search always ends.
    for (int depth = 0; depth < 32 && !dir.empty(); ++depth) {
        // With the error code, a directory that cannot be opened gives an empty loop, and the
        // search goes on in its parent.
        for (const auto &e : fs::directory_iterator(dir, ec)) {
            const std::string name = e.path().filename().string();
            // Five characters are the least: one at least before ".vbp", in either case.
            if (name.size() < 5 || !vb::same_name(name.substr(name.size() - 4), ".vbp")) continue;
            std::string text;
            LineReader r;
            if (!r.open(e.path().string())) continue;
            Line l;
            // Stops once the limit is reached, so a huge file with this extension is not read in
            // full.
            while (r.next(l) && text.size() < vb::kMaxProjectBytes)
                text.append(l.text).append("\n");
            vb::ProjectParser parser(text, false);
            vb::ProjectEntry entry;
            while (parser.next(entry)) {
                if (entry.kind != vb::EntryKind::module) continue;
                std::string path(entry.path);
                // Project files separate directories with backslashes, which are not separators on
                // every platform this path code runs on.
                std::replace(path.begin(), path.end(), '\\', '/');
                // Entries are relative to the project's own directory. The ".." parts are taken
                // out by text alone, without asking the file system.
                std::string got = (dir / path).lexically_normal().string();
                for (char &c : got)
                    c = static_cast<char>(ascii_lower(static_cast<uint8_t>(c)));
                if (got == folded_want) {
                    // As the user wrote FILE: relative where FILE was.
                    const fs::path rel = fs::path(file).parent_path();
                    fs::path up = rel;
                    // One ".." is added for each level between the file and the project. For
                    // src/a/m.bas with p.vbp in src, `up` becomes src/a/.. and the answer is
                    // src/p.vbp; for a bare m.bas with the project one level up it is ../p.vbp.
                    // `dir` was reached by the same steps, so the loop meets it.
                    for (fs::path d = fs::absolute(file, ec).parent_path(); d != dir;
                         d = d.parent_path())
                        up /= "..";
                    return (up / name).lexically_normal().string();
                }
            }
        }
        // The root is its own parent; without this the same directory would be read until the
        // depth runs out.
        if (dir == dir.parent_path()) break;
        dir = dir.parent_path();
    }
    const std::string parent = fs::path(file).parent_path().string();
    // A bare file name has an empty parent, which stands for the current directory.
    return parent.empty() ? "." : parent;
}

// The workspace of the files PATHS stand for and the projects they name.
int load(const RefsArgs &a, const std::vector<std::string> &paths, vb::Workspace &ws) {
    // Holds the sources to read and, added below, the projects named in `paths`, whose text the
    // workspace gets as well.
    std::vector<std::string> files;
    int status = xref::collect_sources(paths, files, a.sources);
    std::vector<std::pair<std::string, std::string>> texts;
    for (const std::string &p : paths)
        if (p.size() > 4 && vb::same_name(p.substr(p.size() - 4), ".vbp")) files.push_back(p);
    status = std::max(
        status, each_file(files, a.read, [&](const std::string &name, LineReader &r, bool binary) {
            // A project is read even if it looks binary; any other binary file is reported and
            // left out.
            const bool project =
                name.size() > 4 && vb::same_name(name.substr(name.size() - 4), ".vbp");
            if (binary && !project) {
                report_binary(name);
                return kLeftOut;
            }
            std::string text;
            // Room for the whole file at once: the workspace keeps the text,
            // and a string grown line by line holds up to twice its size.
            std::error_code ec;
            // Standard input has no size to ask for. When the size is unknown or is 4 GiB or more,
            // nothing is reserved and the string simply grows.
            const uintmax_t size = name == "-" ? 0 : std::filesystem::file_size(name, ec);
            if (!ec && size < (uintmax_t{1} << 32)) text.reserve(static_cast<size_t>(size));
            Line l;
            while (r.next(l)) {
                text.append(l.text);
                // An over-long line arrives in pieces. Its end is added after the last one only,
                // so the pieces join into one line again and the line numbers stay right.
                if (l.last_piece) text.append(l.end);
            }
            texts.emplace_back(name, std::move(text));
            return 0;
        }));
    // These faults are printed but leave `status` alone, which tells only of collecting and
    // reading the files. A line of 0 means that the fault has no line, and none is printed.
    for (const vb::Error &e : ws.load(std::move(texts), worker_threads(files.size(), 16)))
        error_line(e.file + (e.line ? ":" + std::to_string(e.line) : "") + ": " + e.message);
    return status;
}

std::string scope_of(const vb::FileModel &m, const vb::Declaration &d) {
    std::string s;
    // `d` must be a reference into m.decls, because the first declaration is known by its address.
    // It and declarations without an enclosing scope are described by the module itself.
    if (d.scope == vb::kNone || &d == &m.decls.front()) {
        s = std::string(vb::kind_name(m.module_kind)) + ' ' + std::string(m.module_name());
    } else {
        const vb::Declaration &p = m.decls[d.scope];
        // Names the module and the directly enclosing declaration only, as in Module1.Main, with
        // no further levels.
        s = std::string(vb::kind_name(p.kind)) + ' ' + std::string(m.module_name()) + '.' +
            std::string(p.name);
    }
    return s;
}

// For plain output only, where --utf8 decides the encoding; JSON text goes through json_text
// instead.
void text_of(std::string_view bytes, std::string &to) {
    append_source_text(bytes, out().utf8(), to);
}

// FILE:LINE:COLUMN: KIND, SCOPE, ACCESS
std::string declaration_line(const vb::Workspace &ws, const vb::Target &t, bool json) {
    const vb::FileModel &m = ws.model(t.file);
    const vb::Declaration &d = m.decls[t.decl];
    std::string s;
    // The JSON form also carries the declared name, which the plain line leaves out.
    if (json) {
        s = "{\"file\": ";
        json_name(m.name, s);
        s += ", \"line\": " + std::to_string(d.line) + ", \"column\": " + std::to_string(d.column) +
             ", \"name\": ";
        json_text(d.name, s);
        s += ", \"kind\": \"" + std::string(vb::kind_name(d.kind)) + "\", \"scope\": ";
        json_text(scope_of(m, d), s);
        s += ", \"access\": \"" + std::string(vb::access_name(d.access)) + "\"}\n";
        return s;
    }
    s = m.name + ':' + std::to_string(d.line) + ':' + std::to_string(d.column) + ": ";
    s += std::string(vb::kind_name(d.kind)) + ", ";
    text_of(scope_of(m, d), s);
    s += ", " + std::string(vb::access_name(d.access)) + '\n';
    return s;
}

// For a name that binds to no declaration of the workspace: the place printed is the one asked
// about, followed by what the name is.
std::string answer_line(const Where &w, vb::Target::Kind kind, bool json) {
    if (json) {
        std::string s = "{\"file\": ";
        json_name(w.file, s);
        return s + ", \"line\": " + std::to_string(w.line) +
               ", \"column\": " + std::to_string(w.column) + ", \"binds\": \"" +
               std::string(vb::target_name(kind)) + "\"}\n";
    }
    return w.file + ':' + std::to_string(w.line) + ':' + std::to_string(w.column) + ": " +
           std::string(vb::target_name(kind)) + '\n';
}

int run(const RefsArgs &a, bool refs) {
    Where w;
    if (!parse_place(a.place, w)) {
        usage_error(std::string(refs ? "refs" : "def") + ": " + a.place + ": not FILE:LINE:COLUMN");
        return kError;
    }
    std::vector<std::string> paths = a.paths;
    if (paths.empty()) paths.push_back(default_path(w.file));
    // Added even when PATHS are given, so that FILE is in the workspace although they may not
    // cover it.
    paths.push_back(w.file); // FILE itself, read once with the rest
    vb::Workspace ws;
    const int status = load(a, paths, ws);
    const std::string want = comparable(w.file);
    std::optional<vb::FileId> file;
    // Ids may have gaps, hence has_file. The names are compared in resolved form, since the
    // workspace may know FILE by another spelling, for example through a project.
    for (vb::FileId f = 0; f < ws.file_limit() && !file; ++f)
        if (ws.has_file(f) && comparable(ws.model(f).name) == want) file = f;
    if (!file) {
        error_line(w.file + ": not read");
        return kError;
    }
    // From here on FILE is printed as the workspace spells it, the same way as in the lines for
    // the uses.
    w.file = ws.model(*file).name;
    const std::optional<vb::Target> t = ws.target_at(*file, w.line, w.column);
    if (!t) {
        error_line(a.place + ": no name there");
        // Finding no name gives at least kLeftOut, and a worse status from loading is kept.
        return std::max(status, kLeftOut);
    }
    if (t->kind != vb::Target::declaration) {
        out().write(answer_line(w, t->kind, a.json));
        // For def, knowing that a name is builtin, external or unresolved is a full answer. For
        // refs it is not, as there is no declaration whose uses could be listed.
        return std::max(status, refs ? kLeftOut : 0);
    }
    out().write(declaration_line(ws, *t, a.json));
    if (!refs) return status;
    // The uses in file order (by name) and line order.
    struct Found {
        vb::FileId file;
        uint32_t use;
    };
    // Gathered first and written later, because the order by file name is known only when all uses
    // are in.
    std::vector<Found> found;
    ws.for_each_use_of(t->file, t->decl, [&](vb::FileId f, uint32_t u) {
        found.push_back({f, u});
    });
    // The sort must be stable: it compares file names only, and uses in the same file keep the
    // order in which for_each_use_of gave them.
    std::stable_sort(found.begin(), found.end(), [&](const Found &x, const Found &y) {
        return ws.model(x.file).name < ws.model(y.file).name;
    });
    std::string buf;
    for (const Found &f : found) {
        const vb::FileModel &m = ws.model(f.file);
        const vb::NameUse &u = m.uses[f.use];
        // A use stores only its byte offset; line and column are worked out here.
        const vb::Place p = m.place(u.offset);
        const std::string_view role = vb::role_name(ws.binding(f.file, f.use).role);
        if (a.json) {
            buf += "{\"file\": ";
            json_name(m.name, buf);
            buf += ", \"line\": " + std::to_string(p.line) +
                   ", \"column\": " + std::to_string(p.column) + ", \"role\": \"" +
                   std::string(role) + "\", \"text\": ";
            std::string line;
            json_text(m.line_text(p.line), buf);
            buf += "}\n";
        } else {
            buf += m.name + ':' + std::to_string(p.line) + ':' + std::to_string(p.column) + ": " +
                   std::string(role) + ": ";
            text_of(m.line_text(p.line), buf);
            buf += '\n';
        }
        // Written out whenever more than 65536 bytes have gathered, so that a name with very many
        // uses does not build one huge string.
        if (buf.size() > (1u << 16)) {
            out().write(buf);
            buf.clear();
        }
    }
    // Whatever is left since the last write.
    out().write(buf);
    return status;
}

// Both commands share their options and `run`; `refs` is captured by value, so each callback keeps
// its own.
void add(CLI::App &app, Context &ctx, bool refs) {
    auto *cmd = app.add_subcommand(
        refs ? "refs" : "def",
        refs ? "The declaration of the name at FILE:LINE:COLUMN, then every use bound to it: "
               "FILE:LINE:COLUMN: ROLE: text of the line"
             : "Where the name at FILE:LINE:COLUMN is declared (FILE:LINE:COLUMN: KIND, SCOPE, "
               "ACCESS), or what it is: builtin, external, unresolved");
    auto args = std::make_shared<RefsArgs>();
    cmd->add_option("place", args->place, "FILE:LINE:COLUMN (1-based, the column in bytes)")
        ->required();
    cmd->add_option("paths", args->paths,
                    "Files, directories and projects to bind in (default: the nearest .vbp "
                    "naming FILE, else FILE's directory)");
    cmd->add_flag("--json", args->json, "JSON Lines (Windows-1252 bytes as UTF-8)");
    // Sets the output directly while the options are processed, before the command's callback
    // runs, so RefsArgs needs no field for it.
    cmd->add_flag(
        "--utf8", [](int64_t) { out().set_utf8(true); }, "Print Windows-1252 text as UTF-8");
    cmd->add_flag("--strict-paths", args->sources.strict_paths, xref::kStrictPathsHelp);
    add_jobs_option(cmd);
    cmd->callback([&ctx, args, refs] { ctx.status = run(*args, refs); });
}

} // namespace

void add_refs_commands(CLI::App &app, Context &ctx) {
    add(app, ctx, true);
    add(app, ctx, false);
}

} // namespace tarnock::cli

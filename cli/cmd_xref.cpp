// tarnock xref and tarnock tags: what each name of a VB program is, where it
// is defined and where it is used, as a cross-reference or a tags file.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "commands.hpp"
#include "line_loop.hpp"
#include "safe_file.hpp"
#include "tarnock/vb/index.hpp"
#include "tarnock/vb/reader.hpp"
#include "tarnock/vb/tags.hpp"
#include "xref/bound.hpp"
#include "xref/parallel.hpp"
#include "xref/sources.hpp"

namespace tarnock::cli {
namespace {

namespace fs = std::filesystem;
using vb::Index;

// The threads the listing by name uses at most where -j is not given.
constexpr size_t kMostByNameThreads = 16;

struct XrefArgs {
    LineArgs line;
    bool json = false, defs = false, keywords = false, designer = false, locals = false;
    bool by_name = false;
    xref::SourceOptions sources;
    std::string name;
};

// Progress on a terminal, for walks over many files: DONE/TOTAL files once
// the walk has found every file, DONE/FOUND+ files while it goes on.
class Progress {
  public:
    explicit Progress(const char *command) : command_(command), on_(isatty(2)) {}
    void file(size_t done, size_t found, bool walked) {
        if (!on_ || found < kMany || (done % 16 != 0 && !(walked && done == found))) return;
        shown_ = true;
        std::fprintf(stderr, "\rtarnock: %s: %zu/%zu%s files\033[K", command_, done, found,
                     walked ? "" : "+");
    }
    ~Progress() {
        if (shown_) std::fputs("\r\033[K", stderr);
    }

  private:
    static constexpr size_t kMany = 50;
    const char *command_;
    bool on_, shown_ = false;
};

// Reads every source PATHS stand for into the index, each file once, as the
// walk finds them.
int read_sources(const char *command, const LineArgs &args, const xref::SourceOptions &sources,
                 vb::ReaderOptions options, Index &index) {
    Progress progress(command);
    int status = xref::read_sources_stream(
        args.files, sources, args.read, options, index, most_threads(),
        [&](size_t done, size_t found, bool walked) { progress.file(done, found, walked); });
    index.finish(static_cast<unsigned>(most_threads()));
    if (index.full()) {
        error_line(std::string(command) + ": too many uses to index (" +
                   std::to_string(index.most_places()) + " places at most); the rest are left out");
        status = kError;
    }
    return status;
}

size_t shown_definitions(const Index &index, uint32_t id) { return index.name(id).shown; }

// Source text appended as out().text() writes it.
void append_text(std::string_view bytes, bool utf8, Buffer &to) {
    if (!utf8) {
        to.append(bytes);
        return;
    }
    std::string wide;
    append_source_text(bytes, true, wide);
    to.append(wide);
}

// The fixed words of a definition's line: ": KIND, SCOPE-KIND " by the two
// kinds, and ", ACCESS" then ", ACCESS\n" by the access, each one run.
class DefinitionWords {
  public:
    DefinitionWords() {
        for (size_t k = 0; k < vb::kKinds; ++k)
            for (size_t s = 0; s < vb::kKinds; ++s)
                runs.add({": ", vb::kind_name(static_cast<vb::Kind>(k)), ", ",
                          vb::kind_name(static_cast<vb::Kind>(s)), " "});
        for (vb::Access a :
             {vb::Access::public_, vb::Access::private_, vb::Access::friend_, vb::Access::local}) {
            runs.add({", ", vb::access_name(a)});
            runs.add({", ", vb::access_name(a), "\n"});
        }
    }
    uint32_t kinds(vb::Kind kind, vb::Kind scope) const {
        return static_cast<uint32_t>(static_cast<size_t>(kind) * vb::kKinds +
                                     static_cast<size_t>(scope));
    }
    uint32_t access(vb::Access a, bool line_end) const {
        return static_cast<uint32_t>(vb::kKinds * vb::kKinds + 2 * static_cast<size_t>(a) +
                                     (line_end ? 1 : 0));
    }
    PaddedRuns runs;
};

// FILE:LINE:COLUMN: KIND, SCOPE-KIND SCOPE, ACCESS[, lib LIB]; `files` as
// for format_name().
void format_definition(const Index::Def &d, bool utf8, const PaddedRuns &files, Buffer &to) {
    static const DefinitionWords words;
    const uint32_t kinds = words.kinds(d.kind, d.parent.empty() ? d.module_kind : d.parent_kind);
    char *at = to.room(files.size(d.file) + words.runs.size(kinds) + d.module.size() +
                       d.parent.size() + d.lib.size() + 96 + 2 * PaddedRuns::kSlack);
    at = files.put(at, d.file);
    at = put_number(at, d.line);
    *at++ = ':';
    at = put_number(at, d.column);
    at = words.runs.put(at, kinds);
    if (!utf8) {
        at = put_bytes(at, d.module);
        if (!d.parent.empty()) {
            *at++ = '.';
            at = put_bytes(at, d.parent);
        }
        if (d.lib.empty()) {
            at = words.runs.put(at, words.access(d.access, true));
            to.commit(at);
            return;
        }
        at = words.runs.put(at, words.access(d.access, false));
        at = put_bytes(at, ", lib ");
        at = put_bytes(at, d.lib);
        *at++ = '\n';
        to.commit(at);
        return;
    }
    to.commit(at);
    append_text(d.module, utf8, to);
    if (!d.parent.empty()) {
        to.append(".");
        append_text(d.parent, utf8, to);
    }
    to.append(", ");
    to.append(vb::access_name(d.access));
    if (!d.lib.empty()) {
        to.append(", lib ");
        append_text(d.lib, utf8, to);
    }
    to.append("\n");
}

// The lines of a name: NAME: N definitions, M uses; then one definition or
// place a line. Those from line `from` to line `to` (0 is the first line).
// `files` holds each file's name and ":" as run number the file's.
void format_name(const Index &index, uint32_t id, bool defs_only, bool utf8,
                 const PaddedRuns &files, size_t from, size_t to, Buffer &out) {
    const Index::Name &n = index.name(id);
    // The spelling as written: as it stands, or made UTF-8.
    std::string wide;
    std::string_view spelling = n.spelling;
    if (utf8) {
        Buffer b;
        append_text(n.spelling, utf8, b);
        wide = b.view();
        spelling = wide;
    }
    if (from == 0) {
        // NAME: N definition(s), M use(s)
        char *at = out.room(spelling.size() + 64);
        at = put_bytes(at, spelling);
        at = put_bytes(at, ": ");
        at = put_number(at, n.shown);
        at = put_bytes(at, n.shown == 1 ? " definition, " : " definitions, ");
        at = put_number(at, n.uses);
        at = put_bytes(at, n.uses == 1 ? " use\n" : " uses\n");
        out.commit(at);
    }
    const size_t defs_end = 1 + size_t{n.defs};
    if (from < defs_end && to > 1) {
        index.for_each_definition(id, static_cast<uint32_t>(std::max<size_t>(from, 1) - 1),
                                  static_cast<uint32_t>(std::min(to, defs_end) - 1),
                                  [&](const Index::Def &d) {
                                      if (index.shown(d)) format_definition(d, utf8, files, out);
                                  });
    }
    if (defs_only || to <= defs_end) return;
    // FILE:LINE: use, or FILE:LINE: member .NAME, the ends copied 16 bytes
    // at a time from padded copies.
    static constexpr char kUse[16] = ": use\n";
    constexpr size_t kUseSize = std::char_traits<char>::length(kUse);
    thread_local std::string member_end;
    member_end.assign(": member .");
    member_end.append(spelling);
    member_end.push_back('\n');
    const size_t member_size = member_end.size();
    member_end.append(PaddedRuns::kSlack, '\0');
    const std::string_view member(member_end.data(), member_size);
    const size_t longest = 20 + std::max(kUseSize, member_size) + 2 * PaddedRuns::kSlack;
    index.for_each_place(id, static_cast<uint32_t>(std::max(from, defs_end) - defs_end),
                         static_cast<uint32_t>(to - defs_end), [&](const Index::Place &p) {
                             char *at = out.room(files.size(p.file) + longest);
                             at = files.put(at, p.file);
                             at = put_number(at, p.line);
                             if (!p.member) {
                                 std::memcpy(at, kUse, 16);
                                 at += kUseSize;
                             } else {
                                 at = put_padded(at, member);
                             }
                             out.commit(at);
                         });
}

// The names' lines in parts of kPartLines (a name's lines may be cut
// anywhere), formatted on threads and written in order.
void write_names(const Index &index, const std::vector<uint32_t> &ids, bool defs_only) {
    constexpr size_t kPartLines = 4096;
    const auto lines_of = [&](size_t k) {
        const Index::Name &n = index.name(ids[k]);
        return 1 + size_t{n.defs} + (defs_only ? 0 : size_t{n.places});
    };
    // Each part from the line `line` of the name ids[name] on.
    struct Cut {
        size_t name, line;
    };
    std::vector<Cut> cuts{{0, 0}};
    size_t in_part = 0;
    for (size_t k = 0; k < ids.size(); ++k) {
        const size_t lines = lines_of(k);
        size_t at = 0;
        while (in_part + (lines - at) > kPartLines) {
            at += kPartLines - in_part;
            cuts.push_back({k, at});
            in_part = 0;
        }
        in_part += lines - at;
    }
    cuts.push_back({ids.size(), 0});
    const bool utf8 = out().utf8();
    PaddedRuns files;
    for (uint32_t f = 0; f < index.files(); ++f)
        files.add({index.file(f), ":"});
    const size_t parts = cuts.size() - 1;
    if (parts > 16) out().widen_pipe();
    // A thread makes a part faster than the system takes it through a pipe
    // or into a file: four keep the one writing busy, and more only contend
    // with it (through a pipe, 35 ms on four against 37 ms on fifteen; into
    // a file, 40 ms against 46 ms for the 95 MB of the generated tree).
    constexpr unsigned kMostMakers = 4;
    const unsigned makers = std::min(worker_threads(parts, 1), kMostMakers);
    xref::write_parts_where_made(parts, makers, [&](size_t part, Buffer &to) {
        const Cut first = cuts[part], last = cuts[part + 1];
        for (size_t k = first.name; k < ids.size() && k <= last.name; ++k) {
            // Names a few ahead, then their places, asked for from memory.
            if (k + 16 < ids.size()) index.prefetch(ids[k + 16], false);
            if (k + 8 < ids.size()) index.prefetch_scopes(ids[k + 8], false);
            if (!defs_only && k + 4 < ids.size()) index.prefetch(ids[k + 4], true);
            if (k + 4 < ids.size()) index.prefetch_scopes(ids[k + 4], true);
            const size_t from = k == first.name ? first.line : 0;
            const size_t end = k == last.name ? last.line : lines_of(k);
            if (from < end) format_name(index, ids[k], defs_only, utf8, files, from, end, to);
        }
    });
}

void json_definition(const Index &index, const Index::Def &d, std::string &to) {
    to += "{\"kind\": \"";
    to += vb::kind_name(d.kind);
    to += "\", \"module\": ";
    json_text(d.module, to);
    to += ", \"scope_kind\": \"";
    to += vb::kind_name(d.parent.empty() ? d.module_kind : d.parent_kind);
    to += "\", \"scope\": ";
    json_text(d.parent.empty() ? std::string(d.module)
                               : std::string(d.module) + '.' + std::string(d.parent),
              to);
    to += ", \"access\": \"";
    to += vb::access_name(d.access);
    to += '"';
    if (!d.lib.empty()) {
        to += ", \"lib\": ";
        json_text(d.lib, to);
    }
    to += ", \"file\": ";
    json_name(index.file(d.file), to);
    to +=
        ", \"line\": " + std::to_string(d.line) + ", \"column\": " + std::to_string(d.column) + '}';
}

// {"name": ..., "uses": N, "definitions": [...], "places": [...]}, written
// as it is made.
void json_name_entry(const Index &index, uint32_t id, bool defs_only, std::string &buf) {
    const Index::Name &n = index.name(id);
    buf += "{\"name\": ";
    json_text(n.spelling, buf);
    buf += ", \"uses\": " + std::to_string(n.uses) + ", \"definitions\": [";
    bool first = true;
    index.for_each_definition(id, [&](const Index::Def &d) {
        if (!index.shown(d)) return;
        buf += first ? "" : ", ";
        first = false;
        json_definition(index, d, buf);
    });
    buf += ']';
    if (!defs_only) {
        buf += ", \"places\": [";
        first = true;
        index.for_each_place(id, [&](const Index::Place &p) {
            buf += first ? "{\"file\": " : ", {\"file\": ";
            first = false;
            json_name(index.file(p.file), buf);
            buf += ", \"line\": " + std::to_string(p.line);
            buf += p.member ? ", \"member\": true}" : "}";
            if (buf.size() > (1u << 16)) {
                out().write(buf);
                buf.clear();
            }
        });
        buf += ']';
    }
    buf += '}';
}

// The names to write: all, or the one --name asks for; with --defs only
// names with a definition.
std::vector<uint32_t> chosen_names(const Index &index, const XrefArgs &a) {
    std::vector<uint32_t> ids;
    if (!a.name.empty()) {
        uint32_t id = 0;
        const std::string_view bare = vb::bare_name(a.name);
        if (index.find(bare.empty() ? std::string_view(a.name) : bare, id)) ids.push_back(id);
    } else {
        ids = index.sorted_names();
    }
    if (a.defs) std::erase_if(ids, [&](uint32_t id) { return shown_definitions(index, id) == 0; });
    return ids;
}

int run_xref(const XrefArgs &a) {
    if (!a.by_name)
        return xref::run_bound_xref(a.line, a.sources,
                                    xref::BoundOptions{a.json, a.defs, a.keywords, a.name});
    // The listing by name keeps gaining up to sixteen threads (170 -> 150 ms
    // from eight to fifteen on a 1 M-line tree); the bound listing's memory
    // grows with its readers, and it stays at eight.
    allow_default_threads(kMostByNameThreads);
    // One thread takes every file into one shard: more would only scatter
    // the names it reads. The index is left for the system to take back at
    // exit (reachable from here, so no leak): giving back its blocks and
    // huge pages one by one costs more than the exit does.
    static Index *kept = nullptr;
    delete kept; // a listing before, in the same process
    kept = new Index(!a.defs, false, worker_threads(SIZE_MAX, 1) > 1 ? Index::kShardBits : 0);
    Index &index = *kept;
    const int status = read_sources("xref", a.line, a.sources,
                                    vb::ReaderOptions{true, a.keywords, a.designer}, index);
    const std::vector<uint32_t> ids = chosen_names(index, a);
    if (!a.json) {
        write_names(index, ids, a.defs);
    } else {
        std::string buf;
        for (size_t k = 0; k < ids.size(); ++k) {
            buf += k ? ",\n  " : "{\"names\": [\n  ";
            json_name_entry(index, ids[k], a.defs, buf);
            out().write(buf);
            buf.clear();
        }
        out().write(ids.empty() ? "{\"names\": []}\n" : "\n]}\n");
    }
    if (status == 0 && !a.name.empty() && ids.empty()) return 1;
    return status;
}

// File names as given, or relative to the tags file's directory where it is
// written elsewhere, so that an editor finds them from the tags file.
std::function<std::string(uint32_t)> tag_paths(const Index &index, const std::string &output) {
    std::error_code ec;
    const fs::path dir = fs::path(output).parent_path();
    const fs::path base = fs::absolute(dir, ec).lexically_normal();
    if (output == "-" || dir.empty() || base == fs::current_path(ec).lexically_normal())
        return [&index](uint32_t f) { return index.file(f); };
    // Each file's path is worked out once (fs::absolute asks for the current
    // directory every time), not once for each of its tags.
    auto known = std::make_shared<std::vector<std::optional<std::string>>>();
    return [&index, base, known](uint32_t f) {
        if (f >= known->size()) known->resize(f + 1);
        std::optional<std::string> &path = (*known)[f];
        if (!path) {
            const std::string &name = index.file(f);
            std::error_code e;
            path =
                name == "-"
                    ? name
                    : fs::absolute(name, e).lexically_normal().lexically_proximate(base).string();
        }
        return *path;
    };
}

// One line on stderr for each file whose tags were left out.
int report_left_out(const Index &index, const std::vector<uint32_t> &files) {
    for (const uint32_t f : files) {
        std::string name;
        for (const char c : index.file(f))
            name += c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : std::string(1, c);
        error_line(name + ": a tab or line end in the file name cannot be written in a tags "
                          "file; its tags are left out");
    }
    return files.empty() ? 0 : kError;
}

// The tags file's lines in parts of about kPartTags tags, made on threads
// and written in order through `write`.
std::vector<uint32_t> write_tags(const Index &index, const std::string &output,
                                 const std::function<void(std::string_view)> &write) {
    const vb::TagWriter writer(index, tag_paths(index, output));
    constexpr size_t kPartTags = 1024;
    const std::vector<uint32_t> &names = index.sorted_names();
    std::vector<size_t> cuts{0}; // each part from the name names[cuts[k]] on
    for (size_t k = 0, tags = 0; k < names.size(); ++k) {
        tags += index.name(names[k]).defs;
        if (tags >= kPartTags) {
            cuts.push_back(k + 1);
            tags = 0;
        }
    }
    if (cuts.back() != names.size()) cuts.push_back(names.size());
    const size_t parts = std::max<size_t>(cuts.size() - 1, 1);
    xref::write_parts(
        parts, worker_threads(parts, 1),
        [&](size_t part, Buffer &to) {
            std::string text;
            if (part == 0) vb::TagWriter::header(text);
            if (part + 1 < cuts.size()) writer.lines(cuts[part], cuts[part + 1], text);
            to.append(text);
        },
        write);
    return writer.left_out();
}

// The tags file through a new file renamed into place (SafeFile), or
// standard output.
int write_tags_file(const Index &index, const std::string &output) {
    if (output == "-") {
        return report_left_out(
            index, write_tags(index, output, [](std::string_view b) { out().write(b); }));
    }
    SafeFile file;
    int err = file.open(output);
    std::vector<uint32_t> left_out;
    if (err == 0) {
        left_out = write_tags(index, output, [&file](std::string_view b) { file.write(b); });
        err = file.commit();
    }
    const int status = report_left_out(index, left_out);
    if (err == 0) return status;
    error_line(output + ": " + std::strerror(err));
    return kError;
}

int run_tags(const XrefArgs &a, const std::string &output) {
    Index index(false, true);
    const int status = read_sources("tags", a.line, a.sources,
                                    vb::ReaderOptions{false, false, a.designer, a.locals}, index);
    return std::max(status, write_tags_file(index, output));
}

} // namespace

void add_xref_commands(CLI::App &app, Context &ctx) {
    const std::string paths_help =
        "Files, directories (" + xref::extensions({vb::FileKind::source}) +
        ", recursively) and projects (" +
        xref::extensions({vb::FileKind::project, vb::FileKind::group}) + "); none: standard input";
    const char *designer_help = "The controls of form and designer files are definitions";
    const char *strict_help = xref::kStrictPathsHelp;
    auto *xref = app.add_subcommand(
        "xref", "Definitions and uses of every name, sorted without regard to case: NAME: "
                "N definitions, M uses, then each definition (FILE:LINE:COLUMN: KIND, SCOPE, "
                "ACCESS) followed by the uses bound to it (FILE:LINE:COLUMN: ROLE), then the uses "
                "bound to none (FILE:LINE:COLUMN: ROLE, builtin|external|unresolved)");
    auto args = std::make_shared<XrefArgs>();
    add_line_options(xref, args->line);
    xref->get_option("files")->description(paths_help);
    xref->add_option("--name", args->name, "Only this name (any case, a type suffix ignored)");
    xref->add_flag("--defs", args->defs, "Definitions only");
    xref->add_flag("--json", args->json, "Print JSON (Windows-1252 bytes as UTF-8)");
    xref->add_flag("--keywords", args->keywords, "Count keywords (Dim, As, End, ...) as uses too");
    xref->add_flag("--designer", args->designer,
                   "With --by-name: the controls of form and designer files are definitions "
                   "(bound, they always are)");
    xref->add_flag("--by-name", args->by_name,
                   "Every use under its name, not bound: FILE:LINE: use or member .NAME");
    xref->add_flag("--strict-paths", args->sources.strict_paths, strict_help);
    add_jobs_option(xref, "up to 8; up to 16 with --by-name");
    xref->callback([&ctx, args] {
        out().set_utf8(args->line.utf8);
        ctx.status = run_xref(*args);
    });

    auto *tags = app.add_subcommand(
        "tags", "A tags file of the definitions (Universal Ctags extended format, sorted with "
                "case folded) for vim and other readers of ctags files");
    auto targs = std::make_shared<XrefArgs>();
    auto output = std::make_shared<std::string>("tags");
    add_line_options(tags, targs->line);
    tags->get_option("files")->description(paths_help);
    tags->add_option("-o,--output", *output, "The tags file to write (\"-\": standard output)")
        ->capture_default_str();
    tags->add_flag("--designer", targs->designer, designer_help);
    tags->add_flag("--strict-paths", targs->sources.strict_paths, strict_help);
    add_jobs_option(tags);
    tags->add_flag("--locals", targs->locals,
                   "Also the parameters, and the variables, constants and labels of procedures");
    tags->callback([&ctx, targs, output] { ctx.status = run_tags(*targs, *output); });
}

} // namespace tarnock::cli

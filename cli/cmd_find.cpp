// tarnock find: the lines where a name stands, as grep prints them.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

#include "commands.hpp"
#include "line_loop.hpp"
#include "simd/bytes.hpp"
#include "tarnock/vb/name_scan.hpp"
#include "tarnock/vb/reader.hpp"
#include "xref/parallel.hpp"
#include "xref/sources.hpp"

namespace tarnock::cli {
namespace {

struct FindArgs : LineArgs {
    std::string name;
    bool count = false;    // -c
    bool list = false;     // -l
    bool column = false;   // --column
    bool json = false;     // --json
    bool designer = false; // --designer: designer blocks and Attribute lines too
    vb::MatchOptions match;
    xref::SourceOptions sources{.once = false};
};

// Physical line `number` of a logical line, as it stands in the file.
void write_physical(const vb::LogicalLine &l, size_t number) {
    const size_t index = number - l.first_line();
    out().text(l.part(index));
    if (l.part_continues(index)) out().put('_');
}

// {"file": ..., "line": N, "column": C, "text": ...}
void write_json(const std::string &name, const vb::LogicalLine &l, vb::Place p,
                std::string &buffer) {
    buffer = "{\"file\": ";
    json_name(name, buffer);
    buffer += ", \"line\": " + std::to_string(p.line) +
              ", \"column\": " + std::to_string(p.column) + ", \"text\": ";
    const size_t index = p.line - l.first_line();
    std::string text(l.part(index));
    if (l.part_continues(index)) text += '_';
    json_text(text, buffer);
    buffer += "}\n";
    out().write(buffer);
}

// One file; answers whether the name was found in it and the status of its
// reading.
int find_in_file(const FindArgs &a, std::string_view bare, const std::string &name,
                 LineReader &reader, bool binary, bool &found) {
    const bool physical = a.read.physical;
    size_t lines = 0, last = 0;
    std::string buffer;
    // Only the first match counts when the file's name is all that is printed.
    const bool first_only = a.list || (binary && !a.count);
    // Most lines do not hold the name as a whole word at all: no token scan for them.
    const auto may_hold = [bare](std::string_view text) { return vb::may_hold_word(text, bare); };
    // Code only, as xref reads it: every line is told to `code` once, in
    // pass() or else in each_line(); `told` says pass() has told it.
    vb::CodeLines code;
    bool told = false;
    const auto not_code = [&](std::string_view text) {
        return !a.designer && code.line(text) != vb::CodeLines::code;
    };
    // Whole lines that cannot hold the name are passed over a block at a
    // time, their line ends counted, where none of them goes on in the next
    // and no designer block is being read (each of whose lines CodeLines
    // must see).
    const auto skip = [&](LineReader &r) {
        if (!a.designer && code.in_designer()) return;
        const std::string_view lines = r.whole_lines();
        if (lines.empty()) return;
        const auto line_start = [&](size_t at) {
            while (at > 0 && lines[at - 1] != '\n')
                --at;
            return at;
        };
        size_t end = vb::word_stop(lines, bare);
        if (end < lines.size()) end = line_start(end);
        // Every piece of half the longest line holds a line end, so that no
        // line passed over is too long to read (that is an error to report).
        constexpr size_t kPiece = (kMaxLength + 1) / 2;
        for (size_t at = 0; at < end; at += kPiece) {
            if (std::memchr(lines.data() + at, '\n', std::min(kPiece, end - at)) == nullptr) {
                end = line_start(at);
                break;
            }
        }
        if (end == 0) return;
        const auto *bytes = reinterpret_cast<const uint8_t *>(lines.data());
        r.pass_over(end, simd::count(bytes, end, '\n'));
    };
    const auto pass = [&](std::string_view text) {
        if (!may_hold(text)) {
            // After the designer block only Attribute lines are no code,
            // and this one cannot hold the name anyway.
            if (!a.designer && code.in_designer()) code.line(text);
            return true;
        }
        if (not_code(text)) return true;
        told = true;
        return false;
    };
    const auto each_line = [&](const vb::LogicalLine &l) {
        if (!std::exchange(told, false) && not_code(l.text())) return true;
        if (!may_hold(l.text())) return true;
        vb::for_each_match(l.text(), bare, a.match, [&](size_t at, size_t) {
            const vb::Place p = l.place(at);
            const bool new_line = p.line != last;
            last = p.line;
            lines += new_line ? 1 : 0;
            if (first_only || a.count) return;
            if (a.json) {
                write_json(name, l, p, buffer);
            } else if (new_line) {
                write_place(name, p.line);
                if (a.column) {
                    out().number(p.column);
                    out().put(':');
                }
                write_physical(l, p.line);
                out().put('\n');
            }
        });
        return !(first_only && lines > 0);
    };
    const int status = each_logical_line(name, reader, physical, skip, pass, each_line);
    found = found || lines > 0;
    if (a.list) {
        if (lines > 0) {
            out().write(name);
            out().put('\n');
        }
    } else if (a.count) {
        out().write(name);
        out().put(':');
        out().number(lines);
        out().put('\n');
    } else if (binary && lines > 0) {
        if (a.json) {
            buffer = "{\"file\": ";
            json_name(name, buffer);
            out().write(buffer + ", \"binary\": true}\n");
        } else {
            out().write("Binary file " + name + " matches\n");
        }
    }
    return status;
}

// What finding the name in one file on a worker gave, kept until its turn.
struct FileResult {
    std::string output, messages;
    int status = 0;
    bool found = false;
    bool in_turn = false; // large, or standard input: searched in its turn instead
};

// Files larger than this are searched in their turn on the calling thread,
// so that no output of theirs is held.
constexpr off_t kLargeFile = 1 << 20;

bool search_in_turn(const std::string &name) {
    struct stat st;
    return name == "-" || (::stat(name.c_str(), &st) == 0 && st.st_size > kLargeFile);
}

// Every file PATHS stand for, read on several threads as the walk finds
// them: each file's output and messages are kept on its worker and written
// in the files' order, the walk's faults in their place among them, so that
// they are those of one thread. `collected` is the worst status of the faults.
int find_in_files(const FindArgs &a, std::string_view bare, bool &found, int &collected) {
    const auto in_turn = [&](const std::string &name) {
        return each_file({name}, a.read, [&](const std::string &n, LineReader &r, bool binary) {
            return find_in_file(a, bare, n, r, binary, found);
        });
    };
    int status = 0;
    const auto fault = [&](const xref::SourceItem &item) {
        error_line(item.line);
        collected = std::max(collected, item.status);
    };
    const unsigned threads = most_threads();
    if (threads <= 1) {
        xref::each_source(a.files, a.sources, [&](xref::SourceItem &&item) {
            if (item.fault)
                fault(item);
            else
                status = std::max(status, in_turn(item.file));
        });
        return status;
    }
    const bool utf8 = out().utf8();
    std::vector<FileResult> slots(16 * static_cast<size_t>(threads));
    in_order_stream<xref::SourceItem>(
        threads, 16, slots, [&](const auto &push) { xref::each_source(a.files, a.sources, push); },
        [&](size_t, const xref::SourceItem &item, FileResult &r) {
            r.output.clear();
            r.messages.clear();
            r.status = 0;
            r.found = false;
            r.in_turn = !item.fault && search_in_turn(item.file);
            if (item.fault || r.in_turn) return;
            thread_local std::unique_ptr<Output> kept;
            if (!kept) kept = std::make_unique<Output>();
            kept->set_utf8(utf8);
            kept->divert(&r.output);
            thread_output = kept.get();
            divert_messages(&r.messages);
            r.status = each_file({item.file}, a.read,
                                 [&](const std::string &n, LineReader &reader, bool binary) {
                                     return find_in_file(a, bare, n, reader, binary, r.found);
                                 });
            kept->flush();
            thread_output = &standard_output;
            divert_messages(nullptr);
        },
        [&](size_t, const xref::SourceItem &item, const FileResult &r) {
            if (item.fault) {
                fault(item);
                return;
            }
            if (r.in_turn) {
                status = std::max(status, in_turn(item.file));
                return;
            }
            out().write(r.output);
            message(r.messages);
            status = std::max(status, r.status);
            found = found || r.found;
        });
    return status;
}

int run_find(const FindArgs &a) {
    // A name typed on a UTF-8 terminal: its accented letters are bytes
    // 0x80-0xBF in UTF-8, never name bytes, so it cannot be meant as bytes.
    const std::string latin1 = vb::bare_name(a.name).empty() ? latin1_from_utf8(a.name) : "";
    const std::string_view bare = vb::bare_name(latin1.empty() ? a.name : latin1);
    if (bare.empty()) {
        usage_error("find: NAME: not a name: " + a.name);
        return kError;
    }
    // Directories and projects as xref reads them; a file named twice is
    // searched twice, as grep does.
    bool found = false;
    int collected = 0;
    const int status = find_in_files(a, bare, found, collected);
    // A line left out may have held the name: that is an error, not "none".
    if (status != 0 || collected != 0) return kError;
    return found ? 0 : 1;
}

} // namespace

void add_find_command(CLI::App &app, Context &ctx) {
    auto *find = app.add_subcommand(
        "find", "The lines where NAME stands as a whole word in code (not designer blocks or "
                "Attribute lines), as FILE:LINE:text; ASCII "
                "letters match in either case, a member after . or ! matches, a type suffix "
                "does not matter; directories are walked for BASIC sources, projects (" +
                    xref::extensions({vb::FileKind::project, vb::FileKind::group}) +
                    ") read for their files; exit 0 found, 1 not found, 2 error");
    auto args = std::make_shared<FindArgs>();
    find->add_option("name", args->name, "The name (a type suffix may follow it)")->required();
    add_line_options(find, *args);
    find->get_option("files")->description(
        "Files, directories and projects (\"-\" or none: standard input)");
    find->add_flag("-c,--count", args->count, "Print FILE:COUNT, the number of lines found");
    find->add_flag("-l,--files-with-matches", args->list, "Print the names of the files only");
    find->add_flag("--column", args->column, "Print FILE:LINE:COLUMN:text");
    find->add_flag("--json", args->json,
                   "One JSON object a match: file, line, column, text (UTF-8)");
    find->add_flag("--comments", args->match.comments, "Find the name in comments too");
    find->add_flag("--strings", args->match.strings, "Find the name in string literals too");
    find->add_flag("--strict-paths", args->sources.strict_paths, xref::kStrictPathsHelp);
    add_jobs_option(find);
    find->add_flag("--designer", args->designer,
                   "Find the name in the designer blocks of form, control, class and designer "
                   "files and in Attribute lines too");
    find->callback([&ctx, args] {
        out().set_utf8(args->utf8);
        ctx.status = run_find(*args);
    });
}

} // namespace tarnock::cli

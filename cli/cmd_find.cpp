// tarnock find: the lines where a name stands, as grep prints them.
#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"
#include "lines.hpp"
#include "name_scan.hpp"

namespace tarnock::cli {
namespace {

struct FindArgs : LineArgs {
    std::string name;
    bool count = false;  // -c
    bool list = false;   // -l
    bool column = false; // --column
    bool json = false;   // --json
    vb::MatchOptions match;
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
    // Most lines do not hold the name's bytes at all: no token scan for them.
    const auto may_hold = [bare](std::string_view text) { return may_hold_name(text, bare); };
    const auto each_line = [&](const vb::LogicalLine &l) {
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
    const int status = each_logical_line(
        name, reader, physical, [&](std::string_view text) { return !may_hold(text); }, each_line);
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

int run_find(const FindArgs &a) {
    // A name typed on a UTF-8 terminal: its accented letters are bytes
    // 0x80-0xBF in UTF-8, never name bytes, so it cannot be meant as bytes.
    const std::string latin1 = vb::bare_name(a.name).empty() ? latin1_from_utf8(a.name) : "";
    const std::string_view bare = vb::bare_name(latin1.empty() ? a.name : latin1);
    if (bare.empty()) {
        usage_error("find: NAME: not a name: " + a.name);
        return kError;
    }
    std::vector<std::string> names;
    const bool walked = expand_paths(a.files, true, names);
    bool found = false;
    const int status =
        each_file(names, a.read, [&](const std::string &name, LineReader &r, bool binary) {
            return find_in_file(a, bare, name, r, binary, found);
        });
    // A line left out may have held the name: that is an error, not "none".
    if (status != 0 || !walked) return kError;
    return found ? 0 : 1;
}

} // namespace

void add_find_command(CLI::App &app, Context &ctx) {
    auto *find = app.add_subcommand(
        "find", "The lines where NAME stands as a whole word in code, as FILE:LINE:text; ASCII "
                "letters match in either case, a member after . or ! matches, a type suffix "
                "does not matter; directories are walked for BASIC sources; exit 0 found, 1 "
                "not found, 2 error");
    auto args = std::make_shared<FindArgs>();
    find->add_option("name", args->name, "The name (a type suffix may follow it)")->required();
    add_line_options(find, *args);
    find->get_option("files")->description("Files and directories (\"-\" or none: standard input)");
    find->add_flag("-c,--count", args->count, "Print FILE:COUNT, the number of lines found");
    find->add_flag("-l,--files-with-matches", args->list, "Print the names of the files only");
    find->add_flag("--column", args->column, "Print FILE:LINE:COLUMN:text");
    find->add_flag("--json", args->json,
                   "One JSON object a match: file, line, column, text (UTF-8)");
    find->add_flag("--comments", args->match.comments, "Find the name in comments too");
    find->add_flag("--strings", args->match.strings, "Find the name in string literals too");
    find->callback([&ctx, args] {
        out().set_utf8(args->utf8);
        ctx.status = run_find(*args);
    });
}

} // namespace tarnock::cli

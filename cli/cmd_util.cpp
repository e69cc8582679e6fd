// tarnock expand, fields, diskroom: the string, path and disk utilities on
// files, arguments and drives; expand and fields stream through the C++ API.
#include <iostream>
#include <span>
#include <string>
#include <vector>

#include "commands.hpp"
#include "line_loop.hpp"
#include "tarnock.h"
#include "tarnock/bytes.hpp"
#include "tarnock/memory_host.hpp"
#include "tarnock/util.hpp"
#include "text.hpp"

namespace tarnock::cli {
namespace {

// EXPANDTABS on every line of the files, each line with its own line end.
int expand_file(LineReader &reader, const std::string &name, int16_t width) {
    // One buffer serves all calls, so the expanded bytes last only until the next line is
    // expanded; each line is written out before the loop goes on.
    static uint8_t wide[kMaxLength];
    out().write(reader.bom());
    int status = 0;
    Line line;
    while (reader.next(line)) {
        std::string_view kept = line.text;
        // A line that is too long comes in pieces, each passed through unexpanded. Only the first
        // piece is reported, and the loop goes on, so later lines are still expanded though the
        // status is kLeftOut.
        if (line.too_long) {
            // Written as it stands, so that the lines after it keep their numbers.
            if (line.first_piece) report_long_line(name, line.number);
            status = kLeftOut;
        } else if (auto n = util::expanded_length(line.text, width)) {
            // With a width of 4, "a", tab, "b" becomes 6 bytes. Where expanded_length() gives no
            // value, the line is written unchanged.
            util::expand_tabs(line.text, width, std::span<uint8_t>(wide, *n));
            kept = std::string_view(reinterpret_cast<const char *>(wide), *n);
        }
        out().text(kept);
        out().write(line.end);
    }
    return status;
}

int run_expand(const LineArgs &args, const std::string &width_text) {
    auto width = parse_int16(width_text);
    if (!width) {
        usage_error("expand: -w: not a 16-bit integer: " + width_text);
        return kError;
    }
    return each_text_file(args.files, args.read, [&](const std::string &name, LineReader &r) {
        return expand_file(r, name, *width);
    });
}

// The PARSESTRING walk of one text, a field a line.
void walk_fields(std::string_view text, std::string_view delimiters) {
    // Positions count from 1, and 0 is the signal that the walk is over.
    uint16_t position = 1;
    do {
        const uint16_t from = position;
        const util::FieldStep step = util::next_field(text, delimiters, position);
        // The position is taken over before the field is printed and tested only at the end of the
        // loop, so a last field that comes back with position 0 is still printed.
        position = step.position;
        if (step.found) {
            out().text(step.field);
            out().put('\n');
        } else if (position == from) {
            break; // a position beyond the end is handed back unchanged
        }
    } while (position != 0);
}

int run_fields(const std::string &delimiter_text, const std::vector<std::string> &text,
               const ReadOptions &read) {
    std::string error;
    auto delimiters = host_string(delimiter_text, error);
    // The null test must come first, as a failed conversion has no string to ask for emptiness;
    // the message below tells the two cases apart.
    if (!delimiters || delimiters->empty()) {
        usage_error("fields: -d: " + (delimiters ? std::string("no delimiters") : error));
        return kError;
    }
    // Whether TEXT was given is decided by the vector having an element; the option takes at most
    // one, so only text[0] is read.
    if (!text.empty()) {
        auto bytes = host_string(text[0], error);
        if (!bytes) {
            usage_error("fields: TEXT: " + error);
            return kError;
        }
        walk_fields(*bytes, *delimiters);
        return 0;
    }
    return each_file({"-"}, read, [&](const std::string &name, LineReader &r, bool binary) {
        if (binary) {
            report_binary(name);
            return kLeftOut;
        }
        int status = 0;
        Line line;
        while (r.next(line)) {
            // Unlike expand, which copies an overlong line, this prints no fields from it: every
            // piece is skipped and the first one reported.
            if (!line.too_long) {
                walk_fields(line.text, *delimiters);
            } else if (line.first_piece) {
                report_long_line(name, line.number);
                status = kLeftOut;
            }
        }
        return status;
    });
}

int run_diskroom(const std::vector<std::string> &drives, const std::string &path) {
    for (const std::string &d : drives) {
        // The size test guards d[1] and the path after it. "D=/mnt" maps letter D to "/mnt", and
        // "D=" is refused as too short. Drives are mapped in turn, so those before a bad one are
        // already mapped when the command fails.
        if (d.size() < 3 || d[1] != '=' || tarnock_map_drive(d[0], d.c_str() + 2) != 0) {
            usage_error("diskroom: --drive: not LETTER=DIRECTORY: " + d);
            return kError;
        }
    }
    if (path.size() > tarnock::kMaxLength) {
        usage_error("diskroom: PATH: longer than 65535 bytes");
        return kError;
    }
    MemoryHost host;
    host.bind();
    // The cast prints the 32-bit result as unsigned: the bits 0xC0000000 show as 3221225472, not
    // as a negative number.
    std::cout << static_cast<uint32_t>(DISKROOM(host.make(path))) << '\n';
    return kSuccess;
}

} // namespace

void add_util_commands(CLI::App &app, Context &ctx) {
    auto *expand = app.add_subcommand(
        "expand", "Replace every tab with N spaces (EXPANDTABS), line by line, each line with "
                  "its own line end; \"-\" or no file is standard input");
    // The options write into these objects during parsing, after this function has returned; the
    // callback's copy of the pointer keeps them alive until then.
    auto args = std::make_shared<LineArgs>();
    // Kept as text so that run_expand() parses it and words the error itself.
    auto width = std::make_shared<std::string>("4");
    expand->add_option("-w,--width", *width, "Spaces per tab (default 4)");
    add_line_options(expand, *args, false);
    expand->callback([&ctx, args, width] {
        out().set_utf8(args->utf8);
        ctx.status = run_expand(*args, *width);
    });

    auto *fields = app.add_subcommand(
        "fields", "Walk the fields of TEXT, or of each line of standard input (PARSESTRING), and "
                  "print one field a line; DELIMS and TEXT take C escapes (\\t \\\\ \\xNN)");
    auto delimiters = std::make_shared<std::string>();
    auto text = std::make_shared<std::vector<std::string>>();
    auto read = std::make_shared<ReadOptions>();
    auto utf8 = std::make_shared<bool>(false);
    fields->add_option("-d,--delimiters", *delimiters, "Every byte is a delimiter")->required();
    fields->add_option("text", *text, "The text (default: each line of standard input)")
        ->expected(0, 1);
    fields->add_flag("--text", read->text, "Read binary input as text");
    fields->add_flag("--utf8", *utf8, "Write bytes 0x80-0xFF as Windows-1252 read into UTF-8");
    fields->callback([&ctx, delimiters, text, read, utf8] {
        out().set_utf8(*utf8);
        ctx.status = run_fields(*delimiters, *text, *read);
    });

    auto *diskroom = app.add_subcommand(
        "diskroom", "Free bytes of the drive that PATH's first character names (DISKROOM); "
                    "C is /, @ the current directory");
    auto drives = std::make_shared<std::vector<std::string>>();
    auto path = std::make_shared<std::string>();
    // Each --drive takes one value; otherwise the vector option would also swallow the PATH that
    // follows it.
    diskroom->add_option("--drive", *drives, "Map drive LETTER to a directory: LETTER=DIR")
        ->allow_extra_args(false);
    diskroom->add_option("path", *path, "The path; only its first byte counts")->required();
    diskroom->callback([&ctx, drives, path] { ctx.status = run_diskroom(*drives, *path); });
}

} // namespace tarnock::cli

// tarnock expand, fields, diskroom: the string, path and disk utilities on
// files, arguments and drives.
#include <iostream>
#include <string>
#include <vector>

#include "commands.hpp"
#include "input.hpp"
#include "tarnock.h"
#include "tarnock/bytes.hpp"
#include "tarnock/memory_host.hpp"
#include "text.hpp"

namespace tarnock::cli {
namespace {

// EXPANDTABS on every line of the files.
int run_expand(const std::vector<std::string> &files, const std::string &width_text) {
    auto width = parse_int16(width_text);
    if (!width) {
        std::cerr << "tarnock: expand: -w: not a 16-bit integer: " << width_text << '\n';
        return kError;
    }
    std::vector<InputFile> inputs;
    if (!read_inputs(files, inputs)) return kError;
    int status = kSuccess;
    MemoryHost host;
    host.bind();
    for (const InputFile &file : inputs) {
        std::string out;
        bool ok = for_each_line(file, [&](size_t, std::string_view line) {
            LineString s(host, line);
            int16_t w = *width;
            HostString r = EXPANDTABS(s.handle, &w);
            out += host.read(r).value_or("");
            out += '\n';
        });
        std::cout << out;
        if (!ok) status = kTooLong;
    }
    return status;
}

// The PARSESTRING walk of one text, a field a line.
void walk_fields(MemoryHost &host, std::string_view text, HostString delimiters, std::string &out) {
    LineString t(host, text);
    int16_t position = 1;
    do {
        const int16_t from = position;
        HostString field = PARSESTRING(&position, t.handle, delimiters);
        if (field != 0) {
            out += host.read(field).value_or("");
            out += '\n';
        } else if (position == from) {
            break; // a position beyond the end is handed back unchanged
        }
    } while (position != 0);
}

int run_fields(const std::string &delimiter_text, const std::vector<std::string> &text) {
    std::string error;
    auto delimiters = host_string(delimiter_text, error);
    if (!delimiters || delimiters->empty()) {
        std::cerr << "tarnock: fields: -d: " << (delimiters ? "no delimiters" : error) << '\n';
        return kError;
    }
    std::string out;
    MemoryHost host;
    host.bind();
    HostString d = host.make(*delimiters);
    if (!text.empty()) {
        auto bytes = host_string(text[0], error);
        if (!bytes) {
            std::cerr << "tarnock: fields: TEXT: " << error << '\n';
            return kError;
        }
        walk_fields(host, *bytes, d, out);
        std::cout << out;
        return kSuccess;
    }
    std::vector<InputFile> inputs;
    if (!read_inputs({}, inputs)) return kError;
    bool ok = for_each_line(
        inputs[0], [&](size_t, std::string_view line) { walk_fields(host, line, d, out); });
    std::cout << out;
    return ok ? kSuccess : kTooLong;
}

int run_diskroom(const std::vector<std::string> &drives, const std::string &path) {
    for (const std::string &d : drives) {
        if (d.size() < 3 || d[1] != '=' || tarnock_map_drive(d[0], d.c_str() + 2) != 0) {
            std::cerr << "tarnock: diskroom: --drive: not LETTER=DIRECTORY: " << d << '\n';
            return kError;
        }
    }
    if (path.size() > tarnock::kMaxLength) {
        std::cerr << "tarnock: diskroom: PATH: longer than 65535 bytes\n";
        return kError;
    }
    MemoryHost host;
    host.bind();
    std::cout << static_cast<uint32_t>(DISKROOM(host.make(path))) << '\n';
    return kSuccess;
}

} // namespace

void add_util_commands(CLI::App &app, Context &ctx) {
    auto *expand = app.add_subcommand(
        "expand", "Replace every tab with N spaces (EXPANDTABS), line by line; \"-\" or no file "
                  "is standard input");
    auto files = std::make_shared<std::vector<std::string>>();
    auto width = std::make_shared<std::string>("4");
    expand->add_option("-w,--width", *width, "Spaces per tab (default 4)");
    expand->add_option("files", *files, "Input files");
    expand->callback([&ctx, files, width] { ctx.status = run_expand(*files, *width); });

    auto *fields = app.add_subcommand(
        "fields", "Walk the fields of TEXT, or of each line of standard input (PARSESTRING), and "
                  "print one field a line; DELIMS and TEXT take C escapes (\\t \\\\ \\xNN)");
    auto delimiters = std::make_shared<std::string>();
    auto text = std::make_shared<std::vector<std::string>>();
    fields->add_option("-d,--delimiters", *delimiters, "Every byte is a delimiter")->required();
    fields->add_option("text", *text, "The text (default: each line of standard input)")
        ->expected(0, 1);
    fields->callback([&ctx, delimiters, text] { ctx.status = run_fields(*delimiters, *text); });

    auto *diskroom = app.add_subcommand(
        "diskroom", "Free bytes of the drive that PATH's first character names (DISKROOM); "
                    "C is /, @ the current directory");
    auto drives = std::make_shared<std::vector<std::string>>();
    auto path = std::make_shared<std::string>();
    diskroom->add_option("--drive", *drives, "Map drive LETTER to a directory: LETTER=DIR")
        ->allow_extra_args(false);
    diskroom->add_option("path", *path, "The path; only its first byte counts")->required();
    diskroom->callback([&ctx, drives, path] { ctx.status = run_diskroom(*drives, *path); });
}

} // namespace tarnock::cli

// The loop every line command shares: each file opened and read in turn, its
// failures reported, and its lines handed out physical or logical.
#pragma once

#include <algorithm>
#include <string>
#include <type_traits>
#include <vector>

#include "commands.hpp"
#include "input.hpp"
#include "output.hpp"
#include "tarnock/bytes.hpp"
#include "tarnock/vb/files.hpp"
#include "tarnock/vb/lines.hpp"

namespace tarnock::cli {

// "FILE:LINE: line longer than 65535 bytes" on stderr.
void report_long_line(const std::string &file, size_t line);
// "tarnock: FILE: binary file skipped (--text reads it as text)" on stderr.
void report_binary(const std::string &file);

// Calls fn(name, reader, binary) for every file that opens, `binary` telling
// whether it is to be read as a binary file. Files that cannot be opened or
// read to their end are reported. Returns the worst of fn's results and
// kError for a file that failed.
template <typename F>
int each_file(const std::vector<std::string> &names, const ReadOptions &options, F &&fn) {
    int status = 0;
    for (const std::string &name : names) {
        LineReader reader;
        if (!reader.open(name)) {
            error_line(name + ": " + reader.error());
            status = kError;
            continue;
        }
        const bool binary = read_as_binary(reader, name, options.text);
        status = std::max(status, fn(name, reader, binary));
        if (!reader.error().empty()) {
            error_line(name + ": " + reader.error());
            status = kError;
        }
    }
    return status;
}

// each_file() over the files the line commands name (no directory walk),
// with binary files reported and left out: fn(name, reader) reads the rest.
template <typename F>
int each_text_file(const std::vector<std::string> &files, const ReadOptions &options, F &&fn) {
    std::vector<std::string> names;
    expand_paths(files, names);
    return each_file(names, options, [&](const std::string &name, LineReader &r, bool binary) {
        if (binary) {
            report_binary(name);
            return kLeftOut;
        }
        return fn(name, r);
    });
}

// Calls fn(line); false when fn answers false (it needs no more lines).
template <typename F> bool go_on(F &fn, const vb::LogicalLine &line) {
    if constexpr (std::is_same_v<decltype(fn(line)), bool>) {
        return fn(line);
    } else {
        fn(line);
        return true;
    }
}

// Calls fn(const vb::LogicalLine &) for each logical line of the file (each
// physical line with `physical`), until fn answers false. A physical or logical line over 65535
// bytes is reported and left out, with the lines that continue it; the result is then kLeftOut,
// else 0.
//
// With `pass`, a physical line that is a logical line of its own and for which
// pass(text) is true is passed over without being read into a LogicalLine.
// With `skip`, skip(reader) is called before each line that would begin a
// logical line, and may pass over whole lines of the reader's
// (LineReader::pass_over) that each are a logical line of their own, no
// longer than 65535 bytes, for which pass would be true.
template <typename S, typename P, typename F>
int each_logical_line(const std::string &name, LineReader &reader, bool physical, S &&skip,
                      P &&pass, F &&fn) {
    vb::LogicalLine logical;
    int status = 0;
    bool open = false;     // `logical` waits for its next physical line
    bool skipping = false; // the lines continue one left out
    Line line;
    for (;;) {
        if (!open && !skipping) skip(reader);
        if (!reader.next(line)) break;
        if (!line.last_piece) continue;
        const bool join = !physical && vb::continues(line.text);
        if (skipping || line.too_long ||
            (open && logical.text().size() + line.text.size() > kMaxLength)) {
            if (!skipping)
                report_long_line(name, line.too_long ? line.number : logical.first_line());
            status = kLeftOut;
            skipping = join;
            open = false;
            continue;
        }
        if (!open && !join) {
            // A line of its own is read where it stands, in the reader's buffer.
            if (pass(line.text)) continue;
            logical.borrow(line.text, line.number);
            if (!go_on(fn, logical)) return status;
            continue;
        }
        if (!open) logical.clear();
        open = logical.append(line.text, line.number, !physical);
        if (!open && !go_on(fn, logical)) return status;
    }
    if (open) go_on(fn, logical);
    return status;
}

template <typename P, typename F>
int each_logical_line(const std::string &name, LineReader &reader, bool physical, P &&pass,
                      F &&fn) {
    return each_logical_line(
        name, reader, physical, [](LineReader &) {}, pass, fn);
}

template <typename F>
int each_logical_line(const std::string &name, LineReader &reader, bool physical, F &&fn) {
    return each_logical_line(
        name, reader, physical, [](std::string_view) { return false; }, fn);
}

// Writes "FILE:LINE:".
inline void write_place(const std::string &file, size_t line) {
    out().write(file);
    out().put(':');
    out().number(line);
    out().put(':');
}

} // namespace tarnock::cli

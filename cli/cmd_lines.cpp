// tarnock strip, statements, words: the BASIC line routines of the C++ API on
// source files, streamed.
#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"
#include "line_loop.hpp"
#include "tarnock/basic.hpp"
#include "tarnock/vb/name_scan.hpp"

namespace tarnock::cli {

void report_long_line(const std::string &file, size_t line) {
    message(file + ':' + std::to_string(line) + ": line longer than 65535 bytes\n");
}

void report_binary(const std::string &file) {
    error_line(file + ": binary file skipped (--text reads it as text)");
}

// The options write into `args` when the command line is parsed, so it must live until then; the
// commands here keep it in a shared_ptr. With `logical` false there is no --physical, and
// args.read.physical keeps its default.
void add_line_options(CLI::App *command, LineArgs &args, bool logical) {
    command->add_option("files", args.files, "Input files (\"-\" or none: standard input)");
    if (logical)
        command->add_flag("--physical", args.read.physical,
                          "Read one physical line at a time: no line continues at \" _\"");
    command->add_flag("--text", args.read.text, "Read binary files as text");
    command->add_flag("--utf8", args.utf8, "Write bytes 0x80-0xFF as Windows-1252 read into UTF-8");
}

namespace {

// ---- strip ------------------------------------------------------------------

// One file, each line without its comment and with its own line end; a
// comment that ends in " _" makes the lines that continue it comment too.
int strip_file(LineReader &reader, const std::string &name, bool physical) {
    // The byte order mark is not part of the first line's text, so it has to be written separately
    // to survive.
    out().write(reader.bom());
    int status = 0;
    // True while the next line continues a comment begun on an earlier one.
    bool in_comment = false;
    Line line;
    while (reader.next(line)) {
        if (line.too_long) {
            // Written as it stands, so that the lines after it keep their numbers.
            if (line.first_piece) report_long_line(name, line.number);
            // An over-long line comes in pieces, each passed through here; only the first is
            // reported, but the exit status shows that a line was not stripped.
            status = kLeftOut;
            out().text(line.text);
            out().write(line.end);
            // No comment is carried across an over-long line: the line after it is read as code
            // again.
            in_comment = false;
            continue;
        }
        // Stays empty for a line inside a continued comment, so that only its line end is written
        // and the line count does not change.
        std::string_view kept;
        bool comment = in_comment;
        if (!in_comment && !vb::may_hold_comment(line.text)) {
            kept = line.text; // most lines: no comment can be there
            comment = false;
        } else if (!in_comment) {
            // No value means that nothing of the line is kept, so all of it is comment. Otherwise
            // a shorter result shows that a comment was cut: "x = 1 ' note _" goes from 14 bytes
            // to 5, and its final " _" then makes the next line comment too.
            const auto stripped = basic::strip_comment(line.text);
            kept = stripped.value_or(std::string_view());
            comment = !stripped || stripped->size() < line.text.size();
        }
        // Code that ends in " _" without a comment does not set this, so the line after it is
        // searched for a comment of its own. The test uses the full text, since `kept` has lost
        // the comment's ending.
        in_comment = comment && !physical && vb::continues(line.text);
        out().text(kept);
        out().write(line.end);
    }
    return status;
}

// Works on physical lines, not joined ones, because each line must be written back with its own
// end; strip_file follows the continuations itself.
int run_strip(const LineArgs &args) {
    return each_text_file(args.files, args.read, [&](const std::string &name, LineReader &r) {
        return strip_file(r, name, args.read.physical);
    });
}

// ---- statements ---------------------------------------------------------------

int run_statements(const LineArgs &args, bool count_only) {
    return each_text_file(args.files, args.read, [&](const std::string &name, LineReader &r) {
        return each_logical_line(name, r, args.read.physical, [&](const vb::LogicalLine &l) {
            const std::string_view text = l.text();
            if (count_only) {
                write_place(name, l.first_line());
                out().put(' ');
                out().number(basic::count_statements(text));
                out().put('\n');
                return;
            }
            // Numbering starts again at 1 on each logical line.
            size_t k = 0;
            auto store = [&](std::string_view statement) {
                // A statement stands where its first byte does.
                write_place(name, l.place(statement.data() - text.data()).line);
                out().number(++k);
                out().write(": ");
                out().text(statement);
                out().put('\n');
                return true;
            };
            basic::split_statements(text, store);
        });
    });
}

// ---- words ------------------------------------------------------------------

int run_words(const LineArgs &args) {
    return each_text_file(args.files, args.read, [&](const std::string &name, LineReader &r) {
        return each_logical_line(name, r, args.read.physical, [&](const vb::LogicalLine &l) {
            const std::string_view text = l.text();
            // Positions count from 1, and 0 means that the line is used up. The test stands at the
            // end of the loop, so a last word that comes with position 0 is still printed.
            uint16_t position = 1;
            do {
                const basic::WordStep step = basic::next_word(text, position);
                if (!step.found) break;
                const vb::Place p = l.place(step.word.data() - text.data());
                write_place(name, p.line);
                out().number(p.column);
                out().write(": ");
                out().text(step.word);
                out().put('\n');
                position = step.position;
            } while (position != 0);
        });
    });
}

} // namespace

void add_line_commands(CLI::App &app, Context &ctx) {
    auto *strip = app.add_subcommand(
        "strip", "Each line without its comment and the spaces in front of it (NOCOMMENT), "
                 "with its own line end; the lines of a comment continued with \" _\" are "
                 "comment too");
    auto strip_args = std::make_shared<LineArgs>();
    add_line_options(strip, *strip_args);
    strip->callback([&ctx, strip_args] {
        // Set in the callback, because the flag has its value only after parsing.
        out().set_utf8(strip_args->utf8);
        ctx.status = run_strip(*strip_args);
    });

    auto *statements = app.add_subcommand(
        "statements", "Each statement of each logical line as FILE:LINE:N: statement "
                      "(GETSTATEMENTS)");
    auto st_args = std::make_shared<LineArgs>();
    auto count = std::make_shared<bool>(false);
    statements->add_flag("--count", *count, "Print FILE:LINE: count (NSTATEMENTS) instead");
    add_line_options(statements, *st_args);
    statements->callback([&ctx, st_args, count] {
        out().set_utf8(st_args->utf8);
        ctx.status = run_statements(*st_args, *count);
    });

    auto *words = app.add_subcommand(
        "words", "The names, numbers and literals of each logical line as FILE:LINE:COLUMN: "
                 "word (NEXTID)");
    auto word_args = std::make_shared<LineArgs>();
    add_line_options(words, *word_args);
    words->callback([&ctx, word_args] {
        out().set_utf8(word_args->utf8);
        ctx.status = run_words(*word_args);
    });
}

} // namespace tarnock::cli

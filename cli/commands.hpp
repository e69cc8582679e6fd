// The tarnock command's subcommands, one registration function per group.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "input.hpp"

namespace tarnock::cli {

// The command's exit statuses.
inline constexpr int kSuccess = 0;
inline constexpr int kLeftOut = 1; // a line or a binary file left out; or "not found"
inline constexpr int kError = 2;   // a bad argument, a file that cannot be read, a failed write

// Each subcommand's callback stores the command's exit status here.
struct Context {
    int status = 0;
};

// The arguments every line command takes.
struct LineArgs {
    std::vector<std::string> files;
    ReadOptions read;
    bool utf8 = false;
};
// FILES, --text, --utf8, and --physical for the commands that read logical
// lines.
void add_line_options(CLI::App *command, LineArgs &args, bool logical = true);

void add_frame_commands(CLI::App &app, Context &ctx); // exports, call
void add_xref_commands(CLI::App &app, Context &ctx);  // xref, tags
void add_refs_commands(CLI::App &app, Context &ctx);  // refs, def
void add_line_commands(CLI::App &app, Context &ctx);  // strip, statements, words
void add_find_command(CLI::App &app, Context &ctx);   // find
void add_util_commands(CLI::App &app, Context &ctx);  // string, path and disk utilities
void add_check_command(CLI::App &app, Context &ctx);  // check
void add_lsp_command(CLI::App &app, Context &ctx);    // lsp

} // namespace tarnock::cli

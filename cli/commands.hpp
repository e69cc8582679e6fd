// The tarnock command's subcommands, one registration function per subsystem.
#pragma once

#include <CLI/CLI.hpp>

namespace tarnock::cli {

// The command's exit statuses.
inline constexpr int kSuccess = 0;
inline constexpr int kTooLong = 1; // a line over 65535 bytes was left out
inline constexpr int kError = 2;   // a bad argument, or a file that cannot be read

// Each subcommand's callback stores the command's exit status here.
struct Context {
    int status = 0;
};

void add_frame_commands(CLI::App &app, Context &ctx); // exports, call
void add_basic_commands(CLI::App &app, Context &ctx); // BASIC line analysis
void add_util_commands(CLI::App &app, Context &ctx);  // string, path and disk utilities

} // namespace tarnock::cli

// tarnock: a host program for the TARNOCK library, working on BASIC source.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <string>

#include "commands.hpp"
#include "output.hpp"
#include "tarnock.h"
#include "tarnock/version.hpp"

namespace {

// The first argument that is not an option, when it names no subcommand.
const char *unknown_subcommand(const CLI::App &app, int argc, char **argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!arg.empty() && arg[0] == '-') continue;
        for (const CLI::App *sub : app.get_subcommands({}))
            if (sub->check_name(arg)) return nullptr;
        return argv[i];
    }
    return nullptr;
}

int run(CLI::App &app, tarnock::cli::Context &ctx, int argc, char **argv) {
    if (const char *name = unknown_subcommand(app, argc, argv)) {
        tarnock::cli::error_line(std::string("unknown subcommand: ") + name +
                                 " (tarnock --help lists them)");
        return 2;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        tarnock::cli::error_line(e.what());
        return 2;
    }
    return ctx.status;
}

} // namespace

int main(int argc, char **argv) {
    try {
        CLI::App app{std::string("tarnock: ") + tarnock_module_description() +
                     ", helper routines for BASIC source text"};
        app.set_version_flag("--version",
                             std::string("tarnock ") + std::string(tarnock::version()));
        app.require_subcommand(1);
        tarnock::cli::Context ctx;
        tarnock::cli::add_frame_commands(app, ctx);
        tarnock::cli::add_line_commands(app, ctx);
        tarnock::cli::add_find_command(app, ctx);
        tarnock::cli::add_xref_commands(app, ctx);
        tarnock::cli::add_util_commands(app, ctx);
        const int status = run(app, ctx, argc, argv);
        tarnock::cli::out().flush();
        // The commands that print through iostreams: their writes are
        // checked here.
        errno = 0;
        if (!std::cout.flush()) {
            std::fprintf(stderr, "tarnock: write error: %s\n",
                         std::strerror(errno != 0 ? errno : EIO));
            return 2;
        }
        return status;
    } catch (const std::bad_alloc &) {
        std::fputs("tarnock: out of memory\n", stderr);
        return 2;
    }
}

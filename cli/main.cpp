// tarnock: a host program for the TARNOCK library, working on BASIC source.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <new>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <unistd.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "commands.hpp"
#include "output.hpp"
#include "tarnock.h"
#include "tarnock/version.hpp"

namespace {

// Makes sure descriptors 0, 1 and 2 are open before the command opens any
// file: a closed one is opened on /dev/null for the use opposite to its own
// (input write-only, output and error read-only), so that no file takes its
// number and a write to a closed output fails with an error instead of going
// into that file. False when /dev/null cannot be had.
bool open_standard_descriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int got = open("/dev/null", (fd == 0 ? O_WRONLY : O_RDONLY) | O_NOCTTY);
        if (got < 0) return false;
        if (got != fd) {
            const int moved = dup2(got, fd);
            close(got);
            if (moved != fd) return false;
        }
    }
    return true;
}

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

// Help and the version go through the one checked writer, so that a failed
// write is reported as every other output's is.
int print_through_output(const CLI::App &app, const CLI::Error &e) {
    std::ostringstream text;
    const int status = app.exit(e, text);
    tarnock::cli::out().write(text.str());
    return status;
}

int run(CLI::App &app, tarnock::cli::Context &ctx, int argc, char **argv) {
    if (const char *name = unknown_subcommand(app, argc, argv)) {
        tarnock::cli::usage_error(std::string("unknown subcommand: ") + name);
        return tarnock::cli::kError;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return print_through_output(app, e);
    } catch (const CLI::CallForAllHelp &e) {
        return print_through_output(app, e);
    } catch (const CLI::CallForVersion &e) {
        return print_through_output(app, e);
    } catch (const CLI::ParseError &e) {
        tarnock::cli::usage_error(e.what());
        return tarnock::cli::kError;
    }
    return ctx.status;
}

// The heaps grow in steps of 16 MB, not of 128 KB: each step changes the
// process's mappings, which holds up every other thread's page faults while
// it is made, and the commands that read on threads grew theirs by
// thousands of steps over the generated tree of 1 M lines (the bound xref
// 6,275, check 5,844, refs 2,963, xref --by-name 457; 24-112 this way).
// Memory is only taken where it is written.
void grow_heaps_in_large_steps() {
#if defined(__GLIBC__) && defined(M_TOP_PAD)
    (void)mallopt(M_TOP_PAD, 16 << 20);
#endif
}

} // namespace

int main(int argc, char **argv) {
    grow_heaps_in_large_steps();
    if (!open_standard_descriptors()) {
        std::fprintf(stderr, "tarnock: /dev/null: %s\n", std::strerror(errno));
        return tarnock::cli::kError;
    }
    try {
        CLI::App app{std::string("tarnock: ") + tarnock_module_description() +
                     ", helper routines for BASIC source text"};
        // Help shows the command's name, not the path it was run by.
        app.name("tarnock");
        app.set_version_flag("--version",
                             std::string("tarnock ") + std::string(tarnock::version()));
        app.require_subcommand(1);
        tarnock::cli::Context ctx;
        tarnock::cli::add_frame_commands(app, ctx);
        tarnock::cli::add_line_commands(app, ctx);
        tarnock::cli::add_find_command(app, ctx);
        tarnock::cli::add_xref_commands(app, ctx);
        tarnock::cli::add_refs_commands(app, ctx);
        tarnock::cli::add_util_commands(app, ctx);
        tarnock::cli::add_check_command(app, ctx);
        tarnock::cli::add_lsp_command(app, ctx);
        const int status = run(app, ctx, argc, argv);
        tarnock::cli::out().flush();
        // The commands that print through iostreams: their writes are
        // checked here.
        errno = 0;
        if (!std::cout.flush()) {
            std::fprintf(stderr, "tarnock: write error: %s\n",
                         std::strerror(errno != 0 ? errno : EIO));
            return tarnock::cli::kError;
        }
        return status;
    } catch (const std::bad_alloc &) {
        std::fputs("tarnock: out of memory\n", stderr);
        return tarnock::cli::kError;
    }
}

// tarnock: a host program for the TARNOCK library, working on BASIC source.
#include <iostream>

#include "commands.hpp"
#include "tarnock.h"
#include "tarnock/version.hpp"

int main(int argc, char **argv) {
    CLI::App app{std::string("tarnock: ") + tarnock_module_description() +
                 ", helper routines for BASIC source text"};
    app.set_version_flag("--version", std::string("tarnock ") + std::string(tarnock::version()));
    app.require_subcommand(1);
    tarnock::cli::Context ctx;
    tarnock::cli::add_frame_commands(app, ctx);
    tarnock::cli::add_basic_commands(app, ctx);
    tarnock::cli::add_util_commands(app, ctx);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp &e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion &e) {
        return app.exit(e);
    } catch (const CLI::ParseError &e) {
        std::cerr << "tarnock: " << e.what() << '\n';
        return tarnock::cli::kError;
    }
    std::cout.flush();
    return ctx.status;
}

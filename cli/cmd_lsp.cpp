// lsp: the language server, over standard input and output.
#include "commands.hpp"
#include "server.hpp"

namespace tarnock::cli {

void add_lsp_command(CLI::App &app, Context &ctx) {
    CLI::App *cmd = app.add_subcommand(
        "lsp", "Serve the Language Server Protocol on standard input and output");
    // Clients that start servers with --stdio: the only transport there is.
    static bool stdio = false;
    cmd->add_flag("--stdio", stdio, "Talk over standard input and output (the default)");
    cmd->callback([&ctx] { ctx.status = lsp::serve(0, 1); });
}

} // namespace tarnock::cli

#include "commands.hpp"

namespace tarnock::cli {

void add_util_commands(CLI::App &, Context &) {}

} // namespace tarnock::cli

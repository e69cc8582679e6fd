#include "commands.hpp"

namespace tarnock::cli {

void add_basic_commands(CLI::App &, Context &) {}

} // namespace tarnock::cli

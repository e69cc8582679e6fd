// tarnock xref as the workspace binds it: every use listed under the
// declaration it binds to, with its column and role.
#pragma once

#include <string>

#include "line_loop.hpp"
#include "xref/sources.hpp"

namespace tarnock::cli::xref {

struct BoundOptions {
    bool json = false, defs = false, keywords = false;
    std::string name; // only this name, when given
};

// Loads the sources PATHS stand for into one workspace, binds them and
// writes the cross-reference; the exit status.
int run_bound_xref(const LineArgs &args, const SourceOptions &sources, const BoundOptions &o);

} // namespace tarnock::cli::xref

// The seam between the server and a model that finds a name's declarations
// by the name alone. The binding features (definition, references,
// highlights, implementations, rename, completion, signature help, hover)
// come from the bound workspace (bound.hpp); this model answers hover for a
// file the workspace has not bound yet.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "analysis.hpp"
#include "text.hpp"

namespace tarnock::lsp {

// A declaration and the file it is in.
struct Found {
    std::string path;
    Declaration declaration;
    Range name_range; // in the client's encoding
};

// A use or the declaration of a name, for references and highlights.
struct Occurrence {
    std::string path;
    Range range;
    bool write = false;
    bool declaration = false;
};

class Model {
  public:
    virtual ~Model() = default;

    // The declarations the name at byte `offset` of file `path` may stand
    // for, the likeliest first; empty when there is no name there.
    virtual std::vector<Found> declarations_at(const std::string &path, size_t offset) = 0;

    // Whether uses are bound to their declarations, so that the functions
    // below answer.
    virtual bool binds() const { return false; }
    // The declaration the name at `offset` is bound to.
    virtual std::optional<Found> definition_at(const std::string &, size_t) { return std::nullopt; }
    // Every use of a declaration, and the declaration itself when asked.
    virtual std::vector<Occurrence> references(const Found &, bool /*include_declaration*/) {
        return {};
    }
    // The procedures that implement an interface's member (Implements).
    virtual std::vector<Found> implementations(const Found &) { return {}; }
    // The names that can stand at `offset`.
    virtual std::vector<Found> completions(const std::string &, size_t) { return {}; }
};

} // namespace tarnock::lsp

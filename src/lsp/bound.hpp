// The server's side of the bound workspace: every file of the client's
// folders and every open document in one vb::Workspace, kept bound as they
// change, and the binding features answered from it (definition,
// references, highlights, implementations, hover, rename, completion and
// signature help) in the client's positions.
//
// The loader fills it from disk and the main thread from the editor; the
// open document's text wins over the file on disk. Every member takes the
// one lock, so a request waits for a load or an edit that is being bound.
#pragma once

#include <algorithm>
#include <compare>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "tarnock/vb/workspace.hpp"
#include "text.hpp"

namespace tarnock::lsp {

// The open document of a path, or null: positions in an open file are the
// editor's (a character 1252 lacks counts as it does there).
using OpenDocs = std::function<const Document *(const std::string &path)>;

struct Location {
    std::string path;
    Range range;
};

struct Reference {
    std::string path;
    Range range;
    bool write = false;
    bool declaration = false;
};

// What hover shows of a bound name; text in Windows-1252.
struct BoundHover {
    bool builtin = false; // a name of the runtime: `text` is the name
    std::string text;     // the declaration as written, continued lines joined
    std::string scope;    // "Public function in module Util"
    std::string comment;  // the comment lines above it, without their "'"
    std::string path;     // the file that declares it
    Range range;          // the name hovered
};

// What a rename does: the edits of each file (range, new text), or why not.
using FileEdits = std::map<std::string, std::vector<std::pair<Range, std::string>>>;

struct CompletionItem {
    std::string label; // Windows-1252
    vb::Kind kind = vb::Kind::variable;
    std::string detail; // Windows-1252: the declaration's type, or its module
};

struct Signature {
    std::string label;                                 // Windows-1252
    std::vector<std::pair<size_t, size_t>> parameters; // offsets into the label, client units
    size_t active = 0;
};

class Bound {
  public:
    explicit Bound(unsigned threads) : threads_(threads ? threads : 1) {}
    void set_encoding(Encoding e) { encoding_ = e; }

    // The files of a folder read from disk (sources, projects, groups), bound
    // once; an open document keeps the editor's text.
    void load(std::vector<std::pair<std::string, std::string>> files);
    // The editor's text of an open document (opened or changed).
    void open(const std::string &path, std::string bytes);
    // The document is closed; the disk's file takes its place when the loader
    // reads it again (disk), or it goes (gone).
    void close(const std::string &path);
    // A file read from disk, unless it is open.
    void disk(const std::string &path, std::string bytes);
    // A file deleted on disk, unless it is open.
    void gone(const std::string &path);
    // Removes the files under a folder (the path prefix), but the open ones.
    void remove_under(const std::string &prefix);
    bool has(const std::string &path);

    std::optional<Location> definition(const std::string &path, Position at, const OpenDocs &docs);
    // Every bound use and, when asked, the declaration; within `path` alone
    // for highlights.
    std::optional<std::vector<Reference>> references(const std::string &path, Position at,
                                                     bool include_declaration, bool this_file,
                                                     const OpenDocs &docs);
    // The event handlers and Implements members of the declaration at a
    // place, and the classes that implement an interface class.
    std::vector<Location> implementations(const std::string &path, Position at,
                                          const OpenDocs &docs);
    std::optional<BoundHover> hover(const std::string &path, Position at, const OpenDocs &docs);

    // The range of the name that can be renamed and its text, or the reason
    // it cannot (UTF-8 words, names in 1252).
    std::variant<std::pair<Range, std::string>, std::string>
    prepare_rename(const std::string &path, Position at, const OpenDocs &docs);
    // `new_name` in Windows-1252.
    std::variant<FileEdits, std::string> rename(const std::string &path, Position at,
                                                const std::string &new_name, const OpenDocs &docs);

    // The names in scope at a place (after "Q.", Q's members), by prefix;
    // `complete` false when the list was cut.
    std::vector<CompletionItem> completion(const std::string &path, Position at,
                                           const OpenDocs &docs, bool &complete);
    std::optional<Signature> signature(const std::string &path, Position at, const OpenDocs &docs);

  private:
    struct Spot;
    std::optional<Spot> spot(const std::string &path, Position at, const OpenDocs &docs) const;
    Range range(vb::FileId f, size_t offset, size_t length, const OpenDocs &docs) const;
    Position position(vb::FileId f, size_t offset, const OpenDocs &docs) const;
    // The declarations one name at a place stands for: the declaration and,
    // for a property, its other accessors.
    std::vector<vb::Target> family(const vb::Target &t) const;
    size_t decl_offset(vb::FileId f, uint32_t d) const;
    std::optional<std::string> refusal(const std::vector<vb::Target> &family,
                                       const std::string &new_name);

    // The names a file shows to every module (completion), sorted by name
    // with case folded; made again when the file changes.
    struct Named {
        std::string_view name; // in the file's model
        uint32_t decl;
    };
    const std::vector<Named> &file_names(vb::FileId f);
    void stale(const std::string &path);
    template <typename F> void uses_of(vb::FileId file, uint32_t decl, F &&fn);

    // The uses in other files bound to each file's declarations, sorted by
    // (declaration, file, use): references read a declaration's uses from
    // here and its own file's bindings, not every file's.
    struct Use {
        uint32_t decl;
        vb::FileId file;
        uint32_t use;
        auto operator<=>(const Use &) const = default;
    };
    void index_uses();
    // Brings the index up to date after set_file of `f`; `known` when the
    // file was in the workspace before.
    void reindex(vb::FileId f, bool known);
    void reindex(const std::string &path, bool known);
    std::vector<std::vector<Use>> into_;
    bool into_stale_ = true;

    std::mutex mutex_;
    std::vector<std::vector<Named>> names_;
    std::vector<bool> names_dirty_;
    bool names_stale_ = true;
    vb::Workspace ws_;
    std::set<std::string> open_;
    Encoding encoding_ = Encoding::utf16;
    unsigned threads_;
};

// Calls fn(file, use) for each use bound to the declaration, by file id and
// then in the order of the file.
template <typename F> void Bound::uses_of(vb::FileId file, uint32_t decl, F &&fn) {
    if (into_stale_) index_uses();
    const std::vector<Use> &into = into_[file];
    auto it = std::lower_bound(into.begin(), into.end(), Use{decl, 0, 0});
    for (; it != into.end() && it->decl == decl && it->file < file; ++it)
        fn(it->file, it->use);
    const vb::Target want{vb::Target::declaration, vb::Role::read, file, decl};
    const vb::Bindings &b = ws_.bindings(file);
    for (uint32_t u = 0; u < b.size(); ++u)
        if (b[u].same(want)) fn(file, u);
    for (; it != into.end() && it->decl == decl; ++it)
        fn(it->file, it->use);
}

// Whether a name is one VB takes for an identifier: a letter, then letters,
// digits and "_", at most 255 bytes, not a keyword.
bool valid_identifier(std::string_view name);

} // namespace tarnock::lsp

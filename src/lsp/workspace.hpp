// The workspace: the files under the client's folders, their projects and
// groups, and an index of every file's module-level symbols for
// workspace/symbol and for the declarations that hover finds by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis.hpp"
#include "text.hpp"

namespace tarnock::lsp {

// One symbol of the index.
struct IndexedSymbol {
    std::string name; // UTF-8
    Kind kind = Kind::module;
    std::string container; // UTF-8: the module, or the Type or Enum
    Range range;           // of the name, in the client's encoding
};

// What the index keeps of one file.
struct FileEntry {
    std::vector<IndexedSymbol> symbols;
    std::vector<Declaration> declarations; // module level and members
    std::vector<Range> ranges;             // each declaration's name
};

// The entry of a module's analysis, its ranges in `encoding`.
FileEntry make_entry(const Analysis &analysis, const Document &doc, Encoding encoding);

// Ranks a symbol's name for a query, without regard to ASCII case: 0 for the
// same name, 1 for a prefix, 2 for the query's letters in order, -1 for no
// match. An empty query matches every name as a prefix.
int match_rank(std::string_view name, std::string_view query);

class Index {
  public:
    // Puts a file's entry; `from_disk` entries do not replace an open file's.
    void put(const std::string &path, FileEntry entry, bool from_disk);
    void remove(const std::string &path);
    // Removes the files whose paths begin with `prefix`, but the open ones.
    void remove_under(const std::string &prefix);
    void set_open(const std::string &path, bool open);
    bool is_open(const std::string &path) const;
    bool has(const std::string &path) const;
    size_t size() const;

    struct Hit {
        std::string path;
        IndexedSymbol symbol;
    };
    // At most `limit` symbols matching `query`, best first: by rank, then
    // shorter names, then by name and path.
    std::vector<Hit> search(std::string_view query, size_t limit) const;
    // Sorts the names for search now rather than at the first search.
    void sort() const;
    // The declarations are dropped, and no longer kept: the bound workspace
    // answers for every file from now on.
    void forget_declarations();
    // The declarations of this name (ASCII case folded) outside `except`.
    struct Named {
        std::string path;
        Declaration declaration;
        Range range;
    };
    std::vector<Named> declarations_named(std::string_view name, const std::string &except) const;

  private:
    // What the index keeps of one file: the names and containers of its
    // symbols in one string, each symbol a few numbers into it.
    struct Stored {
        struct Symbol {
            uint32_t name = 0, name_size = 0; // in `text`
            uint32_t container = 0, container_size = 0;
            Kind kind = Kind::module;
            uint32_t start_line = 0, start_character = 0, end_line = 0, end_character = 0;
        };
        std::string text; // UTF-8
        std::vector<Symbol> symbols;
        std::vector<Declaration> declarations;
        std::vector<Range> ranges;
        std::string_view name(uint32_t s) const {
            return std::string_view(text).substr(symbols[s].name, symbols[s].name_size);
        }
        IndexedSymbol symbol(uint32_t s) const;
    };
    // Every file's symbols sorted by name with ASCII case folded, for
    // prefixes by binary search; `letters` has bit c % 64 set for each
    // folded byte c of the name, so that a subsequence that cannot match is
    // passed over cheaply. `name` points into the file's text, which stays
    // where it is until the file is put again or removed (and its entries
    // with it).
    struct Sorted {
        const std::string *path;
        const Stored *file;
        const char *name_data;
        uint32_t name_size;
        uint32_t symbol;
        uint64_t letters;
        std::string_view name() const { return {name_data, name_size}; }
    };
    static Sorted sorted(const std::string *path, const Stored &file, uint32_t s);
    static Stored store(FileEntry entry);
    void unsort(const std::string &path);
    void sort_in(const std::string &path, const Stored &file);
    void sort_all() const;

    mutable std::mutex mutex_;
    std::unordered_map<std::string, Stored> files_;
    std::unordered_set<std::string> open_;
    // Made whole at the first search (or sort()), then kept as files come
    // and go.
    mutable std::vector<Sorted> sorted_;
    mutable bool sorted_valid_ = false;
    bool keep_declarations_ = true;
};

// A problem with a project or group file, at a line of it.
struct ProjectProblem {
    std::string project; // the project's path
    size_t line = 0;     // 0-based
    std::string message; // UTF-8
};

// The files of a workspace folder: every BASIC source under it, and the
// modules its projects and groups name, wherever they are.
struct FolderFiles {
    std::vector<std::string> sources;  // each once, in byte order
    std::vector<std::string> projects; // the .vbp and .vbg files read
    std::vector<ProjectProblem> problems;
};

FolderFiles find_files(const std::string &folder);

// The problems of one project or group file, and its modules appended to
// `sources`; groups are followed into their projects.
std::vector<ProjectProblem> read_project(const std::string &path,
                                         std::vector<std::string> &sources);

// Whether the name has the extension of a BASIC source.
bool basic_source(std::string_view name);

// A file's bytes; false when it cannot be read or is over `limit` bytes.
bool read_file(const std::string &path, std::string &bytes, size_t limit);

} // namespace tarnock::lsp

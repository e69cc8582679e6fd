// The definition reader: what each name of a VB source file is, read from its
// logical lines. It knows the declaration statements, the designer block of
// form and control files and Attribute lines; it is no compiler, and a name it
// cannot place is reported as a plain use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tarnock/vb/files.hpp"
#include "tarnock/vb/kinds.hpp"
#include "tarnock/vb/lines.hpp"

namespace tarnock::vb {

enum class Access : uint8_t { public_, private_, friend_, local };
std::string_view access_name(Access access);

struct Definition {
    std::string_view name; // without a type suffix
    Kind kind = Kind::variable;
    Access access = Access::public_;
    std::string_view module; // the module's name (VB_Name, else the file's stem)
    Kind module_kind = Kind::module;
    // The procedure, Type, Enum, Declare or Event the name belongs to; empty
    // at module level.
    std::string_view parent;
    Kind parent_kind = Kind::module;
    std::string_view lib; // a Declare's library
    size_t line = 0, column = 0;
    // The physical line the name stands on, without its line end.
    std::string_view text;
    bool continued = false; // `text` ends in " _", its "_" left out
};

struct Use {
    std::string_view name; // without a type suffix
    bool member = false;   // after "." or "!"
    size_t line = 0, column = 0;
};

class Sink {
  public:
    virtual ~Sink() = default;
    virtual void definition(const Definition &def) = 0;
    virtual void use(const Use &use) = 0;
    // The uses of one logical line, in order: the reader hands a line's uses
    // in one call. By default use() of each.
    virtual void uses(const Use *list, size_t n) {
        for (size_t k = 0; k < n; ++k)
            use(list[k]);
    }
};

struct ReaderOptions {
    bool uses = true;      // report uses of names
    bool keywords = false; // keywords are uses too
    bool designer = false; // the designer's controls are definitions
    bool locals = true;    // parameters and the names a procedure declares are definitions
};

// The lines of a file that are no code: the designer block of a form,
// control, class or designer file (VERSION on the first line, then Begin ...
// End with BeginProperty ... EndProperty nested, to the End of the first
// Begin) and every Attribute line. Fed the text of each logical line in turn.
class CodeLines {
  public:
    enum Step : uint8_t { code, designer, begin, attribute };
    // What the next line is: code, a line of the designer block (`begin` for
    // one that opens a Begin block), or an Attribute line.
    Step line(std::string_view text);
    bool in_designer() const { return first_ || in_designer_; }
    int depth() const { return depth_; } // of the Begin blocks, after a `begin`

  private:
    bool first_ = true, in_designer_ = false, begun_ = false;
    int depth_ = 0;
};

// Reads one file's logical lines in order.
class ModuleReader {
    // What emit_uses() makes of a token: a name to report (`use`), a line
    // number a label uses, or nothing.
    enum Role : uint8_t { plain, use, defined, label_use };
    // Names declared at module level and in the procedure, folded, so that a
    // ReDim of an undeclared name declares it.
    class HashSet {
      public:
        void insert(uint64_t hash);
        bool contains(uint64_t hash) const;
        // Empty again, its memory kept.
        void clear();

      private:
        std::vector<uint64_t> slots_; // open addressing; 0 is an empty slot
        size_t size_ = 0;
    };

  public:
    // The reader's working memory: the arrays beside a line's tokens and the
    // sets of declared names. A caller that reads many files one after the
    // other keeps one for them, so that each file's reader starts with the
    // memory the files before it grew.
    class Scratch {
      private:
        friend class ModuleReader;
        std::vector<vb::Token> tokens; // the line's are the first n_
        // Beside each token of the line, as many as there are tokens.
        std::vector<Role> roles;
        std::vector<int16_t> keywords; // keyword_id() of a non-member name, or -1
        std::vector<Use> uses;         // emit_uses(): the line's
        // The numbers of the name tokens the scan made uses.
        std::vector<uint32_t> named;
        HashSet module_names, proc_names;
    };

    // With `scratch`, its memory is used (and the reader must be the only
    // one using it while it reads), else memory of the reader's own.
    ModuleReader(std::string_view file_name, ReaderOptions options, Sink &sink,
                 Scratch *scratch = nullptr);
    ModuleReader(const ModuleReader &) = delete;
    ModuleReader &operator=(const ModuleReader &) = delete;
    void line(const vb::LogicalLine &line);
    // Whether line() can make anything of a logical line with this text;
    // false only where the reader would find nothing in it (without uses).
    bool may_matter(std::string_view text) const {
        // With uses, or in a block, every line matters: the look at its words
        // is for the lines between the definitions otherwise.
        return options_.uses || code_lines_.in_designer() || !block_.empty() || may_define(text);
    }

  private:
    bool may_define(std::string_view text) const;
    void designer_line();
    struct Modifiers {
        Access access = Access::public_;
        bool given = false, dim = false, is_static = false;
    };
    void statement(size_t begin, size_t end, bool first, bool colon_after);
    bool declares_nothing(size_t i) const;
    Modifiers modifiers(size_t &i) const;
    void declaration(size_t i, size_t end, const Modifiers &m);
    size_t procedure(size_t i, size_t end, Kind kind, Access access, bool declare);
    size_t parameters(size_t i, size_t end, std::string_view parent, Kind parent_kind);
    void variables(size_t i, size_t end, Kind kind, Access access, bool redim);
    void remember(std::string_view name, bool local);
    bool declared(std::string_view name) const;
    void block_member(size_t i, size_t end);
    void label_targets(size_t i, size_t end);
    void define(size_t token, Kind kind, Access access, std::string_view parent = {},
                Kind parent_kind = Kind::module, std::string_view lib = {});
    // The same for the name at [offset, offset + length) of the line.
    void define_at(size_t offset, size_t length, Kind kind, Access access, std::string_view parent,
                   Kind parent_kind, std::string_view lib);
    void emit_uses();

    bool word(size_t i, int keyword) const;             // the keyword kw(...)
    bool named(size_t i, std::string_view upper) const; // a non-member name token
    bool punct(size_t i, char c) const;
    std::string_view text(size_t i) const;
    bool line_number(size_t i) const;              // digits only: 10, not 1.5, &H10 or 10#
    size_t skip_group(size_t i, size_t end) const; // past a (...) at i

    ReaderOptions options_;
    Sink &sink_;
    std::string module_;
    Kind module_kind_;
    CodeLines code_lines_;
    // The procedure or Type/Enum block being read.
    std::string proc_;
    Kind proc_kind_ = Kind::sub;
    std::string block_;
    Kind block_kind_ = Kind::type;
    Access block_access_ = Access::public_; // its members have the block's
    Scratch own_;                           // where the caller gives none
    Scratch &scratch_;
    HashSet &module_names_ = scratch_.module_names, &proc_names_ = scratch_.proc_names;

    const vb::LogicalLine *line_ = nullptr;
    std::vector<vb::Token> &tokens_ = scratch_.tokens;
    size_t n_ = 0;
    std::vector<Role> &roles_ = scratch_.roles;
    std::vector<int16_t> &keywords_ = scratch_.keywords;
    std::vector<Use> &uses_ = scratch_.uses;
    std::vector<uint32_t> &named_ = scratch_.named;
    size_t names_ = 0;        // of named_, the line's
    bool jumps_ = false;      // the line holds GoTo, GoSub, Resume, Then or Else
    bool label_uses_ = false; // label_targets() found a line number used
};

} // namespace tarnock::vb

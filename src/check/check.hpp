// tarnock::check: inspections of VB6 source, their findings and the fixes that
// keep what the program does. Plain C++ over byte views; errors come back as
// values and nothing is printed.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "check/inspections.hpp"
#include "tarnock/vb.hpp"
#include "tarnock/vb/workspace.hpp"

namespace tarnock::check {

using Set = std::bitset<kCount>;

// The inspection of this name (ASCII case folded), if there is one.
std::optional<Id> find_inspection(std::string_view name);

// ---- One module, read -----------------------------------------------------------

// What a statement is, by its first words.
enum class Kind : uint8_t {
    other,
    option,      // Option ...
    deftype,     // DefInt A-Z ...
    declaration, // Dim, Private x, Public x, Global x, Static x, ReDim
    constant,    // [access] Const
    type_head,   // [access] Type, Enum
    type_end,    // End Type, End Enum
    declare,     // [access] Declare
    event,       // [access] Event
    implements,  // Implements
    proc_head,   // [access] [Static] Sub/Function/Property Get|Let|Set
    proc_end,    // End Sub/Function/Property
    if_block,    // If ... Then (nothing after Then)
    if_line,     // If ... Then statement... (the statements after Then apart)
    elseif,
    else_,
    end_if,
    select,
    case_,
    end_select,
    for_,
    for_each,
    next,
    do_,
    loop,
    while_,
    wend,
    with,
    end_with,
    attribute, // Attribute lines (module and member attributes)
    field,     // a line inside Type...End Type or Enum...End Enum
};

struct Statement {
    uint32_t line = 0;           // logical line index
    uint32_t begin = 0, end = 0; // its tokens in that line, [begin, end)
    Kind kind = Kind::other;
    int32_t procedure = -1; // index into procedures, or -1 at module level
};

struct LogicalLine {
    vb::LogicalLine text;
    std::span<const vb::Token> tokens; // the comment, if any, last
    std::span<const int16_t> keywords; // each token's keyword number, or -1
    bool header = false;               // the designer block or the VERSION lines
    bool code = false;                 // holds a statement
    bool too_long = false;             // over 65535 bytes: left out
};

struct Procedure {
    uint32_t head = 0, end = 0; // statements; end == head when it has no end
    uint32_t name = 0;          // the name's token in the head statement
    bool function = false;      // returns a value (Function, Property Get)
    bool property_put = false;  // Property Let or Set
};

// The branches and bodies of blocks: If/ElseIf/Else branches, Case branches,
// loops and procedures, each with the statements directly in it.
enum class BlockKind : uint8_t { if_, elseif, else_, case_, for_, for_each, do_, while_, with };
struct Block {
    BlockKind kind;
    uint32_t opener = 0; // statement
    uint32_t closer = 0; // the statement that ends it
    uint32_t content = 0;
    bool exit_do = false; // an Exit Do directly in it (not in a nested Do)
};

class ModuleView {
  public:
    // Reads `bytes`, the file's text after any byte-order mark.
    ModuleView(std::string_view file_name, std::string_view bytes) { read(file_name, bytes); }
    // An empty view, to read a module into later.
    ModuleView() = default;
    // Its lines point into its own memory: moved, not copied.
    ModuleView(const ModuleView &) = delete;
    ModuleView &operator=(const ModuleView &) = delete;
    ModuleView(ModuleView &&) = default;
    ModuleView &operator=(ModuleView &&) = default;
    // Reads another module in place of this one; the memory of the lines,
    // tokens and statements is kept and reused, so that one view read file
    // after file allocates only for a file larger than any before it.
    void read(std::string_view file_name, std::string_view bytes);

    std::string_view file_name() const { return file_name_; }
    std::string_view module_name() const { return module_name_; }
    std::string_view bytes() const { return bytes_; }
    bool designer() const { return designer_; } // a form, control, page, document or designer
    bool class_module() const { return class_; }

    std::span<const LogicalLine> lines() const { return {lines_.data(), count_}; }
    const std::vector<Statement> &statements() const { return statements_; }
    const std::vector<Procedure> &procedures() const { return procedures_; }
    const std::vector<Block> &blocks() const { return blocks_; }
    // The physical lines over 65535 bytes, left out of the statements.
    const std::vector<size_t> &long_lines() const { return long_lines_; }
    // Whether a DefType statement changes the module's default type.
    bool has_deftype() const { return deftype_; }
    // The interfaces the module Implements, as written.
    const std::vector<std::string_view> &interfaces() const { return interfaces_; }
    // The first line after the header and attributes, where Option statements go.
    uint32_t first_code_line() const { return first_code_; }

    // Tokens of a statement.
    const vb::Token &token(const Statement &s, size_t i) const { return lines_[s.line].tokens[i]; }
    std::string_view text(const Statement &s, size_t i) const {
        return lines_[s.line].tokens[i].text(lines_[s.line].text.text());
    }
    bool keyword(const Statement &s, size_t i, int id) const {
        return i < s.end && lines_[s.line].keywords[i] == id;
    }
    bool punct(const Statement &s, size_t i, char c) const {
        if (i >= s.end) return false;
        const LogicalLine &l = lines_[s.line];
        return l.tokens[i].kind == vb::TokenKind::punctuation &&
               l.text.text()[l.tokens[i].offset] == c;
    }
    bool name_is(const Statement &s, size_t i, std::string_view upper) const;

    // Where byte `offset` of logical line `line` stands.
    vb::Place place(uint32_t line, size_t offset) const { return lines_[line].text.place(offset); }
    // Its offset in bytes().
    size_t file_offset(uint32_t line, size_t offset) const;
    // The physical line `number` (1-based) without its line end.
    std::string_view physical(size_t number) const;
    size_t physical_count() const { return starts_.size(); }

    // The inspections '@IgnoreModule turns off, and those '@Ignore turns off
    // for a logical line.
    const Set &module_ignored() const { return module_ignored_; }
    bool ignored(Id id, uint32_t line) const;
    // The logical line that holds physical line `number` (1-based).
    uint32_t logical_of(size_t number) const;

  private:
    void read_lines();
    void split(uint32_t line);
    void classify(Statement &s);
    void structure();
    void annotation(std::string_view comment, Set &into, bool &module);

    std::string_view file_name_, module_name_, bytes_;
    bool designer_ = false, class_ = false, deftype_ = false;
    std::vector<size_t> starts_;     // of the physical lines in bytes_
    std::vector<LogicalLine> lines_; // the first count_ are this module's; the rest kept for reuse
    size_t count_ = 0;
    std::vector<vb::Token> tokens_; // of every line, in order; a line's tokens are a part
    std::vector<int16_t> keywords_;
    std::vector<uint32_t> token_begin_; // each line's first token, and the end
    std::vector<uint32_t> logical_;     // by physical line number: logical_of()
    std::vector<Statement> statements_;
    std::vector<Procedure> procedures_;
    std::vector<Block> blocks_;
    std::vector<size_t> long_lines_;
    std::vector<std::string_view> interfaces_;
    uint32_t first_code_ = 0;
    Set module_ignored_;
    std::unordered_map<uint32_t, Set> line_ignored_;
};

// ---- Findings -----------------------------------------------------------------

// One replacement of bytes of the file.
struct Edit {
    size_t offset = 0, length = 0; // in the module's bytes
    std::string text;
};

// What fills the "{}" of a finding's message, in order: up to two parts, each
// cut to 80 bytes, held in the finding itself, so that a finding needs no
// memory of its own for its message.
class Subjects {
  public:
    static constexpr size_t kMost = 2, kLength = 80;
    Subjects() = default;
    Subjects(const Subjects &o) { *this = o; }
    Subjects &operator=(const Subjects &o) {
        if (this == &o) return *this;
        count_ = o.count_;
        for (size_t k = 0; k < kMost; ++k)
            length_[k] = o.length_[k];
        std::copy_n(o.bytes_, size_t{length_[0]} + length_[1], bytes_);
        return *this;
    }
    // The part cut to kLength bytes, after those there are; past kMost
    // parts, nothing.
    void add(std::string_view part) {
        if (count_ == kMost) return;
        part = part.substr(0, kLength);
        std::copy_n(part.data(), part.size(), bytes_ + used());
        length_[count_++] = static_cast<uint8_t>(part.size());
    }
    size_t size() const { return count_; }
    std::string_view operator[](size_t k) const {
        return {bytes_ + (k == 0 ? 0 : length_[0]), length_[k]};
    }

  private:
    size_t used() const { return size_t{length_[0]} + length_[1]; }
    uint8_t count_ = 0;
    uint8_t length_[kMost] = {};
    char bytes_[kMost * kLength]; // the parts one after the other
};

struct Finding {
    Id id{};
    size_t line = 0, column = 0;         // 1-based; byte columns
    size_t end_line = 0, end_column = 0; // just past the thing found
    uint32_t logical = 0;                // the logical line, for '@Ignore
    Subjects subjects;
    std::vector<Edit> edits; // empty: no fix here

    // The message: the inspection's (info(id).message) with each "{}" filled
    // by the next of the subjects, appended to `to`.
    void append_message(std::string &to) const;
    std::string message() const {
        std::string s;
        append_message(s);
        return s;
    }
};

// What the uses of a workspace do with each declaration, gathered once over
// all its files for the inspections on the bindings.
class Usage {
  public:
    struct Of {
        uint8_t roles = 0;              // a bit (1 << vb::Role) for each role a use bound to it has
        bool elsewhere = false;         // a use in another file
        bool module_level = false;      // a use outside every procedure of its own file
        bool other_procedure = false;   // a use in more than one procedure of its file
        bool outside_self = false;      // a use (not a return) outside the declaration itself
        bool passed = false;            // read as an argument of a call that may assign it
        bool members_assigned = false;  // a member of it is assigned (v.X = 1)
        uint32_t procedure = vb::kNone; // the procedure of its first use in its file
    };
    // Gathered on up to `threads` threads; the same whatever their number.
    explicit Usage(const vb::Workspace &ws, unsigned threads = 1);
    const Of &of(vb::FileId file, uint32_t decl) const { return of_[file][decl]; }
    // Whether some use of the workspace is a member of this name on an object
    // of a type the workspace does not declare (late bound), any case.
    bool late_bound(std::string_view name) const;
    // Whether another module Implements the module of this file.
    bool implemented(vb::FileId file) const {
        return file < implemented_.size() && implemented_[file];
    }
    // The first declaration, by file, that this name reaches from any module:
    // a module's name, a Public module-level declaration of a standard module, a
    // Public Type or Enum or an enumerator of one.
    std::optional<vb::Target> global(std::string_view name) const;

  private:
    // Names as the workspace's files hold them, ASCII case folded.
    struct FoldedHash {
        size_t operator()(std::string_view s) const;
    };
    struct FoldedEqual {
        bool operator()(std::string_view a, std::string_view b) const;
    };
    std::vector<std::vector<Of>> of_;
    std::unordered_set<std::string_view, FoldedHash, FoldedEqual> late_;
    std::unordered_map<std::string_view, vb::Target, FoldedHash, FoldedEqual> globals_;
    std::vector<uint64_t> seen_; // a bit for each hash of the globals' names, modulo its size
    std::vector<bool> implemented_;
};

// The bound declarations and uses of one file of a workspace, which the
// module's view reads as well (the same bytes).
struct Bindings {
    const vb::Workspace &workspace;
    const Usage &usage;
    vb::FileId file;
};

struct Inputs {
    const ModuleView &module;
    const Bindings *bindings = nullptr;
};

// Runs the inspections of `selected` over one module and appends their
// findings, in the order of the file, without those the module's annotations
// turn off. Those on the bindings run when the bindings are given.
void inspect(const Inputs &in, const Set &selected, std::vector<Finding> &out);
// The inspections on the bindings alone (in.bindings given), unsorted and
// with the annotations of lines not yet applied; inspect() calls it.
void inspect_bindings(const Inputs &in, const Set &selected, std::vector<Finding> &out);

// ---- Fixes ----------------------------------------------------------------------

struct Applied {
    std::string bytes;  // the text with the edits made
    size_t fixes = 0;   // findings whose edits were made
    size_t skipped = 0; // findings left because their edits overlap an earlier one's
};
// Makes the edits of every finding that has some, in the order of the file; a
// finding whose edits overlap those of one already taken is left for a later run.
Applied apply_fixes(std::string_view bytes, const std::vector<Finding> &findings);

// A unified diff of `before` and `after` with three lines of context; empty
// when they are equal.
std::string unified_diff(std::string_view name, std::string_view before, std::string_view after);

// ---- Choosing -------------------------------------------------------------------

// A layer of choice: `select` replaces what is on (when given), then `ignore`
// turns off. Items are inspection names or severities.
struct Choice {
    std::optional<Set> select;
    Set ignore;
};
// Parses a list of names and severities; the error names the bad item.
struct ParseResult {
    Set set;
    std::string error;
};
ParseResult parse_items(const std::vector<std::string> &items);
Set apply_choice(const Set &on, const Choice &choice);
Set all_inspections();

// tarnock.toml:
//   [check]
//   select = ["warning", "OptionBase"]
//   ignore = ["StopKeyword"]
//   [[check.paths]]
//   path = "legacy/*"          # glob, relative to the file's directory
//   ignore = ["ObsoleteCallStatement"]
struct PathChoice {
    std::string glob;
    Choice choice;
};
struct Config {
    std::string directory; // where the file is
    Choice choice;
    std::vector<PathChoice> paths;
    std::optional<Severity> fail_on;
};
struct ConfigResult {
    Config config;
    std::string error; // "LINE:COLUMN: reason"
};
ConfigResult read_config(std::string_view toml_text, std::string directory);
// What the config turns on for a file (a path relative to config.directory).
Set configured(const Config &config, const Set &on, std::string_view relative);

// ---- Baseline -------------------------------------------------------------------

// Findings of a saved run, matched by file, inspection and the text of the
// line with the spaces around it trimmed; each saved entry matches once. The
// line's text is compared as the JSON holds it: Windows-1252 as UTF-8.
class Baseline {
  public:
    // Reads the JSON Lines of --write-baseline (or --format json); the error
    // names the line.
    std::string read(std::string_view text);
    // Whether the finding is in the baseline; takes its entry.
    bool take(std::string_view file, Id id, std::string_view line_text);
    size_t size() const { return entries_.size(); }

  private:
    std::unordered_map<std::string, size_t> entries_;
};
std::string baseline_key(std::string_view file, std::string_view name, std::string_view line_text);
std::string_view trimmed(std::string_view text);

} // namespace tarnock::check

#include "tarnock/vb/reader.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "tarnock/bytes.hpp"
#include "tarnock/vb/index.hpp"
#include "tarnock/vb/keywords.hpp"
#include "tarnock/vb/scan.hpp"

namespace tarnock::vb {
namespace {

// The file name without its directories and extension.
std::string_view stem(std::string_view file_name) {
    const size_t slash = file_name.find_last_of("/\\");
    if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
    const size_t dot = file_name.rfind('.');
    return dot == 0 || dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
}

} // namespace

std::string_view access_name(Access access) {
    switch (access) {
    case Access::public_:
        return "public";
    case Access::private_:
        return "private";
    case Access::friend_:
        return "friend";
    case Access::local:
        break;
    }
    return "local";
}

ModuleReader::ModuleReader(std::string_view file_name, ReaderOptions options, Sink &sink,
                           Scratch *scratch)
    : options_(options), sink_(sink), module_(stem(file_name)),
      module_kind_(module_kind(file_name)), scratch_(scratch != nullptr ? *scratch : own_) {
    // What a reader before left in the sets.
    module_names_.clear();
    proc_names_.clear();
}

bool ModuleReader::word(size_t i, int keyword) const { return i < n_ && keywords_[i] == keyword; }

bool ModuleReader::named(size_t i, std::string_view upper) const {
    return i < n_ && tokens_[i].kind == vb::TokenKind::name && !tokens_[i].member &&
           vb::same_name(text(i), upper);
}

bool ModuleReader::punct(size_t i, char c) const {
    return i < n_ && tokens_[i].kind == vb::TokenKind::punctuation &&
           line_->text()[tokens_[i].offset] == c;
}

std::string_view ModuleReader::text(size_t i) const { return tokens_[i].text(line_->text()); }

bool ModuleReader::line_number(size_t i) const {
    if (i >= n_ || tokens_[i].kind != vb::TokenKind::number || tokens_[i].suffix != 0) return false;
    for (char c : text(i))
        if (!basic::DigitSet[static_cast<uint8_t>(c)]) return false;
    return true;
}

size_t ModuleReader::skip_group(size_t i, size_t end) const {
    int depth = 0;
    for (; i < end; ++i) {
        if (punct(i, '(')) ++depth;
        if (punct(i, ')') && --depth <= 0) return i + 1;
    }
    return end;
}

namespace {

bool name_byte(char c) { return vb::NameCharSet[static_cast<uint8_t>(c)]; }

// The keywords after which line numbers are labels' uses.
constexpr std::array<bool, kKeywords.size()> kJumps =
    keyword_set({"GOTO", "GOSUB", "RESUME", "THEN", "ELSE"});

bool jump_keyword(int keyword) { return kJumps[static_cast<size_t>(keyword)]; }

// The keywords a statement that declares something can begin with.
constexpr int kStarters[] = {
    kw("ATTRIBUTE"), kw("CONST"),  kw("DECLARE"),  kw("DIM"),    kw("END"),     kw("ENUM"),
    kw("EVENT"),     kw("FRIEND"), kw("FUNCTION"), kw("GLOBAL"), kw("PRIVATE"), kw("PROPERTY"),
    kw("PUBLIC"),    kw("REDIM"),  kw("STATIC"),   kw("SUB"),    kw("TYPE")};

// The keywords a statement in a procedure can begin with that defines a
// name of the module or names the module: the header of another #If
// alternative, or what stands in a procedure whose End is missing.
constexpr int kModuleStarters[] = {kw("ATTRIBUTE"), kw("DECLARE"),  kw("ENUM"),   kw("EVENT"),
                                   kw("FRIEND"),    kw("FUNCTION"), kw("GLOBAL"), kw("PRIVATE"),
                                   kw("PROPERTY"),  kw("PUBLIC"),   kw("STATIC"), kw("SUB"),
                                   kw("TYPE")};

// The procedures of the VB runtime that are called as statements without
// arguments, and so stand alone before a colon without being labels.
bool bare_statement(std::string_view name) {
    for (std::string_view s : {"BEEP", "DOEVENTS", "RANDOMIZE", "RESET"})
        if (vb::same_name(name, s)) return true;
    return false;
}

// Whether `word` is `upper` with the ASCII letters folded; most words are
// told apart by their length, without a call.
bool is_word(std::string_view word, std::string_view upper) {
    return word.size() == upper.size() && vb::same_name(word, upper);
}

// The first run of name bytes of the text after its blanks, and where the
// blanks end.
std::string_view first_word(std::string_view text, size_t &at) {
    at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    size_t end = at;
    while (end < text.size() && name_byte(text[end]))
        ++end;
    return text.substr(at, end - at);
}

// Whether End, or a word that can define a name of the module, begins a
// statement inside a procedure: first on the line or after a colon.
bool module_statement(int keyword) {
    if (keyword == kw("END")) return true;
    for (int starter : kModuleStarters)
        if (keyword == starter) return true;
    return false;
}

bool module_statement_after_colon(std::string_view text) {
    for (size_t colon = text.find(':'); colon != std::string_view::npos;
         colon = text.find(':', colon + 1)) {
        size_t at = 0;
        if (module_statement(keyword_id(first_word(text.substr(colon + 1), at)))) return true;
    }
    return false;
}

} // namespace

CodeLines::Step CodeLines::line(std::string_view text) {
    if (!first_ && !in_designer_) {
        // Past the designer block only an Attribute line is no code, and its
        // first word begins with A: most lines are told so at their first byte.
        size_t at = 0;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
        if (at == text.size() || (text[at] | 0x20) != 'a') return code;
    }
    size_t at = 0;
    const std::string_view word = first_word(text, at);
    if (first_) {
        first_ = false;
        in_designer_ = is_word(word, "VERSION");
    }
    if (in_designer_) {
        // A blank line, a comment or Rem.
        if (at == text.size() || text[at] == '\'' || is_word(word, "REM")) return designer;
        if (is_word(word, "BEGIN")) {
            ++depth_;
            begun_ = true;
            return begin;
        }
        if (is_word(word, "BEGINPROPERTY")) {
            ++depth_;
            return designer;
        }
        if (is_word(word, "END") || is_word(word, "ENDPROPERTY")) {
            if (--depth_ <= 0) in_designer_ = false;
            return designer;
        }
        if (begun_ || is_word(word, "VERSION") || is_word(word, "OBJECT")) return designer;
        in_designer_ = false;
    }
    return is_word(word, "ATTRIBUTE") ? attribute : code;
}

// Without uses, a line can be passed over unless it may hold a definition or
// change the procedure or block being read.
bool ModuleReader::may_define(std::string_view text) const {
    size_t i = 0;
    std::string_view word = first_word(text, i);
    // #Const defines a name, and a procedure header follows #Else or #ElseIf
    // where each alternative has its own.
    if (i < text.size() && text[i] == '#') return true;
    const bool numbered = i < text.size() && basic::DigitSet[static_cast<uint8_t>(text[i])];
    if (numbered) {
        // The statement after the line number (10 End Sub).
        size_t after = 0;
        word = first_word(text.substr(i + word.size()), after);
    }
    const int k = keyword_id(word);
    // In a procedure, without its own names, only its end matters, and what
    // defines a name of the module.
    if (!options_.locals && !proc_.empty()) {
        return module_statement(k) || module_statement_after_colon(text);
    }
    if (numbered || text.find(':') != std::string_view::npos) return true;
    for (int starter : kStarters)
        if (k == starter) return true;
    return false;
}

void ModuleReader::line(const vb::LogicalLine &line) {
    if (!may_matter(line.text())) return;
    // Past the designer block a line is code unless it is an Attribute line,
    // which its first token tells.
    const bool designer = code_lines_.in_designer();
    CodeLines::Step step = CodeLines::code;
    if (designer) {
        step = code_lines_.line(line.text());
        if (step == CodeLines::designer) return;
    }
    line_ = &line;
    const std::string_view bytes = line.text();
    // Each token's keyword and role as it is read; the arrays only grow, to
    // a token a byte of the longest line and one more (the scanner's last
    // look), and are read no further than the tokens of the line.
    if (tokens_.size() <= bytes.size()) {
        const size_t room = std::max(bytes.size() + 1, 2 * tokens_.size());
        tokens_.resize(room);
        keywords_.resize(room);
        roles_.resize(room);
        named_.resize(room);
        uses_.resize(room);
    }
    int16_t *const keywords = keywords_.data();
    Role *const roles = roles_.data();
    uint32_t *const name_tokens = named_.data();
    size_t names = 0;
    const bool keyword_uses = options_.keywords;
    bool jumps = false, colons = false;
    const size_t n =
        vb::Scanner::code_tokens(bytes, tokens_.data(), [&](const vb::Token &token, size_t k) {
            int16_t keyword = -1;
            Role role = plain;
            if (token.kind == vb::TokenKind::punctuation) {
                colons = colons || bytes[token.offset] == ':';
            } else if (token.kind == vb::TokenKind::name) {
                if (!token.member) {
                    keyword = static_cast<int16_t>(
                        keyword_id(std::string_view(bytes.data() + token.offset, token.length)));
                    if (keyword >= 0) jumps |= jump_keyword(keyword);
                }
                role = keyword_uses || keyword < 0 ? use : plain;
                name_tokens[names] = static_cast<uint32_t>(k);
                names += role == use ? 1 : 0;
            }
            keywords[k] = keyword;
            roles[k] = role;
        });
    n_ = n;
    names_ = names;
    jumps_ = jumps;
    label_uses_ = false;
    // The first word of the line, as CodeLines reads it (the run of name
    // bytes after the blanks), is the first token when that is a name.
    if (!designer && n != 0 && keywords_[0] == kw("ATTRIBUTE")) step = CodeLines::attribute;
    if (step == CodeLines::begin) {
        designer_line();
        return;
    }
    if (step == CodeLines::attribute) {
        // Attribute VB_Name = "Name" names the module; no Attribute line is code.
        if (named(1, "VB_NAME") && punct(2, '=') && n_ > 3 &&
            tokens_[3].kind == vb::TokenKind::string && tokens_[3].length >= 2)
            module_ = text(3).substr(1, tokens_[3].length - 2);
        return;
    }
    // Most lines hold no colon, and so one statement.
    if (!colons) {
        statement(0, n_, true, false);
        emit_uses();
        return;
    }
    size_t begin = 0;
    bool first = true;
    for (size_t i = 0; i <= n_; ++i) {
        // A colon separates statements; ":=" names an argument.
        const bool colon = i < n_ && punct(i, ':') &&
                           !(punct(i + 1, '=') && tokens_[i + 1].offset == tokens_[i].offset + 1);
        if (i < n_ && !colon) continue;
        statement(begin, i, first, colon);
        first = false;
        begin = i + 1;
    }
    emit_uses();
}

// Begin TYPE NAME in the designer block: the outermost names the module, the
// others are its controls.
void ModuleReader::designer_line() {
    if (n_ < 2 || tokens_[n_ - 1].kind != vb::TokenKind::name) return;
    const size_t last = n_ - 1;
    if (code_lines_.depth() == 1)
        module_ = text(last);
    else if (options_.designer)
        define(last, Kind::control, Access::public_);
}

namespace {

// The keywords a statement that declares something may begin with: the
// modifiers, and the first words declaration() tells apart.
constexpr std::array<bool, kKeywords.size()> kDeclarationStarts =
    keyword_set({"PUBLIC", "GLOBAL", "PRIVATE", "FRIEND", "STATIC", "DIM", "SUB", "FUNCTION",
                 "PROPERTY", "DECLARE", "CONST", "TYPE", "ENUM", "EVENT", "END", "REDIM"},
                "DEFBOOL", "DEFVAR");

} // namespace

// Whether the statement from token i declares nothing: it begins with no
// keyword, or with one neither modifiers() nor declaration() looks for first.
bool ModuleReader::declares_nothing(size_t i) const {
    return keywords_[i] < 0 || !kDeclarationStarts[static_cast<size_t>(keywords_[i])];
}

void ModuleReader::statement(size_t i, size_t end, bool first, bool colon_after) {
    if (i >= end) return;
    // Most statements begin with a keyword that begins no declaration (If,
    // Set, Call), or with a name not alone before a colon (x = 1, Foo a):
    // outside a Type or Enum block only their label targets matter.
    if (block_.empty() && declares_nothing(i) &&
        (keywords_[i] >= 0 || (tokens_[i].kind == vb::TokenKind::name && !colon_after))) {
        label_targets(i, end);
        return;
    }
    const bool in_proc = !proc_.empty();
    // A label is a line number, or a name alone before a colon, at the start
    // of a logical line; a line number is a label whether or not anything
    // jumps to it (Erl reads it). A statement keyword before a colon is its
    // statement (Cls:, Stop:), and so is a procedure of the runtime called
    // without arguments (DoEvents:, Beep:, Randomize:, Reset:). A procedure of
    // the program's own cannot be told from a label on one line, and VB6 too
    // takes such a name for a label.
    if (first && line_number(i)) {
        define(i, Kind::label, in_proc ? Access::local : Access::private_, proc_, proc_kind_);
        ++i;
    } else if (first && colon_after && end == i + 1 && tokens_[i].kind == vb::TokenKind::name &&
               keywords_[i] < 0 && !bare_statement(text(i))) {
        define(i, Kind::label, in_proc ? Access::local : Access::private_, proc_, proc_kind_);
        return;
    }
    if (punct(i, '#')) {
        // #Const NAME = value defines a name of the module (#Const is never
        // local); the names of #If and #ElseIf are uses.
        if (word(i + 1, kw("CONST")) && i + 2 < end && tokens_[i + 2].kind == vb::TokenKind::name)
            define(i + 2, Kind::cc_constant, Access::private_);
        return;
    }
    if (!block_.empty()) {
        if (word(i, kw("END")) && (word(i + 1, kw("TYPE")) || word(i + 1, kw("ENUM"))))
            block_.clear();
        else
            block_member(i, end);
        return;
    }
    // A statement that begins with no keyword declares nothing (x = 1, Foo a),
    // nor does one that begins with a keyword neither modifiers() nor
    // declaration() looks for first (If, Set, Call, For, Exit).
    if (i >= end || declares_nothing(i)) {
        label_targets(i, end);
        return;
    }
    const Modifiers m = modifiers(i);
    declaration(i, end, m);
}

// Public, Private, Friend, Global, Static and Dim in front of a declaration.
ModuleReader::Modifiers ModuleReader::modifiers(size_t &i) const {
    Modifiers m;
    for (;; ++i) {
        if (word(i, kw("PUBLIC")) || word(i, kw("GLOBAL"))) {
            m.access = Access::public_;
            m.given = true;
        } else if (word(i, kw("PRIVATE"))) {
            m.access = Access::private_;
            m.given = true;
        } else if (word(i, kw("FRIEND"))) {
            m.access = Access::friend_;
            m.given = true;
        } else if (word(i, kw("STATIC"))) {
            m.is_static = true;
        } else if (word(i, kw("DIM"))) {
            m.dim = true;
        } else {
            return m;
        }
    }
}

// The statement from token i on, after its modifiers.
void ModuleReader::declaration(size_t i, size_t end, const Modifiers &m) {
    const bool in_proc = !proc_.empty();
    const Access access = m.access;
    if (m.dim) {
        // Dim declares variables, whatever words follow it.
        variables(i, end, Kind::variable, m.given ? access : Access::private_, false);
    } else if (i < end && keywords_[i] >= kw("DEFBOOL") && keywords_[i] <= kw("DEFVAR")) {
        // DefInt A-Z and the like name letters, not variables.
        for (; i < end; ++i)
            roles_[i] = defined;
    } else if (word(i, kw("SUB")) || word(i, kw("FUNCTION"))) {
        procedure(i + 1, end, word(i, kw("SUB")) ? Kind::sub : Kind::function, access, false);
    } else if (word(i, kw("PROPERTY")) &&
               (word(i + 1, kw("GET")) || word(i + 1, kw("LET")) || word(i + 1, kw("SET")))) {
        const Kind kind = word(i + 1, kw("GET"))   ? Kind::propget
                          : word(i + 1, kw("LET")) ? Kind::proplet
                                                   : Kind::propset;
        procedure(i + 2, end, kind, access, false);
    } else if (word(i, kw("DECLARE"))) {
        if (word(i + 1, kw("PTRSAFE"))) ++i;
        if (word(i + 1, kw("SUB")) || word(i + 1, kw("FUNCTION")))
            procedure(i + 2, end, Kind::declare, access, true);
    } else if (word(i, kw("CONST"))) {
        variables(i + 1, end, Kind::constant, m.given || in_proc ? access : Access::private_,
                  false);
    } else if ((word(i, kw("TYPE")) || word(i, kw("ENUM"))) && i + 1 < end &&
               tokens_[i + 1].kind == vb::TokenKind::name) {
        const Kind kind = word(i, kw("TYPE")) ? Kind::type : Kind::enumeration;
        define(i + 1, kind, access);
        block_ = text(i + 1);
        block_kind_ = kind;
        block_access_ = access;
    } else if (word(i, kw("EVENT")) && i + 1 < end && tokens_[i + 1].kind == vb::TokenKind::name) {
        define(i + 1, Kind::event, access);
        if (punct(i + 2, '(')) parameters(i + 2, end, text(i + 1), Kind::event);
    } else if (word(i, kw("END")) && (word(i + 1, kw("SUB")) || word(i + 1, kw("FUNCTION")) ||
                                      word(i + 1, kw("PROPERTY")))) {
        proc_.clear();
        proc_names_.clear();
    } else if (word(i, kw("REDIM"))) {
        variables(word(i + 1, kw("PRESERVE")) ? i + 2 : i + 1, end, Kind::variable,
                  in_proc ? Access::local : Access::private_, true);
    } else if (m.given || m.dim || m.is_static) {
        variables(i, end, Kind::variable, m.given ? access : Access::private_, false);
    } else {
        label_targets(i, end);
    }
}

size_t ModuleReader::procedure(size_t i, size_t end, Kind kind, Access access, bool declare) {
    if (i >= end || tokens_[i].kind != vb::TokenKind::name) return i;
    const size_t name = i++;
    std::string_view lib;
    if (declare) {
        for (size_t k = i; k + 1 < end && !punct(k, '('); ++k)
            if (word(k, kw("LIB")) && tokens_[k + 1].kind == vb::TokenKind::string &&
                tokens_[k + 1].length >= 2)
                lib = text(k + 1).substr(1, tokens_[k + 1].length - 2);
    }
    define(name, kind, access, {}, Kind::module, lib);
    if (!declare) {
        proc_ = text(name);
        proc_kind_ = kind;
        proc_names_.clear();
    }
    while (i < end && !punct(i, '('))
        ++i;
    // The parameters of an external procedure are neither definitions nor
    // uses (their types are uses).
    return i < end ? parameters(i, end, declare ? std::string_view() : text(name), kind) : end;
}

// A parameter list from the "(" at i: [Optional] [ByVal|ByRef] [ParamArray]
// name[()] [As type] [= default], ...
size_t ModuleReader::parameters(size_t i, size_t end, std::string_view parent, Kind parent_kind) {
    int depth = 0;
    bool want_name = true;
    for (; i < end; ++i) {
        if (punct(i, '(')) {
            ++depth;
        } else if (punct(i, ')')) {
            if (--depth <= 0) return i + 1;
        } else if (depth == 1 && punct(i, ',')) {
            want_name = true;
        } else if (depth == 1 && want_name && tokens_[i].kind == vb::TokenKind::name &&
                   !word(i, kw("OPTIONAL")) && !word(i, kw("BYVAL")) && !word(i, kw("BYREF")) &&
                   !word(i, kw("PARAMARRAY"))) {
            want_name = false;
            if (parent.empty())
                roles_[i] = defined;
            else
                define(i, Kind::parameter, Access::local, parent, parent_kind);
        }
    }
    return end;
}

// A list of declared names: name[(bounds)] [As [New] type], ...; the first
// name of each item is declared, the rest are uses.
void ModuleReader::variables(size_t i, size_t end, Kind kind, Access access, bool redim) {
    const bool in_proc = !proc_.empty();
    if (in_proc) access = Access::local;
    bool want_name = true;
    while (i < end) {
        if (punct(i, '(')) {
            i = skip_group(i, end);
            continue;
        }
        if (punct(i, ',')) {
            want_name = true;
        } else if (want_name && tokens_[i].kind == vb::TokenKind::name &&
                   !word(i, kw("WITHEVENTS"))) {
            want_name = false;
            // A member (ReDim .vArr(5) in a With block, ReDim udt.a(5)) is
            // declared elsewhere.
            const bool member = tokens_[i].member || (i + 2 < end && tokens_[i + 2].member &&
                                                      (punct(i + 1, '.') || punct(i + 1, '!')));
            if (!member && (!redim || !declared(text(i))))
                define(i, kind, access, in_proc ? std::string_view(proc_) : std::string_view(),
                       in_proc ? proc_kind_ : Kind::module);
        }
        ++i;
    }
}

// A field of a Type or a member of an Enum, with the access of its block.
void ModuleReader::block_member(size_t i, size_t end) {
    const Kind kind = block_kind_ == Kind::type ? Kind::field : Kind::enumerator;
    if (punct(i, '[')) {
        // A bracketed name: whatever stands to the "]" of its physical line.
        size_t close = i + 1;
        while (close < end && !punct(close, ']'))
            ++close;
        const size_t from = tokens_[i].offset + 1;
        if (close >= end || tokens_[close].offset == from ||
            line_->place(from).line != line_->place(tokens_[close].offset).line)
            return;
        for (size_t k = i + 1; k < close; ++k)
            roles_[k] = defined;
        define_at(from, tokens_[close].offset - from, kind, block_access_, block_, block_kind_, {});
        return;
    }
    if (i >= end || tokens_[i].kind != vb::TokenKind::name || tokens_[i].member) return;
    // A keyword is a name here where a field's "As" or bounds follow it, or a
    // member's "=" or nothing (Type As Long, Date = 2).
    if (keywords_[i] >= 0 &&
        !(block_kind_ == Kind::type ? word(i + 1, kw("AS")) || punct(i + 1, '(')
                                    : i + 1 == end || punct(i + 1, '=')))
        return;
    define(i, kind, block_access_, block_, block_kind_);
}

// Line numbers after GoTo, GoSub, Resume, Then and Else are uses of labels.
void ModuleReader::label_targets(size_t i, size_t end) {
    if (!jumps_) return;
    for (; i < end; ++i) {
        const int keyword = keywords_[i];
        if (keyword < 0 || !jump_keyword(keyword)) continue;
        const bool list = keyword == kw("GOTO") || keyword == kw("GOSUB");
        for (size_t k = i + 1; k < end && tokens_[k].kind == vb::TokenKind::number; k += 2) {
            if (text(k) != "0") {
                roles_[k] = label_use;
                label_uses_ = true;
            }
            if (!list || !punct(k + 1, ',')) break;
        }
    }
}

// A hash of 0 is kept as 1: one more collision.
void ModuleReader::HashSet::insert(uint64_t hash) {
    hash += hash == 0 ? 1 : 0;
    if ((size_ + 1) * 2 > slots_.size()) {
        std::vector<uint64_t> old(std::max<size_t>(slots_.size() * 2, 64));
        old.swap(slots_);
        size_ = 0;
        for (const uint64_t h : old)
            if (h != 0) insert(h);
    }
    const size_t mask = slots_.size() - 1;
    size_t k = hash & mask;
    for (; slots_[k] != 0; k = (k + 1) & mask)
        if (slots_[k] == hash) return;
    slots_[k] = hash;
    ++size_;
}

bool ModuleReader::HashSet::contains(uint64_t hash) const {
    hash += hash == 0 ? 1 : 0;
    if (size_ == 0) return false;
    const size_t mask = slots_.size() - 1;
    for (size_t k = hash & mask; slots_[k] != 0; k = (k + 1) & mask)
        if (slots_[k] == hash) return true;
    return false;
}

void ModuleReader::HashSet::clear() {
    if (size_ == 0) return;
    std::fill(slots_.begin(), slots_.end(), uint64_t{0});
    size_ = 0;
}

// Names are kept as hashes of their folded bytes (vb::folded_hash): a ReDim
// that meets a colliding hash is read as a use, which costs nothing but that
// definition.
void ModuleReader::remember(std::string_view name, bool local) {
    (local ? proc_names_ : module_names_).insert(folded_hash(name));
}

bool ModuleReader::declared(std::string_view name) const {
    const uint64_t key = folded_hash(name);
    return proc_names_.contains(key) || module_names_.contains(key);
}

void ModuleReader::define(size_t token, Kind kind, Access access, std::string_view parent,
                          Kind parent_kind, std::string_view lib) {
    roles_[token] = defined;
    define_at(tokens_[token].offset, tokens_[token].length, kind, access, parent, parent_kind, lib);
}

void ModuleReader::define_at(size_t offset, size_t length, Kind kind, Access access,
                             std::string_view parent, Kind parent_kind, std::string_view lib) {
    const vb::Place place = line_->place(offset);
    const size_t part = place.line - line_->first_line();
    Definition def;
    def.name = line_->text().substr(offset, length);
    def.kind = kind;
    def.access = access;
    def.module = module_;
    def.module_kind = module_kind_;
    def.parent = parent;
    def.parent_kind = parent_kind;
    def.lib = lib;
    def.line = place.line;
    def.column = place.column;
    def.text = line_->part(part);
    def.continued = line_->part_continues(part);
    if (kind == Kind::variable || kind == Kind::constant || kind == Kind::parameter)
        remember(def.name, !parent.empty());
    if (access != Access::local || options_.locals) sink_.definition(def);
}

// Every name of the line that is not declared here, and the line numbers
// that labels use.
void ModuleReader::emit_uses() {
    if (!options_.uses) return;
    const size_t n = n_;
    const vb::Token *const tokens = tokens_.data();
    const Role *const roles = roles_.data();
    const std::string_view bytes = line_->text();
    Use *const out = uses_.data();
    size_t count = 0;
    const auto put = [&](size_t k) {
        const vb::Token &t = tokens[k];
        const vb::Place place = line_->place(t.offset);
        out[count++] = Use{std::string_view(bytes.data() + t.offset, t.length), t.member,
                           place.line, place.column};
    };
    if (!label_uses_) {
        // The uses are among the names the scan made uses, those not made
        // definitions since.
        const uint32_t *const name_tokens = named_.data();
        for (size_t m = 0; m < names_; ++m)
            if (roles[name_tokens[m]] == use) put(name_tokens[m]);
    } else {
        for (size_t k = 0; k < n; ++k)
            if (roles[k] == use || roles[k] == label_use) put(k);
    }
    if (count != 0) sink_.uses(out, count);
}

} // namespace tarnock::vb

// The binding model's reading of one file: declarations with their scopes
// and types, uses with their roles and qualifiers.
#include "tarnock/vb/model.hpp"

#include <algorithm>
#include <array>

#include "tarnock/bytes.hpp"
#include "tarnock/vb/keywords.hpp"

namespace tarnock::vb {

// Role::type breaks out of the switch instead of returning, so every path reaches a return and a
// value outside the enumerators also reads as "type".
std::string_view role_name(Role role) {
    switch (role) {
    case Role::read:
        return "read";
    case Role::write:
        return "write";
    case Role::call:
        return "call";
    case Role::return_:
        return "return";
    case Role::handler:
        return "handler";
    case Role::implements:
        return "implements";
    case Role::type:
        break;
    }
    return "type";
}

Place FileModel::place(uint32_t offset) const {
    const auto it = std::upper_bound(line_start.begin(), line_start.end(), offset);
    const size_t line = static_cast<size_t>(it - line_start.begin());
    return Place{line, offset - line_start[line - 1] + size_t{1}};
}

// Lines count from 1; 0 or a number past the last line gives an empty view. The "\r" is dropped
// only before a "\n", so a last line with no newline comes back whole, which is how read_model()
// cuts its lines too.
std::string_view FileModel::line_text(uint64_t line) const {
    if (line == 0 || line > line_start.size()) return {};
    const size_t from = line_start[line - 1];
    std::string_view l = std::string_view(text).substr(from);
    const size_t end = l.find('\n');
    if (end == std::string_view::npos) return l;
    l = l.substr(0, end);
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
    return l;
}

namespace {

// Only the last extension goes: "forms/a.b.frm" gives "a.b". A name whose one dot comes first,
// such as ".bas", is kept whole, so that it does not become empty.
std::string_view stem(std::string_view file_name) {
    const size_t slash = file_name.find_last_of("/\\");
    if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
    const size_t dot = file_name.rfind('.');
    return dot == 0 || dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
}

// The keywords that name a label after them.
constexpr std::array<bool, kKeywords.size()> kJumps = keyword_set({"GOTO", "GOSUB", "RESUME"});

// Turns logical lines into declarations and uses. Lines must come in file order through line(),
// with finish() once after the last, because the open procedure, Type or Enum block, With objects
// and #If depth carry over from line to line. m_.decls[0] must already be the module, and
// m_.line_start must already cover the line being given.
class Reader {
  public:
    Reader(FileModel &m) : m_(m) {}
    void line(const LogicalLine &line);
    void finish();

  private:
    // emit() makes no use of a token marked skip. declare() sets the mark on each name it
    // declares, so that a declaration is not also counted as a use of itself.
    enum Mark : uint8_t { use, skip };
    struct Frame {
        uint32_t use; // the use before "(", or kNone
    };

    // Tokens.
    bool word(size_t i, int keyword) const { return i < at_.size() && at_[i].keyword == keyword; }
    // These tests are false past the end of the line, so callers look ahead without checking
    // first. The bound is the line's and not the statement's: a look past e can see tokens of the
    // next statement.
    bool punct(size_t i, char c) const { return i < at_.size() && at_[i].punct == c; }
    bool name(size_t i) const { return i < tokens_.size() && tokens_[i].kind == TokenKind::name; }
    bool plain_name(size_t i) const { return name(i) && !tokens_[i].member && at_[i].keyword < 0; }
    uint32_t offset_of(size_t token) const {
        if (line_->physical_lines() == 1)
            return start_ + static_cast<uint32_t>(tokens_[token].offset);
        const Place p = line_->place(tokens_[token].offset);
        return m_.line_start[p.line - 1] + static_cast<uint32_t>(p.column - 1);
    }
    // The view is into the file's text and not the logical line's, which is cleared for the next
    // line. Names kept in declarations must come from here or they would dangle.
    std::string_view file_text(size_t token) const {
        return std::string_view(m_.text).substr(offset_of(token), tokens_[token].length);
    }
    size_t skip_group(size_t i, size_t end) const;

    void statement(size_t b, size_t e, bool single_if);
    void executable(size_t b, size_t e, bool single_if);
    size_t chain(size_t p, size_t e, size_t &last) const;
    bool declaration(size_t p, size_t e);
    size_t procedure(size_t p, size_t e, Kind kind, Access access, bool declare);
    size_t parameters(size_t p, size_t e, uint32_t owner);
    void variables(size_t p, size_t e, Kind kind, Access access, uint16_t flags, bool redim);
    size_t type_clause(size_t p, size_t e, Declaration &d);
    void block_member(size_t p, size_t e);
    uint32_t declare(size_t token, Kind kind, Access access, uint32_t scope, uint16_t flags = 0);
    bool declared(std::string_view n) const;
    void close_procedure(uint32_t line);
    void emit(size_t b, size_t e);

    FileModel &m_;
    CodeLines code_lines_;
    const LogicalLine *line_ = nullptr;
    uint32_t start_ = 0; // the offset in the file of line_'s first physical line
    std::vector<Token> tokens_;
    // What the statements make of each token of the line.
    struct TokenState {
        uint32_t use_of = kNone;    // the token's use, or kNone
        uint32_t close_use = kNone; // the use before the "(" a ")" closes
        int16_t keyword = -1;       // of a name that is one, else -1
        char punct = 0;             // a punctuation token's byte, else 0
        uint8_t mark = use, role = static_cast<uint8_t>(Role::read), flags = 0;
    };
    // One state is kept for each token, so the size is held down. The fields take 4 + 4 + 2 + 1 +
    // 3 = 14 bytes, padded to 16: two more bytes fit before this fails.
    static_assert(sizeof(TokenState) == 16);
    std::vector<TokenState> at_;
    // The parentheses open at the point emit() has reached; emptied at the start of each emit().
    std::vector<Frame> parens_;
    bool jumps_ = false;         // the line holds GoTo, GoSub or Resume
    std::vector<uint32_t> with_; // the object of each open With, as a use or kNone
    // Runs parallel to with_, pushed, popped and cleared with it. It holds kMe for With Me, which
    // has no use to point to and would otherwise look like an unknown object.
    std::vector<uint8_t> with_flags_;
    // Indices into m_.decls of the open procedure and the open Type or Enum, kNone when there is
    // none. Indices are kept because declare() may move the vector.
    uint32_t proc_ = kNone, block_ = kNone;
    // How many #If blocks are open; above zero, declare() flags what it adds as conditional.
    int cc_depth_ = 0;
    bool implements_next_ = false;
};

// From a "(" at i, returns the token after its matching ")": for "(a(1), b).c" that is the "."
// before c. A group not closed before end gives end, so callers stop at the statement's edge.
size_t Reader::skip_group(size_t i, size_t end) const {
    int depth = 0;
    for (; i < end; ++i) {
        if (punct(i, '(')) ++depth;
        if (punct(i, ')') && --depth <= 0) return i + 1;
    }
    return end;
}

// Adds the declaration and returns its index. The push may reallocate m_.decls, so a reference
// into it must be taken after this call and not held across another one.
uint32_t Reader::declare(size_t token, Kind kind, Access access, uint32_t scope, uint16_t flags) {
    at_[token].mark = skip;
    const Place p = line_->place(tokens_[token].offset);
    Declaration d;
    d.name = file_text(token);
    d.kind = kind;
    d.access = access;
    d.flags = static_cast<uint16_t>(flags | (cc_depth_ > 0 ? kConditional : 0));
    d.suffix = tokens_[token].suffix;
    d.scope = scope;
    d.line = static_cast<uint32_t>(p.line);
    d.column = static_cast<uint32_t>(p.column);
    // A declaration ends on its own line until close_procedure(), the End of a block or finish()
    // sets a later one.
    d.end_line = d.line;
    m_.decls.push_back(d);
    return static_cast<uint32_t>(m_.decls.size() - 1);
}

// Looks for n among the file-level names and those of the open procedure, as declared so far. The
// loop stops at index 1 and so passes over the module itself at 0, whose name is no variable.
bool Reader::declared(std::string_view n) const {
    for (size_t k = m_.decls.size(); k-- > 1;) {
        const Declaration &d = m_.decls[k];
        if ((d.scope == kNone || d.scope == proc_) && same_name(d.name, n)) return true;
    }
    return false;
}

// The With stacks are emptied even when no procedure is open, so a With left without its End With
// cannot lend its object to members in the next procedure.
void Reader::close_procedure(uint32_t line) {
    if (proc_ != kNone) m_.decls[proc_].end_line = line;
    proc_ = kNone;
    with_.clear();
    with_flags_.clear();
}

void Reader::line(const LogicalLine &line) {
    const std::string_view bytes = line.text();
    const CodeLines::Step step = code_lines_.line(bytes);
    if (step == CodeLines::designer || step == CodeLines::attribute) {
        if (step == CodeLines::attribute) {
            // Attribute VB_Name = "Name" names the module.
            Scanner s(line.text());
            Token t[4];
            size_t n = 0;
            // Four tokens are enough: Attribute, the attribute's name, "=" and the value.
            while (n < 4 && s.next(t[n]))
                ++n;
            // The string must have its closing quote, and a length of at least 2 keeps a lone
            // quote from counting as both ends. It must also lie on one physical line, since the
            // name is taken as one run of bytes from the file. Otherwise the module keeps the name
            // it has.
            if (n == 4 && same_name(t[1].text(line.text()), "VB_NAME") &&
                t[3].kind == TokenKind::string && t[3].length >= 2 &&
                line.text()[t[3].offset + t[3].length - 1] == '"' &&
                line.place(t[3].offset).line == line.place(t[3].offset + t[3].length - 1).line) {
                // One past the opening quote; the length less 2 then drops both quotes, so "Main"
                // with its 6 bytes gives 4.
                const Place p = line.place(t[3].offset + 1);
                m_.decls[0].name = std::string_view(m_.text).substr(
                    m_.line_start[p.line - 1] + p.column - 1, t[3].length - 2);
                m_.decls[0].line = static_cast<uint32_t>(p.line);
                m_.decls[0].column = static_cast<uint32_t>(p.column);
            }
        }
        return;
    }
    // line_ and start_ must be set before anything below, because declare(), file_text() and
    // offset_of() read them.
    line_ = &line;
    start_ = m_.line_start[line.first_line() - 1];
    tokens_.clear();
    Scanner::code_tokens(bytes, tokens_);
    const size_t n = tokens_.size();
    // Each token's keyword or punctuation byte, read once here; whether the
    // line holds a word that names a label (GoTo, GoSub, Resume).
    at_.resize(n);
    jumps_ = false;
    bool colons = false;
    for (size_t k = 0; k < n; ++k) {
        const Token &token = tokens_[k];
        TokenState &s = at_[k];
        // resize() keeps the entries of the previous line, so each is reset before use; a stale
        // role, flag or use index would otherwise leak into this line.
        s = TokenState{};
        if (token.kind == TokenKind::punctuation) {
            s.punct = bytes[token.offset];
            colons = colons || s.punct == ':';
        } else if (token.kind == TokenKind::name && !token.member) {
            // A member is not looked up and its keyword stays -1, so that in obj.End the name is
            // an ordinary one and can become a use.
            const int id = keyword_id(token.text(bytes));
            s.keyword = static_cast<int16_t>(id);
            if (id >= 0) jumps_ = jumps_ || kJumps[static_cast<size_t>(id)];
        }
    }
    if (step == CodeLines::begin) {
        // Begin LIB.CLASS NAME: the outermost names the module, the others
        // are its controls, a control array once.
        if (n >= 2 && tokens_.back().kind == TokenKind::name) {
            const size_t last = n - 1;
            if (code_lines_.depth() == 1) {
                const Place p = line.place(tokens_[last].offset);
                m_.decls[0].name = file_text(last);
                m_.decls[0].line = static_cast<uint32_t>(p.line);
                m_.decls[0].column = static_cast<uint32_t>(p.column);
            } else {
                // Elements of a control array repeat the same name. The first declares the
                // control; a later one only adds kArray to it and declares nothing.
                const std::string_view cname = tokens_[last].text(line.text());
                for (Declaration &d : m_.decls)
                    if (d.kind == Kind::control && same_name(d.name, cname)) {
                        d.flags |= kArray;
                        return;
                    }
                const uint32_t id = declare(last, Kind::control, Access::public_, kNone);
                // In "Begin VB.TextBox Text1" the tokens are Begin, VB, ".", TextBox, Text1, so
                // last is 4, the class is token 3 and the library token 1. A class without a
                // library leaves the library unset.
                if (last >= 2 && name(last - 1)) {
                    m_.decls[id].type = file_text(last - 1);
                    if (last >= 3 && punct(last - 2, '.') && name(last - 3))
                        m_.decls[id].set_type_library(file_text(last - 3));
                }
            }
        }
        return;
    }
    size_t b = 0;
    // A line without a colon is one statement.
    for (size_t i = colons ? 0 : n; i <= n; ++i) {
        // A colon separates statements; ":=" names an argument.
        const bool colon = i < n && punct(i, ':') &&
                           !(punct(i + 1, '=') && tokens_[i + 1].offset == tokens_[i].offset + 1);
        if (i < n && !colon) continue;
        // The pass with i == n closes the last statement, which no colon follows. Without colons
        // it is the only pass, with b still 0.
        if (i == n || b < i) {
            // A label: a line number, or a name alone before a colon, first.
            size_t p = b;
            // A line number needs no colon: "10 x = 1" declares label 10 and goes on with x = 1. A
            // suffix or any byte that is no digit, as in 1.5, makes it a plain number.
            if (b == 0 && p < i && tokens_[p].kind == TokenKind::number) {
                bool digits = tokens_[p].suffix == 0;
                for (char c : tokens_[p].text(line.text()))
                    digits = digits && basic::DigitSet[static_cast<uint8_t>(c)];
                if (digits) {
                    declare(p, Kind::label, proc_ != kNone ? Access::local : Access::private_,
                            proc_);
                    ++p;
                }
            } else if (b == 0 && colon && i == b + 1 && plain_name(b)) {
                // A keyword before the colon, as in "Else:", is not a plain name and stays a
                // statement. A label inside a procedure is local to it.
                declare(b, Kind::label, proc_ != kNone ? Access::local : Access::private_, proc_);
                ++p;
            }
            if (p < i) statement(p, i, false);
        }
        b = i + 1;
    }
}

// name[(...)][.name[(...)]]...: the chain from p, with `last` the token of
// its last name (npos when it has none); returns the token after it, or p.
size_t Reader::chain(size_t p, size_t e, size_t &last) const {
    // In "a.b(1).c = 2" the result is the "=" and last is c, since a group in parentheses is
    // stepped over whole. Me gives no name: Me alone returns the token after it with last npos, so
    // callers must test last before they index with it.
    last = std::string_view::npos;
    size_t i = p;
    if (name(i) && !tokens_[i].member && (at_[i].keyword < 0 || word(i, kw("ME")))) {
        if (at_[i].keyword < 0) last = i;
        ++i;
    } else if (punct(i, '.') && name(i + 1)) {
        last = i + 1;
        i += 2;
    } else {
        return p;
    }
    while (i < e) {
        if (punct(i, '(')) {
            i = skip_group(i, e);
        } else if ((punct(i, '.') || punct(i, '!')) && name(i + 1)) {
            // The name after "!" is a key and not a use, so last stays on the name before: in
            // "rs!Total = 1" it is rs that is marked as written.
            if (punct(i, '.')) last = i + 1;
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

// The order of the tests matters: "#" lines first, then members of an open Type or Enum, then
// declarations, and what remains is executable. Each path hands its tokens to emit() once, after
// their marks and roles are set. single_if says that the statement follows Then or Else on the
// same line.
void Reader::statement(size_t b, size_t e, bool single_if) {
    if (punct(b, '#')) {
        // #Const NAME = value; #If and #ElseIf; the names are their own.
        if (word(b + 1, kw("CONST")) && plain_name(b + 2))
            declare(b + 2, Kind::cc_constant, Access::private_, kNone);
        // Only "#If" opens a level and "#End If" closes one; #ElseIf and #Else leave the depth
        // alone. A stray #End is ignored at zero, so that later blocks still count right.
        if (word(b + 1, kw("IF"))) ++cc_depth_;
        if (word(b + 1, kw("END")) && cc_depth_ > 0) --cc_depth_;
        for (size_t k = b; k < e; ++k)
            at_[k].flags |= kCc;
        emit(b, e);
        return;
    }
    // Inside a Type or Enum every other statement is a member, so a field named by a keyword, such
    // as "Type As Long", is not taken for a declaration.
    if (block_ != kNone) {
        if (word(b, kw("END")) && (word(b + 1, kw("TYPE")) || word(b + 1, kw("ENUM")))) {
            m_.decls[block_].end_line = static_cast<uint32_t>(line_->first_line());
            block_ = kNone;
        } else {
            block_member(b, e);
        }
        emit(b, e);
        return;
    }
    if (!declaration(b, e)) {
        executable(b, e, single_if);
        return;
    }
    emit(b, e);
}

// The keywords a declaration can begin with: its modifiers, the words that
// follow none, DefBool to DefVar.
constexpr std::array<bool, kKeywords.size()> kDeclarationStarts = keyword_set(
    {"PUBLIC", "GLOBAL", "PRIVATE", "FRIEND", "STATIC", "DIM", "WITHEVENTS", "SUB", "FUNCTION",
     "PROPERTY", "DECLARE", "CONST", "TYPE", "ENUM", "EVENT", "END", "IMPLEMENTS", "OPTION"},
    "DEFBOOL", "DEFVAR");

// Modifiers and the declaration after them; false where the statement is
// no declaration.
bool Reader::declaration(size_t p, size_t e) {
    // Most statements begin with no such keyword.
    if (p >= tokens_.size() || at_[p].keyword < 0 ||
        !kDeclarationStarts[static_cast<size_t>(at_[p].keyword)])
        return false;
    // `given` records that an access word was written, because the default depends on what
    // follows: procedures, types and events are public without one, constants and variables at
    // module level private.
    Access access = Access::public_;
    bool given = false, dim = false, is_static = false;
    uint16_t flags = 0;
    // Takes modifiers in any order and number, and leaves p on the first other word. It ends at
    // the end of the line too, since word() is false there.
    for (;; ++p) {
        if (word(p, kw("PUBLIC")) || word(p, kw("GLOBAL"))) {
            access = Access::public_;
            given = true;
        } else if (word(p, kw("PRIVATE"))) {
            access = Access::private_;
            given = true;
        } else if (word(p, kw("FRIEND"))) {
            access = Access::friend_;
            given = true;
        } else if (word(p, kw("STATIC"))) {
            is_static = true;
        } else if (word(p, kw("DIM"))) {
            dim = true;
        } else if (word(p, kw("WITHEVENTS"))) {
            flags |= kWithEvents;
        } else {
            break;
        }
    }
    const bool in_proc = proc_ != kNone;
    if (word(p, kw("SUB")) || word(p, kw("FUNCTION"))) {
        procedure(p + 1, e, word(p, kw("SUB")) ? Kind::sub : Kind::function, access, false);
    } else if (word(p, kw("PROPERTY")) &&
               (word(p + 1, kw("GET")) || word(p + 1, kw("LET")) || word(p + 1, kw("SET")))) {
        const Kind kind = word(p + 1, kw("GET"))   ? Kind::propget
                          : word(p + 1, kw("LET")) ? Kind::proplet
                                                   : Kind::propset;
        procedure(p + 2, e, kind, access, false);
    } else if (word(p, kw("DECLARE"))) {
        if (word(p + 1, kw("PTRSAFE"))) ++p;
        if (word(p + 1, kw("SUB")) || word(p + 1, kw("FUNCTION")))
            procedure(p + 2, e, Kind::declare, access, true);
    } else if (word(p, kw("CONST"))) {
        // Within a procedure the access passed does not matter: variables() makes it local.
        variables(p + 1, e, Kind::constant, given || in_proc ? access : Access::private_, 0, false);
    } else if ((word(p, kw("TYPE")) || word(p, kw("ENUM"))) && plain_name(p + 1) && !in_proc) {
        block_ =
            declare(p + 1, word(p, kw("TYPE")) ? Kind::type : Kind::enumeration, access, kNone);
    } else if (word(p, kw("EVENT")) && plain_name(p + 1)) {
        // The parameters belong to the event and not to proc_, which stays as it was.
        const uint32_t ev = declare(p + 1, Kind::event, access, kNone);
        if (punct(p + 2, '(')) parameters(p + 2, e, ev);
    } else if (word(p, kw("END")) && (word(p + 1, kw("SUB")) || word(p + 1, kw("FUNCTION")) ||
                                      word(p + 1, kw("PROPERTY")))) {
        close_procedure(static_cast<uint32_t>(line_->first_line()));
    } else if (word(p, kw("IMPLEMENTS")) && plain_name(p + 1)) {
        at_[p + 1].role = static_cast<uint8_t>(Role::type);
        implements_next_ = true; // taken by emit() for the name
    } else if (dim || given || is_static || flags != 0) {
        // Modifiers with nothing after them declare nothing, but the statement is still a
        // declaration and must not go on to executable().
        if (p >= e) return true;
        variables(p, e, Kind::variable, given ? access : Access::private_, flags, false);
    } else if (p < e && at_[p].keyword >= kw("DEFBOOL") && at_[p].keyword <= kw("DEFVAR")) {
        // DefInt A-Z and the like: the letters are ranges and not names, so none becomes a use.
        // The test by range relies on the keyword list being sorted, which keeps these words
        // together.
        for (size_t k = p; k < e; ++k)
            at_[k].mark = skip;
    } else if (word(p, kw("OPTION"))) {
        for (size_t k = p; k < e; ++k)
            at_[k].mark = skip;
    } else {
        // Reached by a starting word with no declaration after it: "End", "End If" or "End With"
        // goes to executable(), which closes the With.
        return false;
    }
    return true;
}

size_t Reader::procedure(size_t p, size_t e, Kind kind, Access access, bool declare_) {
    if (!name(p) || tokens_[p].member) return e;
    // A procedure still open here had no End, so it ends on the line before this one. A Declare
    // has no body and leaves the open procedure alone.
    if (!declare_) close_procedure(static_cast<uint32_t>(line_->first_line()) - 1);
    const uint32_t id = declare(p, kind, access, kNone);
    // A name with "_" may be an event handler or an Implements member.
    if (!declare_ && kind != Kind::declare &&
        tokens_[p].text(line_->text()).find('_') != std::string_view::npos) {
        // Undoes the skip that declare() has just set, so that Command1_Click is both a
        // declaration and a use with the handler role. This must come after declare().
        at_[p].mark = use;
        at_[p].role = static_cast<uint8_t>(Role::handler);
        at_[p].flags |= kHandlerName;
    }
    size_t i = p + 1;
    while (i < e && !punct(i, '('))
        ++i;
    if (i < e) i = parameters(i, e, id);
    if (word(i, kw("AS"))) type_clause(i, e, m_.decls[id]);
    // Set only now, but before the statement reaches emit(), so uses in the header, such as
    // parameter types, count as the new procedure's.
    if (!declare_) proc_ = id;
    return e;
}

// ( [Optional] [ByVal|ByRef] [ParamArray] name[()] [As type] [= default], ... )
size_t Reader::parameters(size_t p, size_t e, uint32_t owner) {
    // Only tokens at depth 1 belong to the list itself; commas and names inside deeper parentheses
    // are left alone.
    int depth = 0;
    // True until the parameter's name is found, then false up to the next comma. In "Optional n =
    // Limit" n is declared and Limit is left for emit() to make a use of.
    bool want = true;
    uint16_t flags = 0;
    for (size_t i = p; i < e; ++i) {
        if (punct(i, '(')) {
            ++depth;
        } else if (punct(i, ')')) {
            if (--depth <= 0) return i + 1;
        } else if (depth == 1 && punct(i, ',')) {
            want = true;
            flags = 0;
        } else if (depth == 1 && word(i, kw("OPTIONAL"))) {
            flags |= kOptional;
        } else if (depth == 1 && word(i, kw("BYVAL"))) {
            flags |= kByVal;
        } else if (depth == 1 && word(i, kw("PARAMARRAY"))) {
            flags |= kParamArray;
        } else if (depth == 1 && want && name(i) && !tokens_[i].member && !word(i, kw("BYREF"))) {
            want = false;
            const uint32_t d = declare(i, Kind::parameter, Access::local, owner, flags);
            if (punct(i + 1, '(') && punct(i + 2, ')')) m_.decls[d].flags |= kArray;
            size_t k = i + 1;
            while (k < e && !punct(k, ',') && !punct(k, ')') && !word(k, kw("AS")))
                ++k;
            // type_clause() returns the token after the type, and the loop is about to add one.
            // Without the - 1 the "," or ")" there would be skipped, and the next parameter
            // missed.
            if (word(k, kw("AS"))) i = type_clause(k, e, m_.decls[d]) - 1;
        }
    }
    return e;
}

// As [New] [Lib.]Type [* length] from the As at p; the type's names are
// uses of role type. Returns the token after the type.
size_t Reader::type_clause(size_t p, size_t e, Declaration &d) {
    // The caller's d is a reference into m_.decls, so nothing may be declared in here. A "*
    // length" is left to the caller, which walks on over it.
    size_t i = p + 1;
    if (word(i, kw("NEW"))) {
        d.flags |= kAsNew;
        ++i;
    }
    if (i >= e || !name(i)) return i;
    if (at_[i].keyword >= 0) return i + 1; // Integer, String, Object, ...
    at_[i].role = static_cast<uint8_t>(Role::type);
    d.type = file_text(i);
    // In "As Lib.Thing" both names get the type role; d.type is first Lib, then Thing, with Lib
    // moved to the library.
    if (i + 2 < e && punct(i + 1, '.') && name(i + 2)) {
        at_[i + 2].role = static_cast<uint8_t>(Role::type);
        const std::string_view library = d.type;
        d.type = file_text(i + 2);
        d.set_type_library(library);
        return i + 3;
    }
    return i + 1;
}

// name[suffix][(bounds)] [As [New] type] [= value], ...
void Reader::variables(size_t p, size_t e, Kind kind, Access access, uint16_t flags, bool redim) {
    const bool in_proc = proc_ != kNone;
    // Within a procedure everything is local, whatever access the caller gave.
    if (in_proc) access = Access::local;
    bool want = true;
    uint32_t last = kNone;
    uint16_t item_flags = flags;
    for (size_t i = p; i < e;) {
        // Bounds are stepped over whole, so the comma in "a(1, 2)" does not start a new variable.
        // Names in the bounds still become uses, as emit() walks all the tokens later.
        if (punct(i, '(')) {
            if (last != kNone) m_.decls[last].flags |= kArray;
            i = skip_group(i, e);
            continue;
        }
        if (punct(i, ',')) {
            want = true;
            item_flags = flags;
        } else if (word(i, kw("WITHEVENTS"))) {
            item_flags |= kWithEvents;
        } else if (word(i, kw("AS")) && last != kNone) {
            i = type_clause(i, e, m_.decls[last]);
            continue;
        } else if (want && name(i)) {
            // One name is taken for each item: "Const A = B + 1, C = 2" declares A and C and
            // leaves B as a use. `last` is cleared so that bounds or a type after a name not
            // declared here do not go to the item before.
            want = false;
            last = kNone;
            const bool member = tokens_[i].member || ((punct(i + 1, '.') || punct(i + 1, '!')));
            if (redim) {
                size_t end_chain = 0;
                const size_t after = chain(i, e, end_chain);
                // ReDim of a known array or of a member writes to it; for a name not declared so
                // far it is the declaration, and control falls through to declare() below.
                if (member || declared(tokens_[i].text(line_->text()))) {
                    if (end_chain != std::string_view::npos)
                        at_[end_chain].role = static_cast<uint8_t>(Role::write);
                    // chain() returns i itself when it finds no name, so at least one token is
                    // stepped over to keep the loop moving.
                    i = after > i ? after : i + 1;
                    continue;
                }
            }
            if (!member && at_[i].keyword < 0)
                last = declare(i, kind, access, in_proc ? proc_ : kNone, item_flags);
        }
        ++i;
    }
}

void Reader::block_member(size_t p, size_t e) {
    const Kind kind = m_.decls[block_].kind == Kind::type ? Kind::field : Kind::enumerator;
    if (!name(p) || tokens_[p].member) return;
    // A keyword can name a member if what follows fits: As or "(" in a Type, as in "Type As Long";
    // "=" or nothing in an Enum, as in "Get = 1". Anything else led by a keyword is not a member.
    if (at_[p].keyword >= 0 && !(kind == Kind::field ? word(p + 1, kw("AS")) || punct(p + 1, '(')
                                                     : p + 1 == e || punct(p + 1, '=')))
        return;
    const uint32_t d = declare(p, kind, m_.decls[block_].access, block_);
    size_t i = p + 1;
    if (punct(i, '(')) {
        m_.decls[d].flags |= kArray;
        i = skip_group(i, e);
    }
    if (word(i, kw("AS"))) type_clause(i, e, m_.decls[d]);
}

void Reader::executable(size_t b, size_t e, bool single_if) {
    // A one-line If: the statements after Then and Else are statements.
    if (word(b, kw("IF")) || word(b, kw("ELSEIF"))) {
        // Then counts only outside parentheses. The condition with its Then is emitted here and
        // the rest read as a statement of its own, so no token is emitted twice. With nothing
        // after Then it is a block If, and its statements come on later lines.
        int depth = 0;
        for (size_t k = b; k < e; ++k) {
            if (punct(k, '(')) ++depth;
            if (punct(k, ')')) --depth;
            if (depth == 0 && word(k, kw("THEN"))) {
                emit(b, k + 1);
                if (k + 1 < e) statement(k + 1, e, true);
                return;
            }
        }
    }
    if (single_if) {
        // "b = 1 Else c = 2" splits into b = 1, the Else and c = 2. An If after Then has been
        // handled above, so in "If a Then If b Then x Else y" the Else goes to the inner If.
        int depth = 0;
        for (size_t k = b; k < e; ++k) {
            if (punct(k, '(')) ++depth;
            if (punct(k, ')')) --depth;
            if (depth == 0 && word(k, kw("ELSE"))) {
                if (k > b) executable(b, k, false);
                emit(k, k + 1);
                if (k + 1 < e) statement(k + 1, e, true);
                return;
            }
        }
    }
    size_t p = b;
    // A line number alone after Then or Else jumps to it.
    if (single_if && p + 1 == e && tokens_[p].kind == TokenKind::number) {
        // emit() passes over numbers unless they carry kLabel, so the flag is what makes the jump
        // a use.
        at_[p].flags |= kLabel;
        emit(b, e);
        return;
    }
    if (word(p, kw("ELSE"))) ++p;
    size_t last = 0;
    const int k0 = p < e ? at_[p].keyword : -1;
    if (k0 == kw("CALL")) {
        // Only the last name of the chain takes the role: in "Call a.b(1)" b is called and a stays
        // a read.
        chain(p + 1, e, last);
        if (last != std::string_view::npos) at_[last].role = static_cast<uint8_t>(Role::call);
    } else if (k0 == kw("SET") || k0 == kw("LET") || k0 == kw("LSET") || k0 == kw("RSET")) {
        chain(p + 1, e, last);
        if (last != std::string_view::npos) at_[last].role = static_cast<uint8_t>(Role::write);
    } else if (k0 == kw("FOR")) {
        const size_t v = word(p + 1, kw("EACH")) ? p + 2 : p + 1;
        chain(v, e, last);
        if (last != std::string_view::npos) at_[last].role = static_cast<uint8_t>(Role::write);
    } else if (k0 == kw("REDIM")) {
        variables(word(p + 1, kw("PRESERVE")) ? p + 2 : p + 1, e, Kind::variable,
                  proc_ != kNone ? Access::local : Access::private_, 0, true);
    } else if ((k0 == kw("INPUT") || k0 == kw("GET") ||
                (k0 == kw("LINE") && word(p + 1, kw("INPUT")))) &&
               punct(k0 == kw("LINE") ? p + 2 : p + 1, '#')) {
        // Input #f, a, b / Line Input #f, s / Get #f, pos, v: the targets.
        size_t i = p;
        while (i < e && !punct(i, ','))
            ++i;
        // Each round starts on a comma. An empty item, as in "Get #1, , v", gives no chain, so i
        // stays on the second comma and the next round reaches v.
        while (i < e) {
            ++i;
            const size_t after = chain(i, e, last);
            if (last != std::string_view::npos) at_[last].role = static_cast<uint8_t>(Role::write);
            i = std::max(after, i);
            while (i < e && !punct(i, ','))
                ++i;
        }
    } else if (k0 == kw("RAISEEVENT") && plain_name(p + 1)) {
        at_[p + 1].role = static_cast<uint8_t>(Role::call);
        at_[p + 1].flags |= kRaise;
    } else if (k0 < 0 || k0 == kw("ME") || punct(p, '.')) {
        const size_t after = chain(p, e, last);
        if (after > p && last != std::string_view::npos) {
            // Only an "=" right after the chain assigns. In "a.b(1) = 2" b is written; in "Foo a =
            // b" the chain ends before a, so Foo is called and the "=" is part of its argument.
            const bool assign = punct(after, '=');
            at_[last].role = static_cast<uint8_t>(assign ? Role::write : Role::call);
        }
    }
    // GoTo, GoSub, Resume, On ... GoTo: the labels they name.
    for (size_t k = p; jumps_ && k < e; ++k) {
        // GoTo and GoSub can take a list, as in "On n GoTo 10, 20, Done", where t steps by 2 over
        // the commas. Resume takes one label at most.
        const bool list = word(k, kw("GOTO")) || word(k, kw("GOSUB"));
        if (!list && !word(k, kw("RESUME"))) continue;
        for (size_t t = k + 1; t < e; t += 2) {
            if (tokens_[t].kind == TokenKind::number || plain_name(t)) {
                // "0" names no line: "On Error GoTo 0" turns the handler off.
                if (tokens_[t].kind != TokenKind::number || tokens_[t].text(line_->text()) != "0")
                    at_[t].flags |= kLabel;
            }
            if (!list || !punct(t + 1, ',')) break;
        }
    }
    // Must come before the With handling below. The object's use_of is filled in by emit(), and in
    // "With .c" the member c has to be qualified by the outer With, before the new one is pushed.
    emit(b, e);
    if (k0 == kw("WITH")) {
        // The object is the chain's last name (With a.b(1), With .c), Me,
        // or New T; otherwise nothing known.
        size_t q = p + 1;
        if (word(q, kw("NEW"))) {
            at_[q + 1].role = static_cast<uint8_t>(Role::type);
            ++q;
        }
        const size_t after = chain(q, e, last);
        uint8_t wf = 0;
        uint32_t object = kNone;
        if (after == e && last != std::string_view::npos) {
            object = at_[last].use_of;
        } else if (after == e && word(q, kw("ME"))) {
            wf = kMe;
        } else if (name(q) && q + 1 == e && at_[q].keyword < 0) {
            object = at_[q].use_of;
        }
        // Pushed even when the object is unknown, so that each End With takes off the entry of its
        // own With.
        with_.push_back(object);
        with_flags_.push_back(wf);
    } else if (k0 == kw("END") && word(p + 1, kw("WITH")) && !with_.empty()) {
        with_.pop_back();
        with_flags_.pop_back();
    }
}

// The uses of tokens [b, e): every name that is not a keyword or declared
// here, with its qualifier.
void Reader::emit(size_t b, size_t e) {
    // Runs left to right, because a member's qualifier is the use_of or close_use already stored
    // for the tokens before it.
    parens_.clear();
    bool after_new = false, type_of = false;
    for (size_t k = b; k < e; ++k) {
        const Token &t = tokens_[k];
        if (t.kind == TokenKind::punctuation) {
            const char c = at_[k].punct;
            if (c == '(') {
                // Remembers the use before "(" so that the matching ")" can pass it on: in
                // "a(b(1)).c" the last ")" leads back to a, which qualifies c. A parenthesis with
                // no name before it stores kNone.
                parens_.push_back(Frame{k > b && name(k - 1) ? at_[k - 1].use_of : kNone});
            } else if (c == ')' && !parens_.empty()) {
                at_[k].close_use = parens_.back().use;
                parens_.pop_back();
            }
            continue;
        }
        // Stays set for the rest of the range, so the Is that follows brings a type. In "x Is y"
        // without TypeOf, y is an ordinary read.
        if (word(k, kw("TYPEOF"))) type_of = true;
        if (word(k, kw("NEW")) || (type_of && word(k, kw("IS")))) {
            // New T, TypeOf x Is T: a type.
            after_new = true;
            continue;
        }
        if (t.kind != TokenKind::name && !(at_[k].flags & kLabel)) {
            after_new = false;
            continue;
        }
        const bool was_new = after_new;
        after_new = false;
        if (at_[k].mark == skip) continue;
        if (t.kind == TokenKind::name && !t.member && at_[k].keyword >= 0) continue;
        // A use holds its length in 16 bits: a name of 64 KB or more (no VB
        // name is over 255 bytes) is not a use.
        if (t.length > UINT16_MAX) continue;
        NameUse u;
        u.offset = offset_of(k);
        u.length = static_cast<uint16_t>(t.length);
        u.procedure = proc_;
        u.role = static_cast<Role>(at_[k].role);
        u.flags = at_[k].flags;
        // By now proc_ is the procedure this very name declares, and its name is not a use from
        // within its own body.
        if (at_[k].flags & kHandlerName) u.procedure = kNone;
        if (was_new && u.role == Role::read) u.role = Role::type;
        if (t.member) {
            const bool bang = punct(k - 1, '!');
            if (bang) continue; // rs!Field: a string key
            u.flags |= kMember;
            const size_t q = k - 1; // the "."
            // The "." opens the statement, as in ".Text = s", so the member belongs to the
            // innermost With; outside any With its qualifier is unknown.
            if (q <= b || q == 0) {
                if (!with_.empty()) {
                    u.qualifier = with_.back();
                    u.flags |= static_cast<uint8_t>(kWith | with_flags_.back());
                    if (u.qualifier == kNone && !(with_flags_.back() & kMe))
                        u.flags |= kUnknownQualifier;
                } else {
                    u.flags |= kUnknownQualifier;
                }
            } else {
                const size_t before = q - 1;
                const Token &bt = tokens_[before];
                if (bt.kind == TokenKind::name && word(before, kw("ME"))) {
                    u.flags |= kMe;
                } else if (bt.kind == TokenKind::name && (bt.member || at_[before].keyword < 0)) {
                    // The name before may have made no use, as f in "rs!f.Value" has none. The
                    // flag then tells an unknown qualifier from a name that has no qualifier at
                    // all.
                    u.qualifier = at_[before].use_of;
                    if (u.qualifier == kNone) u.flags |= kUnknownQualifier;
                } else if (punct(before, ')')) {
                    u.qualifier = at_[before].close_use;
                    if (u.qualifier == kNone) u.flags |= kUnknownQualifier;
                } else if (bt.kind == TokenKind::punctuation || bt.kind == TokenKind::name) {
                    // An operator or keyword before ".": a member of With.
                    if (!with_.empty()) {
                        u.qualifier = with_.back();
                        u.flags |= static_cast<uint8_t>(kWith | with_flags_.back());
                        if (u.qualifier == kNone && !(with_flags_.back() & kMe))
                            u.flags |= kUnknownQualifier;
                    } else {
                        u.flags |= kUnknownQualifier;
                    }
                } else {
                    u.flags |= kUnknownQualifier;
                }
            }
            if (u.role == Role::type && u.qualifier == kNone) u.flags |= kUnknownQualifier;
        }
        // The size before the push is the index the new use will have; later members, ")" tokens
        // and With find it through use_of.
        at_[k].use_of = static_cast<uint32_t>(m_.uses.size());
        if (implements_next_ && u.role == Role::type && !t.member) {
            m_.implements.push_back(at_[k].use_of);
            implements_next_ = false;
        }
        m_.uses.push_back(u);
    }
    // Cleared even if no name took it, so it cannot mark a type in a later statement as
    // implemented.
    implements_next_ = false;
}

// A procedure or block still open at the end of the file runs to its last line, whose number is
// the count of line starts.
void Reader::finish() {
    const uint32_t last = static_cast<uint32_t>(m_.line_start.size());
    if (proc_ != kNone) m_.decls[proc_].end_line = last;
    if (block_ != kNone) m_.decls[block_].end_line = last;
}

} // namespace

// Expects m.name and m.text to be filled, and clears the rest first, so a model can be read again.
void read_model(FileModel &m, std::vector<Error> &errors) {
    m.decls.clear();
    m.uses.clear();
    m.line_start.clear();
    m.implements.clear();
    // The text as read may hold room to grow; the views made below point
    // into it, so it is trimmed first.
    m.text.shrink_to_fit();
    m.module_kind = module_kind(m.name);
    // The module must be decls[0], as Reader writes its name there. The name from the file stands
    // only until a VB_Name attribute or an outermost Begin gives another.
    Declaration module;
    module.name = stem(m.name);
    module.kind = m.module_kind;
    module.line = module.column = 1;
    m.decls.push_back(module);
    m.line_start.push_back(0);
    // Offsets are held in 32 bits. A file too large for them is reported and leaves a model with
    // just the module in it.
    if (m.text.size() >= UINT32_MAX) {
        errors.push_back(Error{m.name, 0, "file of 4 GiB or more not read"});
        return;
    }
    // The logical lines as for_each_logical_line() makes them, each physical
    // line's start noted as it is found: the reader looks only at the lines
    // it has been given.
    Reader reader(m);
    const std::string_view text(m.text);
    LogicalLine line;
    size_t number = 0;
    bool open = false;
    for (size_t at = 0; at < text.size();) {
        // The first line's start is in place already. Later ones must be noted before
        // reader.line() below, which looks up the starts of the lines it is given.
        if (number > 0) m.line_start.push_back(static_cast<uint32_t>(at));
        const size_t end = text.find('\n', at);
        std::string_view physical = text.substr(at, end == std::string_view::npos ? end : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        if (end != std::string_view::npos && !physical.empty() && physical.back() == '\r')
            physical.remove_suffix(1);
        // `open` means the line continues on the next physical one, so pieces are added until it
        // closes; clearing sooner would lose the earlier pieces.
        if (!open) line.clear();
        open = line.append(physical, ++number);
        if (!open) reader.line(line);
    }
    // The text ended inside a continued line; what was gathered is still read.
    if (open) reader.line(line);
    m.decls[0].end_line = static_cast<uint32_t>(m.line_start.size());
    reader.finish();
    // The vectors may move here, but declarations, uses and implements refer to each other by
    // index, and the names are views into m.text, which is left as it is.
    m.decls.shrink_to_fit();
    m.uses.shrink_to_fit();
    m.line_start.shrink_to_fit();
    m.implements.shrink_to_fit();
}

} // namespace tarnock::vb

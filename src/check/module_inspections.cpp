// The inspections that read one module at a time, and the runner.
#include <algorithm>
#include <array>
#include <iterator>

#include "check/check.hpp"
#include "tarnock/vb/keywords.hpp"

namespace tarnock::check {

using vb::kw;

namespace {

// ---- Edits ------------------------------------------------------------------

// Bytes [from, to) of logical line `line` replaced; only within one physical line.
bool replace(const ModuleView &m, uint32_t line, size_t from, size_t to, std::string text,
             std::vector<Edit> &edits) {
    // The last replaced byte is to - 1, so that byte is compared and not `to`, which may already
    // lie on the next line. An empty range skips the test, so a pure insertion cannot fail here.
    if (to > from && m.place(line, from).line != m.place(line, to - 1).line) return false;
    // For an insertion past the line's first byte the offset is taken from the byte before it,
    // plus one. Where a line continuation separates the two bytes, the text then stays with the
    // earlier one.
    const size_t start =
        to > from || from == 0 ? m.file_offset(line, from) : m.file_offset(line, from - 1) + 1;
    // The end comes from the last replaced byte plus one, so a range that runs to the end of the
    // logical line never asks for the offset of a byte past it.
    const size_t end = to > from ? m.file_offset(line, to - 1) + 1 : start;
    edits.push_back(Edit{start, end - start, std::move(text)});
    return true;
}
// Text inserted just after byte `after - 1` of the logical line.
void insert_after(const ModuleView &m, uint32_t line, size_t after, std::string text,
                  std::vector<Edit> &edits) {
    // `after` must be at least 1. Counting from the byte before keeps the text next to the token
    // it follows, even when the next token stands on another physical line.
    const size_t at = m.file_offset(line, after - 1) + 1;
    edits.push_back(Edit{at, 0, std::move(text)});
}
// The counterpart of insert_after(): the text is tied to the byte it precedes, so a word put
// before a parameter on a continued line lands on that parameter's own physical line.
void insert_before(const ModuleView &m, uint32_t line, size_t before, std::string text,
                   std::vector<Edit> &edits) {
    const size_t at = m.file_offset(line, before);
    edits.push_back(Edit{at, 0, std::move(text)});
}
// The end includes a type suffix: hinted() finds the suffix at offset + length, and text added
// after the token has to go behind it.
size_t token_end(const vb::Token &t) { return t.offset + t.full_length(); }

// Keeps the edits only when every one of them could be made.
void fix(Finding &f, bool made, std::vector<Edit> &edits) {
    // A finding whose rewrite could not be made is still reported, just without edits.
    if (!made) return;
    // Edits are handed on in file order whatever order the inspection made them in. Two edits at
    // one offset would have no defined order, as std::sort is not stable.
    std::sort(edits.begin(), edits.end(),
              [](const Edit &a, const Edit &b) { return a.offset < b.offset; });
    f.edits = std::move(edits);
}

// ---- Declarations -------------------------------------------------------------

size_t skip_group(const ModuleView &m, const Statement &s, size_t i) {
    // With i on an opening parenthesis the result is the index just past its partner: for the
    // tokens ( 1 To ( n ) ) it skips all seven. A group that is never closed gives s.end, which
    // callers use as a plain limit.
    int depth = 0;
    for (; i < s.end; ++i) {
        if (m.punct(s, i, '(')) ++depth;
        if (m.punct(s, i, ')') && --depth <= 0) return i + 1;
    }
    return s.end;
}

// All fields are token indices into the logical line, not byte offsets. In `Dim a(1 To 3) As Long,
// b` the tokens run from Dim = 0, so a has name 1, after 7, as 7 and end 9, and b has name 10,
// after 11, as 0 and end 11.
struct Declared {
    size_t name = 0;
    size_t after = 0; // past the name and its bounds
    size_t as = 0;    // the As token, or 0
    size_t end = 0;   // the comma after it or the statement's end
};

// The names a Dim, ReDim, Private, Public, Global, Static or Const declares.
std::vector<Declared> names_declared(const ModuleView &m, const Statement &s) {
    std::vector<Declared> out;
    size_t i = s.begin;
    // The leading keywords are skipped in whatever order and number they come, which covers
    // `Public Const` and `ReDim Preserve` alike.
    while (i < s.end && (m.keyword(s, i, kw("DIM")) || m.keyword(s, i, kw("REDIM")) ||
                         m.keyword(s, i, kw("PRESERVE")) || m.keyword(s, i, kw("PUBLIC")) ||
                         m.keyword(s, i, kw("PRIVATE")) || m.keyword(s, i, kw("FRIEND")) ||
                         m.keyword(s, i, kw("GLOBAL")) || m.keyword(s, i, kw("STATIC")) ||
                         m.keyword(s, i, kw("CONST"))))
        ++i;
    while (i < s.end) {
        // WithEvents belongs to a single name, so it is looked for before each one and not among
        // the leading keywords.
        if (m.keyword(s, i, kw("WITHEVENTS"))) ++i;
        // Anything but a name ends the list. The names found so far are kept, so a malformed tail
        // does not lose the good part.
        if (i >= s.end || m.token(s, i).kind != vb::TokenKind::name) break;
        Declared d;
        d.name = i++;
        if (m.punct(s, i, '(')) i = skip_group(m, s, i);
        d.after = i;
        // From here to the comma lies the As clause or a constant's value. Commas inside
        // parentheses are part of it, so `Const x = F(1, 2), y = 3` gives two names and not three.
        int depth = 0;
        for (; i < s.end; ++i) {
            if (m.punct(s, i, '(')) ++depth;
            if (m.punct(s, i, ')')) --depth;
            if (depth == 0 && m.punct(s, i, ',')) break;
            if (depth == 0 && d.as == 0 && m.keyword(s, i, kw("AS"))) d.as = i;
        }
        d.end = i;
        out.push_back(d);
        if (i < s.end) ++i; // the comma
    }
    return out;
}

// Token indices again. `first` is the parameter's first modifier, or its name when it has none;
// `end` is the comma or closing parenthesis after it, so a default value lies between `after` and
// `end`.
struct Param {
    size_t first = 0, name = 0, after = 0, as = 0, end = 0;
    bool by = false, paramarray = false;
};
// For `Function F(ByVal a As Long, b) As String`, counting from Function = 0: open 2, close 9, as
// 10. Parameter a has first 3, name 4, after 5, as 5, end 7 and `by` set; b has first 8, name 8,
// after 9, as 0, end 9.
struct Signature {
    size_t name = 0;            // the procedure's name token
    size_t open = 0, close = 0; // its parentheses; open == 0 when it has none
    std::vector<Param> params;
    size_t as = 0; // the As of the result, or 0
};

// p.name must be a token of s; the inspections test p.name >= s.end before they ask for a
// signature.
Signature signature(const ModuleView &m, const Statement &s, const Procedure &p) {
    Signature sig;
    sig.name = p.name;
    size_t i = p.name + 1;
    // For a procedure without parentheses i may already equal s.end. Only the As of the result is
    // then left to look for, and the parameter list stays empty.
    if (!m.punct(s, i, '(')) {
        if (m.keyword(s, i, kw("AS"))) sig.as = i;
        return sig;
    }
    sig.open = i;
    // skip_group() returns the index past the parenthesis, hence the minus one. If it is never
    // closed, the statement's last token takes its place and bounds the loop below.
    sig.close = skip_group(m, s, i) - 1;
    if (m.keyword(s, sig.close + 1, kw("AS"))) sig.as = sig.close + 1;
    i = sig.open + 1;
    while (i < sig.close) {
        Param a;
        a.first = i;
        // ByVal and ByRef both set `by`, since implicit_byref() only asks whether the passing mode
        // was written. Optional is stepped over without a trace.
        while (i < sig.close &&
               (m.keyword(s, i, kw("OPTIONAL")) || m.keyword(s, i, kw("BYVAL")) ||
                m.keyword(s, i, kw("BYREF")) || m.keyword(s, i, kw("PARAMARRAY")))) {
            if (m.keyword(s, i, kw("BYVAL")) || m.keyword(s, i, kw("BYREF"))) a.by = true;
            if (m.keyword(s, i, kw("PARAMARRAY"))) a.paramarray = true;
            ++i;
        }
        // A parameter without a name ends the walk, and those before it are kept.
        if (i >= sig.close || m.token(s, i).kind != vb::TokenKind::name) break;
        a.name = i++;
        if (m.punct(s, i, '(')) i = skip_group(m, s, i);
        a.after = i;
        // The same scan as in names_declared(), bounded by the closing parenthesis instead of the
        // statement's end.
        int depth = 0;
        for (; i < sig.close; ++i) {
            if (m.punct(s, i, '(')) ++depth;
            if (m.punct(s, i, ')')) --depth;
            if (depth == 0 && m.punct(s, i, ',')) break;
            if (depth == 0 && a.as == 0 && m.keyword(s, i, kw("AS"))) a.as = i;
        }
        a.end = i;
        sig.params.push_back(a);
        ++i;
    }
    return sig;
}

// What the inspections work through: it appends their findings to the caller's vector and keeps
// the parsed signatures and declarations, so that several inspections can share them. One Reporter
// serves one module.
class Reporter {
  public:
    Reporter(const ModuleView &m, std::vector<Finding> &out) : m_(m), out_(out) {}

    // A finding over tokens [first, last] of a statement.
    Finding &add(Id id, const Statement &s, size_t first, size_t last, std::string_view subject) {
        const vb::Token &a = m_.token(s, first);
        const vb::Token &b = m_.token(s, last);
        return add_span(id, s.line, a.offset, b.offset + b.full_length(), subject);
    }
    // Offsets are bytes of the logical line. With from == to the finding is an empty range at one
    // place, as the inspections that report on a whole module use it.
    Finding &add_span(Id id, uint32_t line, size_t from, size_t to, std::string_view subject) {
        Finding f;
        f.id = id;
        const vb::Place p = m_.place(line, from);
        // The end is the place of the last byte with one added to its column, so the end column is
        // exclusive but stays on the line where the text ends.
        const vb::Place q = to > from ? m_.place(line, to - 1) : p;
        f.line = p.line;
        f.column = p.column;
        f.end_line = q.line;
        f.end_column = q.column + (to > from ? 1 : 0);
        // The logical line is kept beside the physical position because inspect() asks by it
        // whether the finding is ignored.
        f.logical = line;
        f.subjects.add(subject);
        out_.push_back(std::move(f));
        return out_.back();
    }
    const ModuleView &m() const { return m_; }
    // The signature of a procedure of the module, made once for all the
    // inspections that read it.
    const Signature &signature(const Procedure &p) {
        // The index is worked out from the address, so p must be the element inside
        // m_.procedures() itself; a copy would give a meaningless index.
        const size_t k = static_cast<size_t>(&p - m_.procedures().data());
        // The tables get their full size at first use and never grow afterwards, so references
        // returned earlier stay valid.
        if (made_.empty()) {
            made_.assign(m_.procedures().size(), false);
            signatures_.resize(m_.procedures().size());
        }
        if (!made_[k]) {
            // The qualification is needed: inside the class the plain name finds this member and
            // hides the free function.
            signatures_[k] = check::signature(m_, m_.statements()[p.head], p);
            made_[k] = true;
        }
        return signatures_[k];
    }
    // The names a declaration statement of the module declares, found once
    // for all the inspections that read them.
    const std::vector<Declared> &declared(const Statement &s) {
        // As in signature(), s must be the element inside m_.statements() and not a copy.
        const size_t k = static_cast<size_t>(&s - m_.statements().data());
        if (declared_made_.empty()) {
            declared_made_.assign(m_.statements().size(), false);
            declared_.resize(m_.statements().size());
        }
        if (!declared_made_[k]) {
            declared_[k] = names_declared(m_, s);
            declared_made_[k] = true;
        }
        return declared_[k];
    }

  private:
    // Both are references, so the module and the vector of findings must outlive the Reporter.
    const ModuleView &m_;
    std::vector<Finding> &out_;
    std::vector<Signature> signatures_;
    std::vector<bool> made_;
    std::vector<std::vector<Declared>> declared_;
    // The flags are separate from the results because an empty list of names is a valid result and
    // must not be looked for again.
    std::vector<bool> declared_made_;
};

// The type that a declaration's suffix stands for, as hinted() writes it in the As clause: `n%`
// becomes `n As Integer`.
std::string_view hint_type(uint8_t suffix) {
    switch (suffix) {
    case '%':
        return "Integer";
    case '&':
        return "Long";
    case '!':
        return "Single";
    case '#':
        return "Double";
    case '$':
        return "String";
    case '@':
        return "Currency";
    default:
        return {};
    }
}

// The text of tokens [first, last] as it stands in the logical line.
std::string_view span(const ModuleView &m, const Statement &s, size_t first, size_t last) {
    // The result is a view of the line's own text, with the spacing between the tokens as written,
    // not a copy put together from them.
    const std::string_view t = m.lines()[s.line].text.text();
    const size_t from = m.token(s, first).offset;
    return t.substr(from, token_end(m.token(s, last)) - from);
}

// ---- The inspections ----------------------------------------------------------

using Run = void (*)(Reporter &);

void option_explicit(Reporter &r) {
    const ModuleView &m = r.m();
    // A module that holds nothing but attributes, or nothing at all, gets no finding. One with any
    // other statement does, even if that is another Option.
    bool code = false;
    for (const Statement &s : m.statements()) {
        if (s.kind == Kind::option && m.name_is(s, s.begin + 1, "EXPLICIT")) return;
        if (s.kind != Kind::attribute) code = true;
    }
    if (!code) return;
    const uint32_t line = m.first_code_line();
    Finding &f = r.add_span(Id::OptionExplicit, line, 0, 0, m.module_name());
    // "Option Explicit" on a line of its own before the first statement, with
    // the file's own line end.
    const size_t first = m.lines()[line].text.first_line();
    // The line end is read from the file's first physical line: the byte right after its text is
    // '\r' in a CRLF file. If that line is the whole file there is no such byte, and CRLF is used.
    const std::string_view one = m.physical(1);
    const std::string_view bytes = m.bytes();
    std::string end = one.size() < bytes.size() && bytes[one.size()] == '\r' ? "\r\n" : "\n";
    if (one.size() == bytes.size()) end = "\r\n";
    // physical() gives views into the file's bytes, so the distance between the two pointers is
    // the file offset. A first line of 0 puts the text at the end of the file.
    const size_t at =
        first == 0 ? bytes.size() : static_cast<size_t>(m.physical(first).data() - bytes.data());
    f.edits.push_back(Edit{at, 0, "Option Explicit" + end});
}

void option_base(Reporter &r) {
    const ModuleView &m = r.m();
    // Only a literal 1 is reported, as 0 is the language's default. There is no edit, because
    // dropping the statement would move the lower bound of arrays declared without one.
    for (const Statement &s : m.statements())
        if (s.kind == Kind::option && m.keyword(s, s.begin + 1, kw("BASE")) &&
            s.begin + 2 < s.end && m.text(s, s.begin + 2) == "1")
            r.add(Id::OptionBase, s, s.begin, s.begin + 2, m.module_name());
}

void obsolete_global(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Statement &s : m.statements()) {
        if (!m.keyword(s, s.begin, kw("GLOBAL"))) continue;
        size_t i = s.begin + 1;
        // Const and WithEvents are passed over so that the subject is the declared name: for
        // `Global Const Max = 5` it is Max, and the edit gives `Public Const Max = 5`.
        while (i < s.end && (m.keyword(s, i, kw("CONST")) || m.keyword(s, i, kw("WITHEVENTS"))))
            ++i;
        Finding &f = r.add(Id::ObsoleteGlobal, s, s.begin, s.begin,
                           i < s.end ? m.text(s, i) : std::string_view("Global"));
        std::vector<Edit> e;
        const vb::Token &g = m.token(s, s.begin);
        fix(f, replace(m, s.line, g.offset, token_end(g), "Public", e), e);
    }
}

void obsolete_let(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Statement &s : m.statements()) {
        if (s.kind != Kind::other || !m.keyword(s, s.begin, kw("LET")) || s.begin + 1 >= s.end)
            continue;
        Finding &f = r.add(Id::ObsoleteLetStatement, s, s.begin, s.begin, m.text(s, s.begin + 1));
        std::vector<Edit> e;
        // The cut runs up to the start of the next token, so the space goes with the keyword: `Let
        // x = 1` becomes `x = 1`. If the next token is indented on a continued line, the range
        // crosses lines and no edit is kept.
        fix(f,
            replace(m, s.line, m.token(s, s.begin).offset, m.token(s, s.begin + 1).offset, "", e),
            e);
    }
}

void obsolete_call(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Statement &s : m.statements()) {
        if (s.kind != Kind::other || !m.keyword(s, s.begin, kw("CALL")) || s.begin + 1 >= s.end)
            continue;
        // The callee: names joined by "." or "!", a With block's ".Name" too.
        size_t i = s.begin + 1;
        // The callee ends at the first token that is not a name, a dot or a bang. In `Call
        // a.b(1).c` it is `a.b`, and the `.c` behind the parentheses is left to the test below.
        while (i < s.end && (m.token(s, i).kind == vb::TokenKind::name || m.punct(s, i, '.') ||
                             m.punct(s, i, '!')))
            ++i;
        // Without a name or dot after Call there is no callee to show, and nothing is reported.
        if (i == s.begin + 1) continue;
        const std::string_view callee = span(m, s, s.begin + 1, i - 1);
        Finding &f = r.add(Id::ObsoleteCallStatement, s, s.begin, i - 1, callee);
        const std::string_view t = m.lines()[s.line].text.text();
        const vb::Token &call = m.token(s, s.begin);
        const size_t stop = token_end(m.token(s, s.end - 1));
        std::string text(callee);
        // When the callee is the whole rest, dropping Call is enough. Otherwise the finding has
        // already been added, so the `continue` below leaves it standing without an edit, as for
        // `Call a.b(1).c`.
        if (i < s.end) {
            // Call Foo(a, b): the parentheses must be the whole rest.
            if (!m.punct(s, i, '(') || skip_group(m, s, i) != s.end) continue;
            // The argument text lies between the opening parenthesis and the statement's last
            // token, which the test above has shown to be its partner.
            const size_t from = m.token(s, i).offset + 1;
            std::string_view args = t.substr(from, m.token(s, s.end - 1).offset - from);
            while (!args.empty() && (args.front() == ' ' || args.front() == '\t'))
                args.remove_prefix(1);
            while (!args.empty() && (args.back() == ' ' || args.back() == '\t'))
                args.remove_suffix(1);
            // The parentheses have to go together with Call: `Foo (a)` would pass the value of an
            // expression, and `Foo (a, b)` is not valid. So `Call Foo( a, b )` becomes `Foo a, b`,
            // and `Call Foo()` becomes `Foo`.
            if (!args.empty()) text.append(" ").append(args);
        }
        std::vector<Edit> e;
        // The whole statement is replaced in one edit, so a call spread over several physical
        // lines is reported without one.
        fix(f, replace(m, s.line, call.offset, stop, std::move(text), e), e);
    }
}

void obsolete_comment(Reporter &r) {
    const ModuleView &m = r.m();
    const auto &lines = m.lines();
    for (uint32_t k = 0; k < lines.size(); ++k) {
        const LogicalLine &l = lines[k];
        // A comment runs to the end of its logical line, so looking at the last token is enough.
        if (l.header || l.tokens.empty() || l.tokens.back().kind != vb::TokenKind::comment)
            continue;
        const vb::Token &c = l.tokens.back();
        const std::string_view text = c.text(l.text.text());
        if (text.size() < 3 || !vb::same_name(text.substr(0, 3), "REM")) continue;
        std::string_view rest = text.substr(3);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        // A continued comment holds line breaks, and the subject stops at the first one. find()
        // gives npos, the largest value, when there is none, so the minimum still picks the right
        // end and substr() then takes all the rest.
        const size_t nl = std::min(rest.find('\r'), rest.find('\n'));
        Finding &f =
            r.add_span(Id::ObsoleteCommentSyntax, k, c.offset, c.offset + 3, rest.substr(0, nl));
        std::vector<Edit> e;
        // Only the three letters are replaced: `Rem note` becomes `' note`, with its space kept.
        fix(f, replace(m, k, c.offset, c.offset + 3, "'", e), e);
    }
}

// A type hint on a name declared at [name], with the As clause to go after
// token `after - 1`.
void hinted(Reporter &r, const Statement &s, size_t name, size_t after, bool has_as) {
    const ModuleView &m = r.m();
    const vb::Token &t = m.token(s, name);
    if (t.suffix == 0) return;
    Finding &f = r.add(Id::ObsoleteTypeHint, s, name, name, m.text(s, name));
    // With an As clause already there, a second one would not be valid, so the name is only
    // reported.
    if (has_as) return;
    std::vector<Edit> e;
    // The suffix is the one byte at offset + length. The As clause goes after the bounds and not
    // after the name: `Dim s$(3)` loses byte 5 and gains text after byte 8, which gives `Dim s(3)
    // As String`.
    const bool made = replace(m, s.line, t.offset + t.length, t.offset + t.length + 1, "", e);
    insert_after(m, s.line, token_end(m.token(s, after - 1)),
                 " As " + std::string(hint_type(t.suffix)), e);
    fix(f, made, e);
}

void obsolete_type_hint(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Statement &s : m.statements()) {
        if (s.kind == Kind::declaration || s.kind == Kind::constant) {
            for (const Declared &d : r.declared(s))
                hinted(r, s, d.name, d.after, d.as != 0);
        } else if (s.kind == Kind::proc_head && s.procedure >= 0) {
            const Procedure &p = m.procedures()[s.procedure];
            if (p.name >= s.end) continue;
            const Signature &sig = r.signature(p);
            // The procedure's own hint stands for its result type, so the As clause goes behind
            // the parameter list: `Function F$(a)` becomes `Function F(a) As String`. Without
            // parentheses it goes right after the name.
            hinted(r, s, sig.name, sig.open != 0 ? sig.close + 1 : sig.name + 1, sig.as != 0);
            for (const Param &a : sig.params)
                hinted(r, s, a.name, a.after, a.as != 0);
        }
    }
}

void obsolete_while(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Block &b : m.blocks()) {
        // A closer of UINT32_MAX marks a block with no closing statement, which would leave no
        // index for w.
        if (b.kind != BlockKind::while_ || b.closer == UINT32_MAX) continue;
        const Statement &s = m.statements()[b.opener];
        const Statement &w = m.statements()[b.closer];
        Finding &f = r.add(Id::ObsoleteWhileWendStatement, s, s.begin, s.begin, "");
        // Inside While...Wend an Exit Do leaves an enclosing Do loop. Once this loop became a Do
        // itself, the same statement would leave this one instead, so no edit is offered.
        if (b.exit_do) continue;
        std::vector<Edit> e;
        const vb::Token &a = m.token(s, s.begin);
        const vb::Token &z = m.token(w, w.begin);
        // Both ends have to change together, since `Do While` closed by Wend is not valid; fix()
        // keeps the pair or nothing.
        const bool made = replace(m, s.line, a.offset, token_end(a), "Do While", e) &&
                          replace(m, w.line, z.offset, token_end(z), "Loop", e);
        fix(f, made, e);
    }
}

void obsolete_error(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Statement &s : m.statements())
        if (s.kind == Kind::other && m.keyword(s, s.begin, kw("ERROR")) && s.begin + 1 < s.end &&
            !m.punct(s, s.begin + 1, '='))
            r.add(Id::ObsoleteErrorSyntax, s, s.begin, s.end - 1,
                  span(m, s, s.begin + 1, s.end - 1));
}

void deftype(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Statement &s : m.statements())
        if (s.kind == Kind::deftype)
            r.add(Id::DefTypeStatement, s, s.begin, s.end - 1, span(m, s, s.begin, s.end - 1));
}

void module_dim(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Statement &s : m.statements()) {
        // A negative procedure index means the statement stands at module level. Dim inside a
        // procedure is the normal form and is left alone.
        if (s.kind != Kind::declaration || s.procedure >= 0 || !m.keyword(s, s.begin, kw("DIM")))
            continue;
        const auto &names = r.declared(s);
        Finding &f = r.add(Id::ModuleScopeDimKeyword, s, s.begin, s.begin,
                           names.empty() ? "Dim" : m.text(s, names.front().name));
        std::vector<Edit> e;
        const vb::Token &d = m.token(s, s.begin);
        // Dim at module level already means private, so the new keyword does not change who can
        // see the name.
        fix(f, replace(m, s.line, d.offset, token_end(d), "Private", e), e);
    }
}

// The edits that put each name of a declaration statement on a line of its
// own, with the line's indentation and keywords: the first stays, with any
// comment after it, and the others follow it. Only for a statement alone on
// a line of its own, with no label or line number before it.
bool split_declaration(const ModuleView &m, const Statement &s, const std::vector<Declared> &names,
                       std::vector<Edit> &edits) {
    const LogicalLine &l = m.lines()[s.line];
    // Token 0 has to be the statement's own keyword, since a label would otherwise be copied or
    // lost. A continued line is refused because the pieces are cut by their place on a single
    // physical line.
    if (s.begin != 0 || l.too_long || l.text.physical_lines() != 1) return false;
    if (!(m.keyword(s, 0, kw("DIM")) || m.keyword(s, 0, kw("PRIVATE")) ||
          m.keyword(s, 0, kw("PUBLIC")) || m.keyword(s, 0, kw("STATIC")) ||
          m.keyword(s, 0, kw("CONST")) || m.keyword(s, 0, kw("GLOBAL"))))
        return false;
    const std::vector<Statement> &st = m.statements();
    // Neighbours in the statement list that share the logical line mean several statements joined
    // by colons. Moving names to new lines would then change their order. As above, s must be the
    // list's own element.
    const size_t at = static_cast<size_t>(&s - st.data());
    if ((at > 0 && st[at - 1].line == s.line) || (at + 1 < st.size() && st[at + 1].line == s.line))
        return false;
    const std::string_view t = l.text.text();
    const size_t code_end = token_end(m.token(s, s.end - 1));
    // Anything between the statement and the end of the line but a comment
    // (a stray colon) leaves the line alone.
    const bool comment = l.tokens.size() > s.end && l.tokens.back().kind == vb::TokenKind::comment;
    if (l.tokens.size() > s.end + (comment ? 1 : 0)) return false;
    // Each name's declaration, from the token after the comma before it; the
    // first from its WithEvents, if any, after the keywords.
    size_t first = names[0].name;
    // WithEvents is counted with the first name and not with the keywords; otherwise it would be
    // repeated before names that did not have it.
    if (first > 0 && m.keyword(s, first - 1, kw("WITHEVENTS"))) --first;
    if (first == 0) return false;
    const size_t head = m.token(s, 0).offset;
    // The text from the statement's start to the token before the first name, such as `Private
    // Const`, is what each new line starts with after its indentation.
    const std::string_view keywords = t.substr(head, token_end(m.token(s, first - 1)) - head);
    std::vector<std::pair<size_t, size_t>> spans; // bytes of the logical line
    for (size_t k = 0; k < names.size(); ++k) {
        // names[k - 1].end is the comma, so the next declaration starts one token later and takes
        // in its own WithEvents.
        const size_t from = k == 0 ? first : names[k - 1].end + 1;
        if (names[k].end <= from) return false;
        spans.emplace_back(m.token(s, from).offset, token_end(m.token(s, names[k].end - 1)));
    }
    // The physical line's end, for the new lines; the last line of a file
    // without one takes that of the line before it.
    const size_t number = m.place(s.line, 0).line;
    const std::string_view bytes = m.bytes();
    // The line end is whatever lies between the text of line n and the start of line n + 1, or the
    // end of the file. It is therefore copied as the file has it, and is empty for a last line
    // without one.
    const auto line_end = [&](size_t n) {
        const std::string_view text = m.physical(n);
        const size_t after = static_cast<size_t>(text.data() - bytes.data()) + text.size();
        const size_t next = n < m.physical_count()
                                ? static_cast<size_t>(m.physical(n + 1).data() - bytes.data())
                                : bytes.size();
        return bytes.substr(after, next - after);
    };
    std::string_view eol = line_end(number);
    // The loop tries the lines from number - 1 back to 1 until one has a line end. A file of one
    // line without any falls through to CRLF.
    for (size_t n = number; eol.empty() && n-- > 1;)
        eol = line_end(n);
    if (eol.empty()) eol = "\r\n";
    std::string lines;
    for (size_t k = 1; k < spans.size(); ++k) {
        lines.append(eol);
        // The bytes before the statement are the line's indentation, because the statement starts
        // at token 0.
        lines.append(t.substr(0, head));
        lines.append(keywords);
        lines += ' ';
        lines.append(t.substr(spans[k].first, spans[k].second - spans[k].first));
    }
    // For `Dim a As Long, b As String` everything after `Long` is replaced by a line end and `Dim
    // b As String`.
    if (!comment) return replace(m, s.line, spans[0].second, code_end, std::move(lines), edits);
    // With a comment the work takes two edits: the other names are cut out, and the new lines go
    // in after the comment. Put in before it, they would take the comment away from the first
    // name.
    if (!replace(m, s.line, spans[0].second, code_end, "", edits)) return false;
    insert_after(m, s.line, t.size(), std::move(lines), edits);
    return true;
}

void multiple_declarations(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Statement &s : m.statements()) {
        // ReDim also yields names but resizes arrays rather than declaring a list, so it is left
        // out.
        if ((s.kind != Kind::declaration && s.kind != Kind::constant) ||
            m.keyword(s, s.begin, kw("REDIM")))
            continue;
        const auto &names = r.declared(s);
        if (names.size() < 2) continue;
        Finding &f = r.add(Id::MultipleDeclarations, s, names[0].name, names[0].name,
                           m.text(s, names[0].name));
        std::vector<Edit> e;
        // A declaration that split_declaration() refuses is still reported, without edits.
        fix(f, split_declaration(m, s, names, e), e);
    }
}

void implicit_public(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Procedure &p : m.procedures()) {
        const Statement &s = m.statements()[p.head];
        // Only the first token is looked at, so `Static Sub Foo` counts as implicit and becomes
        // `Public Static Sub Foo`. The language makes a procedure without an access keyword
        // public, so the edit keeps its meaning.
        if (m.keyword(s, s.begin, kw("PUBLIC")) || m.keyword(s, s.begin, kw("PRIVATE")) ||
            m.keyword(s, s.begin, kw("FRIEND")) || p.name >= s.end)
            continue;
        Finding &f = r.add(Id::ImplicitPublicMember, s, p.name, p.name, m.text(s, p.name));
        std::vector<Edit> e;
        insert_before(m, s.line, m.token(s, s.begin).offset, "Public ", e);
        fix(f, true, e);
    }
}

void implicit_byref(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Procedure &p : m.procedures()) {
        const Statement &s = m.statements()[p.head];
        if (p.name >= s.end) continue;
        const Signature &sig = r.signature(p);
        for (size_t k = 0; k < sig.params.size(); ++k) {
            const Param &a = sig.params[k];
            // A ParamArray takes no passing mode. The last parameter of a property that assigns is
            // the assigned value, which the language passes by value whatever is written, so ByRef
            // there would mislead.
            if (a.by || a.paramarray || (p.property_put && k + 1 == sig.params.size())) continue;
            Finding &f = r.add(Id::ImplicitByRefModifier, s, a.name, a.name, m.text(s, a.name));
            std::vector<Edit> e;
            // The word goes before the name and not before the parameter's first token, because
            // Optional has to come first: `Optional x` becomes `Optional ByRef x`.
            insert_before(m, s.line, m.token(s, a.name).offset, "ByRef ", e);
            fix(f, true, e);
        }
    }
}

void implicit_variant_return(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Procedure &p : m.procedures()) {
        const Statement &s = m.statements()[p.head];
        // A suffix on the name already gives the result type, so `Function F$()` belongs to
        // obsolete_type_hint() and not here.
        if (!p.function || p.name >= s.end || m.token(s, p.name).suffix != 0) continue;
        const Signature &sig = r.signature(p);
        if (sig.as != 0) continue;
        Finding &f = r.add(Id::ImplicitVariantReturnType, s, p.name, p.name, m.text(s, p.name));
        // Where the module has a DefType statement, a name without a type may get something other
        // than Variant from its first letter, and writing As Variant could change the code's
        // meaning.
        if (m.has_deftype()) continue;
        std::vector<Edit> e;
        insert_after(m, s.line, token_end(m.token(s, sig.open != 0 ? sig.close : sig.name)),
                     " As Variant", e);
        fix(f, true, e);
    }
}

void variable_type(Reporter &r) {
    const ModuleView &m = r.m();
    // `after` is the token past the name and its bounds, so the clause lands in front of a default
    // value: `Optional x = 5` becomes `Optional x As Variant = 5`.
    auto report = [&](const Statement &s, size_t name, size_t after) {
        Finding &f = r.add(Id::VariableTypeNotDeclared, s, name, name, m.text(s, name));
        // The same caution as in implicit_variant_return(): under a DefType statement the implied
        // type may not be Variant.
        if (m.has_deftype()) return;
        std::vector<Edit> e;
        insert_after(m, s.line, token_end(m.token(s, after - 1)), " As Variant", e);
        fix(f, true, e);
    };
    for (const Statement &s : m.statements()) {
        // ReDim is left out because it can name an array that already has its type from another
        // declaration.
        if (s.kind == Kind::declaration && !m.keyword(s, s.begin, kw("REDIM"))) {
            for (const Declared &d : r.declared(s))
                if (d.as == 0 && m.token(s, d.name).suffix == 0) report(s, d.name, d.after);
        } else if (s.kind == Kind::proc_head && s.procedure >= 0) {
            const Procedure &p = m.procedures()[s.procedure];
            if (p.name >= s.end) continue;
            for (const Param &a : r.signature(p).params)
                if (a.as == 0 && !a.paramarray && m.token(s, a.name).suffix == 0)
                    report(s, a.name, a.after);
        }
    }
}

// Reported without an edit: a constant without a type takes that of its value, which this
// inspection does not work out.
void implicit_const(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Statement &s : m.statements())
        if (s.kind == Kind::constant)
            for (const Declared &d : r.declared(s))
                if (d.as == 0 && m.token(s, d.name).suffix == 0)
                    r.add(Id::ImplicitlyTypedConst, s, d.name, d.name, m.text(s, d.name));
}

// The empty blocks of one kind.
template <BlockKind K, Id I> void empty_blocks(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Block &b : m.blocks()) {
        // An empty ElseIf is reported under the inspection for empty If blocks; the others match
        // exactly one kind.
        if (b.kind != K && !(I == Id::EmptyIfBlock && b.kind == BlockKind::elseif)) continue;
        if (b.closer == UINT32_MAX || b.content != 0) continue;
        const Statement &s = m.statements()[b.opener];
        // The subject depends on the kind: the keyword for If and ElseIf, the whole clause for
        // Case, the loop variable for For and the expression after In for For Each. The remaining
        // kinds leave it empty.
        std::string_view subject;
        switch (b.kind) {
        case BlockKind::if_:
        case BlockKind::elseif:
            subject = m.text(s, s.begin);
            break;
        case BlockKind::case_:
            subject = span(m, s, s.begin, s.end - 1);
            break;
        case BlockKind::for_:
            subject = s.begin + 1 < s.end ? m.text(s, s.begin + 1) : "";
            break;
        case BlockKind::for_each:
            for (size_t i = s.begin; i < s.end; ++i)
                if (m.keyword(s, i, kw("IN")) && i + 1 < s.end)
                    subject = span(m, s, i + 1, s.end - 1);
            break;
        default:
            break;
        }
        r.add(I, s, s.begin, s.begin, subject);
    }
}

void empty_method(Reporter &r) {
    const ModuleView &m = r.m();
    const auto &st = m.statements();
    for (const Procedure &p : m.procedures()) {
        // An end equal to the head marks a procedure whose end was not found, so nothing can be
        // said about its body.
        if (p.end == p.head) continue;
        bool content = false;
        // Attribute statements do not count as a body, so a procedure that holds only those is
        // empty.
        for (uint32_t k = p.head + 1; k < p.end && !content; ++k)
            content = st[k].kind != Kind::attribute;
        if (content) continue;
        const Statement &s = st[p.head];
        if (p.name >= s.end) continue;
        const std::string_view name = m.text(s, p.name);
        bool member = false;
        // A class must have each member of an interface it implements, even one with nothing to
        // do, so these are not reported. For the interface IShape the name `IShape_Area` matches:
        // byte 6 is the underscore and something follows it.
        for (std::string_view iface : m.interfaces())
            member |= name.size() > iface.size() + 1 && name[iface.size()] == '_' &&
                      vb::same_name(name.substr(0, iface.size()), iface);
        if (!member) r.add(Id::EmptyMethod, s, p.name, p.name, name);
    }
}

void empty_module(Reporter &r) {
    const ModuleView &m = r.m();
    if (m.designer()) return;
    // Options and attributes alone still make an empty module; the first other statement ends the
    // search.
    for (const Statement &s : m.statements())
        if (s.kind != Kind::option && s.kind != Kind::attribute) return;
    r.add_span(Id::EmptyModule, m.first_code_line() < m.lines().size() ? m.first_code_line() : 0, 0,
               0, m.module_name());
}

void stop_keyword(Reporter &r) {
    const ModuleView &m = r.m();
    // The word has to be the whole statement, so a longer one that merely starts with it is not
    // reported.
    for (const Statement &s : m.statements())
        if (s.kind == Kind::other && m.keyword(s, s.begin, kw("STOP")) && s.end == s.begin + 1)
            r.add(Id::StopKeyword, s, s.begin, s.begin, "");
}

void for_steps(Reporter &r, bool redundant) {
    const ModuleView &m = r.m();
    for (const Statement &s : m.statements()) {
        if (s.kind != Kind::for_ || s.begin + 1 >= s.end) continue;
        // Zero can stand for no Step, since the word comes after For and so never has index 0. A
        // Step inside parentheses is not the loop's own.
        size_t step = 0;
        int depth = 0;
        for (size_t i = s.begin; i < s.end; ++i) {
            if (m.punct(s, i, '(')) ++depth;
            if (m.punct(s, i, ')')) --depth;
            if (depth == 0 && m.keyword(s, i, kw("STEP"))) step = i;
        }
        const std::string_view var = m.text(s, s.begin + 1);
        if (!redundant) {
            if (step == 0) r.add(Id::StepIsNotSpecified, s, s.begin, s.end - 1, var);
            continue;
        }
        // The step has to be exactly the one token 1: `Step 1 + n` has more tokens after it, and
        // `Step 1#` carries a suffix that gives it a type.
        if (step == 0 || step + 2 != s.end || m.text(s, step + 1) != "1" ||
            m.token(s, step + 1).suffix != 0)
            continue;
        Finding &f = r.add(Id::StepOneIsRedundant, s, step, step + 1, var);
        std::vector<Edit> e;
        // The cut starts at the end of the token before Step, so the space goes too: `For i = 1 To
        // 9 Step 1` becomes `For i = 1 To 9`.
        fix(f,
            replace(m, s.line, token_end(m.token(s, step - 1)), token_end(m.token(s, step + 1)), "",
                    e),
            e);
    }
}
void step_not_specified(Reporter &r) { for_steps(r, false); }
void step_one(Reporter &r) { for_steps(r, true); }

// Pairs of words that make one keyword.
bool keyword_pair(int a, int b, std::string_view b_text) {
    // The size is written out, so it must grow with the table: one row too many does not build,
    // while a size too large fills up with pairs of zeros.
    static constexpr std::array<std::array<int, 2>, 30> kPairs{{
        {kw("END"), kw("IF")},        {kw("END"), kw("SUB")},        {kw("END"), kw("FUNCTION")},
        {kw("END"), kw("PROPERTY")},  {kw("END"), kw("SELECT")},     {kw("END"), kw("WITH")},
        {kw("END"), kw("TYPE")},      {kw("END"), kw("ENUM")},       {kw("EXIT"), kw("SUB")},
        {kw("EXIT"), kw("FUNCTION")}, {kw("EXIT"), kw("PROPERTY")},  {kw("EXIT"), kw("DO")},
        {kw("EXIT"), kw("FOR")},      {kw("ON"), kw("ERROR")},       {kw("ERROR"), kw("GOTO")},
        {kw("ERROR"), kw("RESUME")},  {kw("RESUME"), kw("NEXT")},    {kw("OPTION"), kw("EXPLICIT")},
        {kw("OPTION"), kw("BASE")},   {kw("OPTION"), kw("COMPARE")}, {kw("SELECT"), kw("CASE")},
        {kw("FOR"), kw("EACH")},      {kw("PROPERTY"), kw("GET")},   {kw("PROPERTY"), kw("LET")},
        {kw("PROPERTY"), kw("SET")},  {kw("LINE"), kw("INPUT")},     {kw("DO"), kw("WHILE")},
        {kw("DO"), kw("UNTIL")},      {kw("LOOP"), kw("WHILE")},     {kw("LOOP"), kw("UNTIL")},
    }};
    // Local is compared by its text, which is why the function takes the second word's text as
    // well as its keyword number.
    if (a == kw("ON") && vb::same_name(b_text, "LOCAL")) return true;
    for (const auto &p : kPairs)
        if (p[0] == a && p[1] == b) return true;
    return a == kw("CASE") && b == kw("ELSE");
}

void continuation_between_keywords(Reporter &r) {
    const ModuleView &m = r.m();
    const auto &lines = m.lines();
    for (uint32_t k = 0; k < lines.size(); ++k) {
        const LogicalLine &l = lines[k];
        if (l.header || l.text.physical_lines() < 2) continue;
        const std::string_view t = l.text.text();
        for (size_t i = 0; i + 1 < l.tokens.size(); ++i) {
            // `keywords` runs parallel to `tokens`, with a negative number for a token that is no
            // keyword. The second token is not tested this way, so that Local still reaches
            // keyword_pair().
            if (l.keywords[i] < 0) continue;
            const vb::Token &a = l.tokens[i], &b = l.tokens[i + 1];
            if (b.kind != vb::TokenKind::name || b.member) continue;
            if (!keyword_pair(l.keywords[i], l.keywords[i + 1], b.text(t))) continue;
            // Being on a continued line is not enough; the break has to fall between these two
            // words, as in End on one line and If on the next.
            if (l.text.place(a.offset).line == l.text.place(b.offset).line) continue;
            std::string subject(a.text(t));
            subject.append(" ").append(b.text(t));
            r.add_span(Id::LineContinuationBetweenKeywords, k, a.offset, token_end(b), subject);
        }
    }
}

// Recognises `On Error` and `On Local Error`. `next` is set only when the answer is true, to the
// token after Error: begin + 2 for the first form and begin + 3 for the second.
bool on_error(const ModuleView &m, const Statement &s, size_t &next) {
    size_t i = s.begin;
    if (!m.keyword(s, i, kw("ON"))) return false;
    ++i;
    if (m.name_is(s, i, "LOCAL")) ++i;
    if (!m.keyword(s, i, kw("ERROR"))) return false;
    next = i + 1;
    return true;
}

void on_local_error(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Statement &s : m.statements()) {
        size_t next = 0;
        if (!on_error(m, s, next) || !m.name_is(s, s.begin + 1, "LOCAL")) continue;
        Finding &f = r.add(Id::OnLocalError, s, s.begin, s.begin + 2, "");
        std::vector<Edit> e;
        // The cut runs from the start of Local to the start of Error, so `On Local Error GoTo 0`
        // becomes `On Error GoTo 0` with one space left.
        fix(f,
            replace(m, s.line, m.token(s, s.begin + 1).offset, m.token(s, s.begin + 2).offset, "",
                    e),
            e);
    }
}

void unhandled_resume_next(Reporter &r) {
    const ModuleView &m = r.m();
    const auto &st = m.statements();
    for (const Procedure &p : m.procedures()) {
        // For a procedure whose end was not found, the search runs to the module's last statement.
        const uint32_t end = p.end == p.head ? static_cast<uint32_t>(st.size()) : p.end;
        // `open` is the first Resume Next since the last `On Error GoTo`. The order is that of the
        // text and not of execution, and a procedure gets at most one finding.
        const Statement *open = nullptr;
        auto report = [&] {
            if (open == nullptr) return;
            const Statement &h = st[p.head];
            r.add(Id::UnhandledOnErrorResumeNext, *open, open->begin, open->end - 1,
                  p.name < h.end ? m.text(h, p.name) : "");
        };
        for (uint32_t k = p.head + 1; k < end; ++k) {
            size_t next = 0;
            if (!on_error(m, st[k], next)) continue;
            // Repeating Resume Next keeps the first one as the place to report. A later `On Error
            // GoTo`, to a label or to 0, clears it, and a Resume Next after that opens a new one.
            if (m.keyword(st[k], next, kw("RESUME"))) {
                if (open == nullptr) open = &st[k];
            } else if (m.keyword(st[k], next, kw("GOTO"))) {
                open = nullptr;
            }
        }
        report();
    }
}

void multiline_parameter(Reporter &r) {
    const ModuleView &m = r.m();
    for (const Procedure &p : m.procedures()) {
        const Statement &s = m.statements()[p.head];
        if (p.name >= s.end || m.lines()[s.line].text.physical_lines() < 2) continue;
        for (const Param &a : r.signature(p).params) {
            // `end` is the token after the parameter, and a parameter has at least its name, so
            // last is never before first.
            const size_t last = a.end - 1;
            if (m.place(s.line, m.token(s, a.first).offset).line !=
                m.place(s.line, m.token(s, last).offset).line)
                r.add(Id::MultilineParameter, s, a.first, last, m.text(s, a.name));
        }
    }
}

void negative_line_number(Reporter &r) {
    const ModuleView &m = r.m();
    const auto &lines = m.lines();
    for (uint32_t k = 0; k < lines.size(); ++k) {
        const LogicalLine &l = lines[k];
        const std::string_view t = l.text.text();
        // The minus and the number must touch and open the line. The order of the tests matters:
        // the number of tokens is checked before either of the two is read.
        if (l.header || l.tokens.size() < 2 || l.tokens[0].kind != vb::TokenKind::punctuation ||
            t[l.tokens[0].offset] != '-' || l.tokens[1].kind != vb::TokenKind::number ||
            l.tokens[1].offset != l.tokens[0].offset + 1)
            continue;
        r.add_span(Id::NegativeLineNumber, k, l.tokens[0].offset, token_end(l.tokens[1]),
                   t.substr(l.tokens[0].offset, token_end(l.tokens[1]) - l.tokens[0].offset));
    }
    // The jumps to one: in the walk of the statements' tokens.
}

void end_keyword(Reporter &r) {
    const ModuleView &m = r.m();
    // The word alone ends the program; `End Sub` and its like have a second token and do not
    // match.
    for (const Statement &s : m.statements())
        if (s.kind == Kind::other && s.end == s.begin + 1 && m.keyword(s, s.begin, kw("END")))
            r.add(Id::EndKeyword, s, s.begin, s.begin, "");
}

// The inspections that look at every token of every statement, in one walk
// of them: empty strings, jumps to a negative line number and GoSub.
struct TokenWalk {
    // One flag per inspection, so that the walk is made once however many of the three are
    // selected.
    bool empty_string = false, negative = false, gosub = false;
};
void statement_tokens(Reporter &r, TokenWalk on) {
    const ModuleView &m = r.m();
    for (const Statement &s : m.statements()) {
        const LogicalLine &l = m.lines()[s.line];
        const bool strings = on.empty_string && s.kind != Kind::attribute;
        for (size_t i = s.begin; i < s.end; ++i) {
            const vb::Token &t = l.tokens[i];
            if (t.kind == vb::TokenKind::string) {
                // A length of 2 leaves room for the two quotes only. Attribute statements are
                // passed over for this test.
                if (strings && t.length == 2) r.add(Id::EmptyStringLiteral, s, i, i, "");
                continue;
            }
            const int k = l.keywords[i];
            // The tests below need a token after the keyword within the same statement.
            if (k < 0 || i + 1 >= s.end) continue;
            if (on.negative && (k == kw("GOTO") || k == kw("GOSUB") || k == kw("RESUME")) &&
                m.punct(s, i + 1, '-') && i + 2 < s.end &&
                m.token(s, i + 2).kind == vb::TokenKind::number) {
                // `On Error GoTo -1` is a form of its own that clears the current error, not a
                // jump. There `next` and i are both the index of GoTo and the number two tokens on
                // is 1; any other negative target is reported.
                size_t next = 0;
                if (!(on_error(m, s, next) && next == i && m.text(s, i + 2) == "1"))
                    r.add(Id::NegativeLineNumber, s, i + 1, i + 2, span(m, s, i + 1, i + 2));
            }
            // The finding covers GoSub and the token after it, while the subject is all the rest:
            // for `On n GoSub a, b` it is `a, b`.
            if (on.gosub && k == kw("GOSUB"))
                r.add(Id::ObsoleteGoSubStatement, s, i, i + 1, span(m, s, i + 1, s.end - 1));
        }
    }
}

struct Impl {
    Id id;
    Run run; // null: run in the walk of statement_tokens()
};

// One implementation per inspection of kInspections that reads a module, in
// the same order.
constexpr Impl kModuleInspections[] = {
    {Id::OptionExplicit, option_explicit},
    {Id::OptionBase, option_base},
    {Id::ObsoleteGlobal, obsolete_global},
    {Id::ObsoleteLetStatement, obsolete_let},
    {Id::ObsoleteCallStatement, obsolete_call},
    {Id::ObsoleteCommentSyntax, obsolete_comment},
    {Id::ObsoleteTypeHint, obsolete_type_hint},
    {Id::ObsoleteWhileWendStatement, obsolete_while},
    {Id::ObsoleteErrorSyntax, obsolete_error},
    {Id::DefTypeStatement, deftype},
    {Id::ModuleScopeDimKeyword, module_dim},
    {Id::MultipleDeclarations, multiple_declarations},
    {Id::ImplicitPublicMember, implicit_public},
    {Id::ImplicitByRefModifier, implicit_byref},
    {Id::ImplicitVariantReturnType, implicit_variant_return},
    {Id::VariableTypeNotDeclared, variable_type},
    {Id::ImplicitlyTypedConst, implicit_const},
    {Id::EmptyIfBlock, empty_blocks<BlockKind::if_, Id::EmptyIfBlock>},
    {Id::EmptyElseBlock, empty_blocks<BlockKind::else_, Id::EmptyElseBlock>},
    {Id::EmptyCaseBlock, empty_blocks<BlockKind::case_, Id::EmptyCaseBlock>},
    {Id::EmptyForLoopBlock, empty_blocks<BlockKind::for_, Id::EmptyForLoopBlock>},
    {Id::EmptyForEachBlock, empty_blocks<BlockKind::for_each, Id::EmptyForEachBlock>},
    {Id::EmptyDoWhileBlock, empty_blocks<BlockKind::do_, Id::EmptyDoWhileBlock>},
    {Id::EmptyWhileWendBlock, empty_blocks<BlockKind::while_, Id::EmptyWhileWendBlock>},
    {Id::EmptyMethod, empty_method},
    {Id::EmptyModule, empty_module},
    {Id::EmptyStringLiteral, nullptr}, // in statement_tokens()
    {Id::StopKeyword, stop_keyword},
    {Id::StepIsNotSpecified, step_not_specified},
    {Id::StepOneIsRedundant, step_one},
    {Id::LineContinuationBetweenKeywords, continuation_between_keywords},
    {Id::OnLocalError, on_local_error},
    {Id::UnhandledOnErrorResumeNext, unhandled_resume_next},
    {Id::MultilineParameter, multiline_parameter},
    {Id::NegativeLineNumber, negative_line_number},
    {Id::EndKeyword, end_keyword},
    {Id::ObsoleteGoSubStatement, nullptr}, // in statement_tokens()
};

// Every module inspection of the table has its implementation and nothing
// else has one; an inspection added to one list and not the other does not
// build.
consteval bool implementations_match() {
    // k goes through the table in step with the module inspections of kInspections. The size is
    // tested before the read, so a table that is too short fails rather than being read past its
    // end.
    size_t k = 0;
    for (const Info &i : kInspections) {
        if (i.needs != Needs::module) continue;
        if (k == std::size(kModuleInspections) || kModuleInspections[k].id != i.id) return false;
        ++k;
    }
    // Entries left over at the end mean the table has something that kInspections does not list.
    return k == std::size(kModuleInspections);
}
static_assert(implementations_match(),
              "kModuleInspections must implement the module inspections of kInspections in order");

} // namespace

void Finding::append_message(std::string &to) const {
    std::string_view pattern = info(id).message;
    // Each `{}` takes the next subject, and one without a subject is filled with nothing. After
    // kMost holes the rest of the pattern is copied as it stands.
    for (size_t k = 0; k < Subjects::kMost; ++k) {
        const size_t hole = pattern.find("{}");
        if (hole == std::string_view::npos) break;
        to.append(pattern.substr(0, hole));
        if (k < subjects.size()) to.append(subjects[k]);
        pattern.remove_prefix(hole + 2);
    }
    to.append(pattern);
}

void inspect(const Inputs &in, const Set &selected, std::vector<Finding> &out) {
    const ModuleView &m = in.module;
    // Findings already in the vector belong to the caller; from here on only those at `first` and
    // later are filtered, sorted or moved.
    const size_t first = out.size();
    Reporter r(m, out);
    // An inspection runs only if it was selected and the module does not ignore it as a whole.
    // Ignoring by line is applied to the findings further down.
    const auto on = [&](Id id) {
        return selected[static_cast<size_t>(id)] && !m.module_ignored()[static_cast<size_t>(id)];
    };
    for (const Impl &impl : kModuleInspections)
        if (impl.run != nullptr && on(impl.id)) impl.run(r);
    // A negative line number has an entry with a function for the labels and a flag here for the
    // jumps, so that inspection runs in two parts.
    const TokenWalk walk{on(Id::EmptyStringLiteral), on(Id::NegativeLineNumber),
                         on(Id::ObsoleteGoSubStatement)};
    if (walk.empty_string || walk.negative || walk.gosub) statement_tokens(r, walk);
    // These findings go into the same vector before the sort, so they are filtered and ordered
    // together with the rest.
    if (in.bindings != nullptr) inspect_bindings(in, selected, out);
    // In the order of the file, those of one place by inspection and then as
    // they were made: the places are sorted and the findings moved once.
    struct Key {
        size_t line, column;
        uint32_t id, index;
    };
    // The buffers are kept from one call to the next to save allocations, one set per thread, so
    // calls on different threads do not share them. Both are cleared before use.
    thread_local std::vector<Key> keys;
    thread_local std::vector<Finding> sorted;
    keys.clear();
    for (size_t k = first; k < out.size(); ++k) {
        const Finding &f = out[k];
        // Findings ignored on their logical line get no key and so are dropped when the vector is
        // rebuilt.
        if (!m.ignored(f.id, f.logical))
            keys.push_back(Key{f.line, f.column, static_cast<uint32_t>(f.id),
                               static_cast<uint32_t>(k - first)});
    }
    std::sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        if (a.line != b.line) return a.line < b.line;
        if (a.column != b.column) return a.column < b.column;
        if (a.id != b.id) return a.id < b.id;
        // The index makes every key different, so the result is fixed although std::sort is not
        // stable.
        return a.index < b.index;
    });
    sorted.clear();
    // index counts from `first`, and each finding has at most one key, so none is moved from
    // twice.
    for (const Key &k : keys)
        sorted.push_back(std::move(out[first + k.index]));
    // There are at most as many sorted findings as new ones, so this only shrinks the vector. The
    // moved-from elements that remain are then overwritten.
    out.resize(first + sorted.size());
    std::move(sorted.begin(), sorted.end(), out.begin() + static_cast<std::ptrdiff_t>(first));
}

} // namespace tarnock::check

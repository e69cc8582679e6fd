/*
 * Builds the outline, folds, block problems and hover declarations of one module from its text
 * alone. analyse feeds each logical line to a Pass, where blocks and statement track which
 * procedure, Type, Enum or #If is open, and the reader then reports the line's definitions through
 * definition. The two halves meet in open_: definition stores there the index of the symbol it
 * made, and close uses it to set that symbol's last line. Results count lines from 0, the reader
 * from 1. Scopes of locals come last, once the procedures' ends are known.
 */
#include "analysis.hpp"

#include <optional>
#include <unordered_map>

#include "tarnock/vb.hpp"
#include "tarnock/vb/keywords.hpp"

namespace tarnock::lsp {
namespace {

using vb::keyword_id;
using vb::kw;

// The kinds with a body that an End line closes. Declare and Event have none and are left out.
bool procedure_kind(Kind k) {
    return k == Kind::sub || k == Kind::function || k == Kind::propget || k == Kind::proplet ||
           k == Kind::propset;
}

bool property_kind(Kind k) {
    return k == Kind::propget || k == Kind::proplet || k == Kind::propset;
}

// The three property kinds share one word on purpose: End Property does not say which accessor it
// ends, so statement compares these words and not the kinds.
std::string_view block_word(Kind k) {
    switch (k) {
    case Kind::sub:
        return "Sub";
    case Kind::function:
        return "Function";
    case Kind::propget:
    case Kind::proplet:
    case Kind::propset:
        return "Property";
    case Kind::type:
        return "Type";
    case Kind::enumeration:
        return "Enum";
    default:
        return "#If";
    }
}

// The key of properties_: names differ only by case in VB when they are the same name, so Get
// Total and Let TOTAL must meet in one entry.
std::string folded(std::string_view s) {
    std::string out(s);
    for (char &c : out)
        c = static_cast<char>(ascii_lower(static_cast<uint8_t>(c)));
    return out;
}

// A block open while the lines are read.
struct Open {
    Kind kind; // a procedure kind, type, enumeration; module for #If
    std::string name;
    Span at;                  // the name (or the #If)
    // SIZE_MAX until definition makes the symbol. close tests it against the number of children,
    // so a block that never got a symbol is closed without touching one.
    size_t symbol = SIZE_MAX; // its Symbol among the module's children
    size_t first_line = 0;
};

class Pass : public vb::Sink {
  public:
    explicit Pass(std::string_view file_name, Analysis &out)
        : out_(out), reader_(file_name, options(), *this) {
        out_.module.kind = vb::module_kind(file_name);
    }
    void line(const vb::LogicalLine &line);
    void finish(size_t last_line);

    void definition(const vb::Definition &def) override;
    void use(const vb::Use &) override {}

  private:
    // Uses are switched off because use() drops them; locals are on because the declarations for
    // hover include them.
    static vb::ReaderOptions options() {
        vb::ReaderOptions o;
        o.uses = false;
        o.locals = true;
        return o;
    }
    void blocks(const vb::LogicalLine &line);
    void statement(const vb::LogicalLine &line, const std::vector<vb::Token> &t, size_t begin,
                   size_t end);
    void close(std::optional<size_t> end_line, size_t line, std::string_view ended);
    Span span(const vb::LogicalLine &line, const vb::Token &t) const {
        const vb::Place p = line.place(t.offset);
        return {p.line - 1, p.column - 1, t.length};
    }
    std::string joined(const vb::LogicalLine &line) const;

    Analysis &out_;
    vb::ModuleReader reader_;
    // Set by line() before the reader runs, since definition() takes the statement's text and
    // lines from it. It points at the caller's object and is good only during that call.
    const vb::LogicalLine *line_ = nullptr;
    std::vector<Open> open_;       // procedures, types and enums: at most one
    std::vector<Open> conditions_; // #If blocks
    std::optional<size_t> opened_; // the block opened on this line, as an index in open_
    std::unordered_map<std::string, size_t> properties_; // folded name -> its Symbol
    // The comment lines just read, and the line after the last of them.
    std::string comment_, pending_;
    // Both are 0-based. comment_next_ is SIZE_MAX while no run of comment lines is open.
    size_t comment_first_ = 0, comment_next_ = SIZE_MAX;
    // First line of the procedure last opened. Its parameters and locals are tagged with it, and
    // analyse finds the procedure's end by it.
    size_t proc_first_ = 0;
};

std::string Pass::joined(const vb::LogicalLine &line) const {
    std::string out;
    for (size_t i = 0; i < line.physical_lines(); ++i) {
        std::string_view part = line.part(i);
        while (!part.empty() && (part.front() == ' ' || part.front() == '\t'))
            part.remove_prefix(1);
        while (!part.empty() && (part.back() == ' ' || part.back() == '\t'))
            part.remove_suffix(1);
        // A blank part is skipped before the separator is added, so joined parts have exactly one
        // space between them.
        if (part.empty()) continue;
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

void Pass::line(const vb::LogicalLine &line) {
    line_ = &line;
    const std::string_view text = line.text();
    // Comment lines: a run of them is the comment of what follows it.
    vb::Scanner scanner(text);
    vb::Token first;
    const bool any = scanner.next(first);
    if (any && first.kind == vb::TokenKind::comment) {
        const size_t number = line.first_line() - 1;
        if (comment_next_ != number) {
            pending_.clear();
            comment_first_ = number;
        }
        std::string_view body = first.text(text);
        // A comment token starts with an apostrophe or with the three letters of Rem.
        body.remove_prefix(body.front() == '\'' ? 1 : 3);
        if (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
        if (!pending_.empty()) pending_ += '\n';
        pending_ += body;
        comment_next_ = line.last_line();
        reader_.line(line);
        return;
    }
    // A run of comment lines ends here.
    if (comment_next_ != SIZE_MAX && comment_next_ - 1 > comment_first_)
        out_.folds.push_back({comment_first_, comment_next_ - 1, true});
    // The run belongs to this line only if it touches it. A blank line between the two takes the
    // comment instead and clears it below, so the statement after gets none.
    comment_ = comment_next_ == line.first_line() - 1 ? std::move(pending_) : std::string();
    pending_.clear();
    comment_next_ = SIZE_MAX;
    if (any) {
        opened_.reset();
        // Must come before the reader: definition() looks at opened_ and open_, which this call
        // sets for the same line.
        blocks(line);
        reader_.line(line);
    }
    comment_.clear();
}

// A line that starts with # only changes conditions_; any other line is cut at its colons and each
// piece goes to statement.
void Pass::blocks(const vb::LogicalLine &line) {
    const std::string_view text = line.text();
    std::vector<vb::Token> tokens;
    vb::for_each_token(text, [&](const vb::Token &t) { tokens.push_back(t); });
    // Conditional compilation: "#If" opens, "#End If" closes.
    if (!tokens.empty() && tokens[0].kind == vb::TokenKind::punctuation &&
        text[tokens[0].offset] == '#' && tokens.size() >= 2 &&
        tokens[1].kind == vb::TokenKind::name) {
        const int word = keyword_id(tokens[1].text(text));
        if (word == kw("IF")) {
            conditions_.push_back(
                {Kind::module, "#If", span(line, tokens[0]), SIZE_MAX, line.first_line() - 1});
        } else if (word == kw("END") || vb::same_name(tokens[1].text(text), "EndIf")) {
            if (conditions_.empty()) {
                out_.problems.push_back({span(line, tokens[0]), "#End If without #If"});
            } else {
                const Open c = conditions_.back();
                conditions_.pop_back();
                // The fold runs from the #If to its #End If. An #Else or #ElseIf between them
                // changes nothing here.
                out_.folds.push_back({c.first_line, line.last_line() - 1, false});
            }
        }
        return;
    }
    size_t begin = 0;
    // Runs one past the last token, so that the last statement, which no colon follows, is handed
    // on too. For "a: b" the tokens are a, the colon and b, and the calls cover 0 to 1 and 2 to 3,
    // the end left out.
    for (size_t i = 0; i <= tokens.size(); ++i) {
        if (i < tokens.size() &&
            !(tokens[i].kind == vb::TokenKind::punctuation && text[tokens[i].offset] == ':'))
            continue;
        statement(line, tokens, begin, i);
        begin = i + 1;
    }
}

// Looks at the tokens from i up to, but not including, end. It either closes the open block, opens
// a new one or does nothing; the block statements themselves are all it knows.
void Pass::statement(const vb::LogicalLine &line, const std::vector<vb::Token> &t, size_t i,
                     size_t end) {
    const std::string_view text = line.text();
    // A name after a dot, as in x.End, is a member and not a keyword. -1 also covers an index at
    // or past the end, so callers may look ahead freely.
    const auto word = [&](size_t k) {
        return k < end && t[k].kind == vb::TokenKind::name && !t[k].member
                   ? keyword_id(t[k].text(text))
                   : -1;
    };
    const auto name = [&](size_t k) {
        return k < end && t[k].kind == vb::TokenKind::name && !t[k].member;
    };
    const size_t line_no = line.first_line() - 1;
    if (word(i) == kw("END")) {
        // A bare End, or End If, End With and End Select, matches none of the words below and is
        // left alone.
        const int what = word(i + 1);
        Kind kind;
        if (what == kw("SUB"))
            kind = Kind::sub;
        else if (what == kw("FUNCTION"))
            kind = Kind::function;
        else if (what == kw("PROPERTY"))
            kind = Kind::propget;
        else if (what == kw("TYPE"))
            kind = Kind::type;
        else if (what == kw("ENUM"))
            kind = Kind::enumeration;
        else
            return;
        const std::string ended = "End " + std::string(block_word(kind));
        if (open_.empty()) {
            Span at = span(line, t[i]);
            // Covers both words and the blanks between them: End at offset 4 and Sub at offset 8
            // with length 3 give 8 + 3 - 4 = 7.
            at.length = t[i + 1].offset + t[i + 1].length - t[i].offset;
            out_.problems.push_back({at, ended + " without " + std::string(block_word(kind))});
            return;
        }
        const Open &o = open_.back();
        // A wrong End word is told but still closes the block below. Otherwise the same slip would
        // be told again as a block without an end.
        if (block_word(o.kind) != block_word(kind)) {
            Span at = span(line, t[i]);
            at.length = t[i + 1].offset + t[i + 1].length - t[i].offset;
            out_.problems.push_back(
                {at, ended + " ends " + std::string(block_word(o.kind)) + " " + o.name});
        }
        close(line.last_line() - 1, line_no, {});
        return;
    }
    bool modified = false;
    while (word(i) == kw("PUBLIC") || word(i) == kw("PRIVATE") || word(i) == kw("FRIEND") ||
           word(i) == kw("STATIC") || word(i) == kw("GLOBAL")) {
        ++i;
        modified = true;
    }
    Kind kind;
    size_t at = i + 1;
    const int w = word(i);
    if (w == kw("SUB")) {
        kind = Kind::sub;
    } else if (w == kw("FUNCTION")) {
        kind = Kind::function;
    } else if (w == kw("PROPERTY")) {
        const int accessor = word(i + 1);
        if (accessor == kw("GET"))
            kind = Kind::propget;
        else if (accessor == kw("LET"))
            kind = Kind::proplet;
        else if (accessor == kw("SET"))
            kind = Kind::propset;
        else
            return;
        at = i + 2;
    } else if ((w == kw("TYPE") || w == kw("ENUM")) && (modified || open_.empty())) {
        kind = w == kw("TYPE") ? Kind::type : Kind::enumeration;
    } else {
        // Declare Function, Event and Exit Sub end here, since their first word after the
        // modifiers is not one that opens a block.
        return;
    }
    if (!name(at)) return;
    // These blocks do not nest, so one that is still open was never ended. Closing it before the
    // push keeps open_ at one entry or none.
    if (!open_.empty())
        close(std::nullopt, line_no,
              std::string(block_word(kind)) + " " + std::string(t[at].text(text)));
    open_.push_back({kind, std::string(t[at].text(text)), span(line, t[at]), SIZE_MAX, line_no});
    opened_ = open_.size() - 1;
}

// Closes the open block at `end_line`; without one, it was never ended:
// the block ends before `line` and the problem is told.
void Pass::close(std::optional<size_t> end_line, size_t line, std::string_view ended) {
    Open o = std::move(open_.back());
    open_.pop_back();
    const size_t last = end_line ? *end_line : (line > o.first_line ? line - 1 : line);
    if (!end_line) {
        std::string message = std::string(block_word(o.kind)) + " " + o.name + " has no End " +
                              std::string(block_word(o.kind));
        if (!ended.empty()) message += " before " + std::string(ended);
        out_.problems.push_back({o.at, std::move(message)});
    }
    if (last > o.first_line) out_.folds.push_back({o.first_line, last, false});
    if (o.symbol < out_.module.children.size()) {
        Symbol &s = out_.module.children[o.symbol];
        Symbol *target = &s;
        // For a property, o.symbol is the group, and the accessor being closed is its last child,
        // as no other can be added while this one is open. The child gets the end, and the group
        // is then widened to hold it.
        if (property_kind(o.kind) && !s.children.empty()) target = &s.children.back();
        target->last_line = last;
        if (target != &s) {
            s.first_line = std::min(s.first_line, target->first_line);
            s.last_line = std::max(s.last_line, last);
        }
    }
}

void Pass::finish(size_t last_line) {
    if (comment_next_ != SIZE_MAX && comment_next_ - 1 > comment_first_)
        out_.folds.push_back({comment_first_, comment_next_ - 1, true});
    // close ends an unended block one line before the line it is given, so last_line + 1 makes it
    // reach the last line.
    while (!open_.empty())
        close(std::nullopt, last_line + 1, {});
    for (const Open &c : conditions_)
        out_.problems.push_back({c.at, "#If has no #End If"});
    out_.module.first_line = 0;
    out_.module.last_line = last_line;
}

void Pass::definition(const vb::Definition &def) {
    const vb::LogicalLine &line = *line_;
    Declaration d;
    d.name = def.name;
    d.kind = def.kind;
    d.access = def.access;
    d.module = def.module;
    d.module_kind = def.module_kind;
    d.parent = def.parent;
    d.parent_kind = def.parent_kind;
    d.text = joined(line);
    d.comment = comment_;
    d.at = {def.line - 1, def.column - 1, def.name.size()};
    if (out_.module.name.empty() || out_.module.name != def.module) out_.module.name = def.module;
    out_.module.kind = def.module_kind;
    // A field or enumerator has a parent as well, so the parent's kind decides whether this is a
    // local.
    const bool local = !def.parent.empty() && procedure_kind(def.parent_kind);
    if (local || def.kind == Kind::parameter) {
        d.local = true;
        d.scope_first = proc_first_;
        d.scope_last = SIZE_MAX; // set when the procedure ends, below
    }
    const size_t first = line.first_line() - 1, last = line.last_line() - 1;
    Symbol s;
    s.name = d.name;
    s.kind = def.kind;
    s.detail = std::string(kind_word(def.kind));
    s.first_line = first;
    s.last_line = last;
    s.name_at = d.at;
    std::vector<Symbol> &top = out_.module.children;
    // opened_ is set only on the line that opens a block. blocks has already read the whole line,
    // so a block that also ended on it is gone from open_, and the index has to be checked.
    if (procedure_kind(def.kind) && opened_ && *opened_ < open_.size()) {
        Open &o = open_[*opened_];
        // The procedure's definition must come before those of its parameters and locals, which
        // copy this line into scope_first.
        proc_first_ = first;
        d.scope_first = first;
        if (property_kind(def.kind)) {
            // The accessors of one property go under one group symbol. top.size() is the index the
            // group gets if it is pushed just below, and it stays right because top only grows.
            const auto [it, fresh] = properties_.try_emplace(folded(def.name), top.size());
            if (fresh) {
                Symbol group;
                group.name = d.name;
                group.kind = Kind::propget;
                group.detail = "Property";
                group.first_line = first;
                group.last_line = last;
                group.name_at = d.at;
                top.push_back(std::move(group));
            }
            top[it->second].children.push_back(std::move(s));
            o.symbol = it->second;
        } else {
            o.symbol = top.size();
            top.push_back(std::move(s));
        }
    } else if ((def.kind == Kind::type || def.kind == Kind::enumeration) && opened_ &&
               *opened_ < open_.size()) {
        open_[*opened_].symbol = top.size();
        top.push_back(std::move(s));
    } else if ((def.kind == Kind::field || def.kind == Kind::enumerator) && !open_.empty() &&
               open_.back().symbol < top.size()) {
        top[open_.back().symbol].children.push_back(std::move(s));
    } else if (def.parent.empty() && (def.kind == Kind::variable || def.kind == Kind::constant ||
                                      def.kind == Kind::declare || def.kind == Kind::event)) {
        // Locals and parameters match none of these branches: they get no symbol, only an entry in
        // declarations.
        top.push_back(std::move(s));
    }
    out_.declarations.push_back(std::move(d));
}

std::string access_word(Access a) {
    switch (a) {
    case Access::public_:
        return "Public";
    case Access::private_:
        return "Private";
    case Access::friend_:
        return "Friend";
    case Access::local:
        return "Local";
    }
    return {};
}

std::string_view module_word(Kind k) {
    switch (k) {
    case Kind::class_module:
        return "class";
    case Kind::form:
        return "form";
    case Kind::usercontrol:
        return "user control";
    case Kind::propertypage:
        return "property page";
    case Kind::userdocument:
        return "user document";
    case Kind::designer:
        return "designer";
    default:
        return "module";
    }
}

} // namespace

std::string_view kind_word(Kind k) {
    switch (k) {
    case Kind::sub:
        return "Sub";
    case Kind::function:
        return "Function";
    case Kind::propget:
        return "Property Get";
    case Kind::proplet:
        return "Property Let";
    case Kind::propset:
        return "Property Set";
    case Kind::declare:
        return "Declare";
    case Kind::constant:
        return "Const";
    case Kind::type:
        return "Type";
    case Kind::enumeration:
        return "Enum";
    case Kind::event:
        return "Event";
    default:
        return {};
    }
}

Analysis analyse(std::string_view file_name, std::string_view bytes) {
    Analysis out;
    {
        Pass pass(file_name, out);
        size_t last = 0;
        vb::for_each_logical_line(bytes, [&](const vb::LogicalLine &line) {
            pass.line(line);
            last = line.last_line() - 1;
        });
        pass.finish(last);
    }
    if (out.module.name.empty()) {
        // No definition named the module: its file's stem.
        std::string_view stem = file_name.substr(file_name.find_last_of('/') + 1);
        // Without a dot, rfind gives npos and the whole name is kept. "src/Utils.bas" is cut to
        // "Utils.bas" above and to "Utils" here.
        stem = stem.substr(0, stem.rfind('.'));
        out.module.name = stem;
    }
    out.module.name_at = {0, 0, 0};
    // The scopes of locals: the procedure's lines, from its symbol.
    for (Declaration &d : out.declarations) {
        if (!d.local || d.scope_last != SIZE_MAX) continue;
        // Stays the first line alone when no symbol starts there.
        d.scope_last = d.scope_first;
        for (const Symbol &s : out.module.children) {
            const auto fits = [&](const Symbol &p) {
                if (p.first_line == d.scope_first) d.scope_last = p.last_line;
            };
            fits(s);
            for (const Symbol &c : s.children)
                fits(c);
        }
    }
    return out;
}

std::string scope_words(const Declaration &d) {
    const std::string where = std::string(module_word(d.module_kind)) + " " + d.module;
    // Tested before the locals below, because a parameter's parent is a procedure too.
    if (d.kind == Kind::parameter)
        return "parameter of " + std::string(kind_word(d.parent_kind)) + " " + d.parent;
    if (!d.parent.empty() && procedure_kind(d.parent_kind))
        return "local to " + std::string(kind_word(d.parent_kind)) + " " + d.parent;
    if (d.kind == Kind::field) return "field of Type " + d.parent + " in " + where;
    if (d.kind == Kind::enumerator) return "member of Enum " + d.parent + " in " + where;
    std::string kind(vb::kind_name(d.kind));
    if (d.kind == Kind::constant) kind = "constant";
    if (d.kind == Kind::propget || d.kind == Kind::proplet || d.kind == Kind::propset)
        kind = "property";
    return access_word(d.access) + " " + kind + " in " + where;
}

Span name_at(std::string_view text, size_t line, size_t column) {
    Span found{line, 0, 0};
    vb::for_each_token(text, [&](const vb::Token &t) {
        // The first name that fits is kept. Both ends count: a name at offset 4 with length 3 is
        // found from columns 4 to 7, the last being the cursor just behind it.
        if (t.kind != vb::TokenKind::name || found.length != 0) return;
        if (column >= t.offset && column <= t.offset + t.length && !vb::is_keyword(t.text(text)))
            found = {line, t.offset, t.length};
    });
    return found;
}

} // namespace tarnock::lsp

// One module read into logical lines, statements, procedures and blocks.
#include <algorithm>

#include "check/check.hpp"
#include "tarnock/bytes.hpp"
#include "tarnock/vb/keywords.hpp"

namespace tarnock::check {

using vb::kw;

namespace {

// Takes off the directories, with either slash, and the last extension: "src\Main.bas" gives
// "Main" and "a.b.cls" gives "a.b". A name that starts with its only dot is kept whole, so the
// result is not empty for ".bas".
std::string_view stem(std::string_view file_name) {
    const size_t slash = file_name.find_last_of("/\\");
    if (slash != std::string_view::npos) file_name.remove_prefix(slash + 1);
    const size_t dot = file_name.rfind('.');
    return dot == 0 || dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
}

// The length is compared first, since the subtraction would wrap for a name shorter than the
// extension. upper includes the dot, so "XFRM" is not taken for a form.
bool extension_is(std::string_view name, std::string_view upper) {
    return name.size() >= upper.size() &&
           vb::same_name(name.substr(name.size() - upper.size()), upper);
}

bool is_space(char c) { return c == ' ' || c == '\t'; }

} // namespace

// Walks the table from the start. An unknown name gives no value, which lets annotation pass over
// it instead of failing.
std::optional<Id> find_inspection(std::string_view name) {
    for (const Info &i : kInspections)
        if (vb::same_name(i.name, name)) return i.id;
    return std::nullopt;
}

// Asks for the word standing free: a token marked as a member does not match even with the same
// spelling, and an index at or past the statement's end gives false, so callers may look ahead
// without a check.
bool ModuleView::name_is(const Statement &s, size_t i, std::string_view upper) const {
    if (i >= s.end) return false;
    const vb::Token &t = token(s, i);
    return t.kind == vb::TokenKind::name && !t.member && vb::same_name(text(s, i), upper);
}

size_t ModuleView::file_offset(uint32_t line, size_t offset) const {
    const vb::Place p = place(line, offset);
    return starts_[p.line - 1] + p.column - 1;
}

// Numbers count from 1 and must not exceed the number of physical lines. The line end is not part
// of the result.
std::string_view ModuleView::physical(size_t number) const {
    const size_t start = starts_[number - 1];
    size_t end = number < starts_.size() ? starts_[number] : bytes_.size();
    if (end > start && bytes_[end - 1] == '\n') --end;
    // A carriage return goes only as part of a line end. At the very end of the bytes, with no
    // newline after it, it stays text, as read_lines treats it too.
    if (end > start && bytes_[end - 1] == '\r' && (number < starts_.size() || end < bytes_.size()))
        --end;
    return bytes_.substr(start, end - start);
}

// line is the index of a logical line, so an annotation covers a statement over all its continued
// lines.
bool ModuleView::ignored(Id id, uint32_t line) const {
    if (module_ignored_[static_cast<size_t>(id)]) return true;
    const auto it = line_ignored_.find(line);
    return it != line_ignored_.end() && it->second[static_cast<size_t>(id)];
}

// The table answers for the physical lines that were read. For a number past it, with logical
// lines starting at 1, 2 and 5, the number 9 gives index 2, the last.
uint32_t ModuleView::logical_of(size_t number) const {
    if (number < logical_.size()) return logical_[number];
    // The last logical line that starts at or before it.
    const auto it =
        std::upper_bound(lines_.begin(), lines_.begin() + count_, number,
                         [](size_t n, const LogicalLine &l) { return n < l.text.first_line(); });
    return it == lines_.begin() ? 0 : static_cast<uint32_t>(it - lines_.begin() - 1);
}

// The object is meant to be used for one module after another, so each field is set anew here.
// lines_ keeps its size and only count_ goes back to 0, which lets the memory be used again;
// entries from count_ on are leftovers. Views into bytes are kept, so the bytes must outlive the
// reading.
void ModuleView::read(std::string_view file_name, std::string_view bytes) {
    file_name_ = file_name;
    // Only the first choice: read_lines replaces it with the name from a form's header or from the
    // VB_Name attribute.
    module_name_ = stem(file_name);
    bytes_ = bytes;
    designer_ = class_ = deftype_ = false;
    starts_.clear();
    count_ = 0;
    statements_.clear();
    procedures_.clear();
    blocks_.clear();
    long_lines_.clear();
    interfaces_.clear();
    first_code_ = 0;
    module_ignored_.reset();
    line_ignored_.clear();
    for (std::string_view ext : {".FRM", ".CTL", ".PAG", ".DOB", ".DSR"})
        if (extension_is(file_name, ext)) designer_ = true;
    class_ = extension_is(file_name, ".CLS");
    read_lines();
    // In order, because split looks at the last statement of the lines before to know whether it
    // is inside a Type or Enum.
    for (uint32_t k = 0; k < count_; ++k)
        split(k);
    // Comes last: blocks and procedures refer to statements by index, so the list has to be
    // complete.
    structure();
}

void ModuleView::read_lines() {
    // Each logical line is made in the line it is to be, over the memory of
    // the one read there before.
    bool open = false, skipping = false;
    size_t number = 0;
    // Hands out the slot at count_ without counting it. Only finish counts it, so a line given up
    // halfway leaves its slot to the next one.
    const auto next_line = [&]() -> vb::LogicalLine & {
        if (count_ == lines_.size()) lines_.emplace_back();
        return lines_[count_].text;
    };
    // Clears what the slot still holds from a module read earlier; the spans would otherwise point
    // into old tokens.
    const auto finish = [&] {
        LogicalLine &l = lines_[count_++];
        l.tokens = {};
        l.keywords = {};
        l.header = l.code = l.too_long = false;
    };
    for (size_t at = 0; at < bytes_.size();) {
        size_t end = bytes_.find('\n', at);
        const size_t next = end == std::string_view::npos ? bytes_.size() : end + 1;
        if (end == std::string_view::npos) end = bytes_.size();
        std::string_view text = bytes_.substr(at, end - at);
        if (end < bytes_.size() && !text.empty() && text.back() == '\r') text.remove_suffix(1);
        // Recorded before the length is judged, so lines that are passed over still count and the
        // physical numbers stay right.
        starts_.push_back(at);
        ++number;
        at = next;
        const bool join = vb::continues(text);
        if (skipping || text.size() > kMaxLength ||
            (open && lines_[count_].text.text().size() + text.size() > kMaxLength)) {
            if (!skipping) long_lines_.push_back(open ? lines_[count_].text.first_line() : number);
            skipping = join;
            open = false;
            continue;
        }
        vb::LogicalLine &logical = next_line();
        if (!open && !join) {
            // A line that neither continues nor is continued is read where
            // it stands in the module's bytes.
            logical.borrow(text, number);
            finish();
            continue;
        }
        if (!open) logical.clear();
        open = logical.append(text, number);
        if (!open) finish();
    }
    // The last line ended in a continuation with nothing after it; what was joined so far still
    // counts as a line.
    if (open) finish();

    // Tokens, the header and the annotations.
    bool first = true, in_header = false, begun = false;
    int depth = 0;
    Set pending;
    bool has_pending = false;
    // The tokens of all the lines in one vector, a line's a part of it: set
    // here for the line at hand, and again for all once the vector is whole.
    tokens_.clear();
    keywords_.clear();
    // One entry more than there are lines, so the tokens of line k run from entry k up to entry k
    // + 1 for the last line as well.
    token_begin_.assign(count_ + 1, 0);
    for (uint32_t k = 0; k < count_; ++k) {
        LogicalLine &l = lines_[k];
        const std::string_view t = l.text.text();
        const size_t begin = tokens_.size();
        token_begin_[k] = static_cast<uint32_t>(begin);
        // Each token is scanned into its place in the vector, not copied there.
        vb::Scanner scanner(t);
        for (;;) {
            // The slot is made before it is known whether a token is left, so it is taken back
            // when the scanner has none.
            vb::Token &tok = tokens_.emplace_back();
            if (!scanner.next(tok)) {
                tokens_.pop_back();
                break;
            }
            // Runs in step with tokens_: one entry per token, -1 for anything but a free-standing
            // name. A member called Next or End is therefore not taken for the keyword.
            keywords_.push_back(tok.kind == vb::TokenKind::name && !tok.member
                                    ? static_cast<int16_t>(vb::keyword_id(tok.text(t)))
                                    : int16_t{-1});
        }
        l.tokens = std::span<const vb::Token>(tokens_).subspan(begin);
        l.keywords = std::span<const int16_t>(keywords_).subspan(begin);
        auto named = [&](size_t i, std::string_view upper) {
            return i < l.tokens.size() && l.tokens[i].kind == vb::TokenKind::name &&
                   vb::same_name(l.tokens[i].text(t), upper);
        };
        // Only a first line that starts with VERSION opens a header; otherwise the module is code
        // from its first line.
        if (first) {
            first = false;
            in_header = named(0, "VERSION");
        }
        if (in_header) {
            l.header = true;
            if (l.tokens.empty()) continue;
            if (named(0, "BEGIN")) {
                // Counts nested controls. A form with one button goes 1, 2, then back to 1 and 0
                // at its two End lines, and the header is over at 0.
                ++depth;
                begun = true;
                const size_t last = l.tokens.size() - 1;
                // Begin VB.Form Form1 names the form in its last token. The BEGIN of a class file
                // stands alone, so last is 0 and the name is left as it was.
                if (depth == 1 && last > 0 && l.tokens[last].kind == vb::TokenKind::name)
                    module_name_ = l.tokens[last].text(t);
                continue;
            }
            if (named(0, "BEGINPROPERTY")) {
                ++depth;
                continue;
            }
            if (named(0, "END") || named(0, "ENDPROPERTY")) {
                if (--depth <= 0) in_header = false;
                continue;
            }
            // Once a BEGIN was seen, the other lines are properties of the designer. Before it
            // only VERSION and OBJECT lines belong to the header, and anything else ends it and is
            // read as code.
            if (begun || named(0, "VERSION") || named(0, "OBJECT")) continue;
            in_header = false;
            l.header = false;
        }
        if (named(0, "ATTRIBUTE") && named(1, "VB_NAME") && l.tokens.size() > 3 &&
            l.tokens[3].kind == vb::TokenKind::string) {
            // Attribute VB_Name = "Foo" has its string as token 3. The quotes are cut off, and
            // this name replaces the one from the file or the header.
            std::string_view v = l.tokens[3].text(t);
            if (v.size() >= 2) module_name_ = v.substr(1, v.size() - 2);
        }
        // Annotations: a comment standing alone applies to the next line of
        // code; '@IgnoreModule to the whole module.
        if (!l.tokens.empty() && l.tokens.back().kind == vb::TokenKind::comment) {
            bool module = false;
            const bool alone = l.tokens.size() == 1;
            const std::string_view c = l.tokens.back().text(t);
            Set into;
            bool any = false;
            size_t i = c.size() > 0 && c[0] == '\'' ? 1 : 0;
            while (i < c.size() && is_space(c[i]))
                ++i;
            if (i < c.size() && c[i] == '@') {
                annotation(c.substr(i + 1), into, module);
                any = true;
            }
            if (any && module)
                module_ignored_ |= into;
            else if (any && alone) {
                // Collected with |=, so several annotation comments one under another all apply to
                // the next line of code; blank lines between do not use them up.
                pending |= into;
                has_pending = true;
            } else if (any) {
                // A comment after code applies to its own line at once.
                line_ignored_[k] |= into;
            }
        }
        const bool has_code = !l.tokens.empty() && l.tokens.front().kind != vb::TokenKind::comment;
        if (has_code && has_pending) {
            line_ignored_[k] |= pending;
            pending.reset();
            has_pending = false;
        }
    }
    token_begin_[count_] = static_cast<uint32_t>(tokens_.size());
    // The logical line of each physical line, by its number: the last that
    // starts at or before it.
    logical_.assign(starts_.size() + 1, 0);
    // Physical lines that were dropped for their length fall to the logical line before them.
    // Those before the first logical line keep the 0 from assign.
    for (uint32_t k = 0; k < count_; ++k) {
        const size_t to = k + 1 < count_ ? lines_[k + 1].text.first_line() : logical_.size();
        for (size_t n = lines_[k].text.first_line(); n < to; ++n)
            logical_[n] = k;
    }
    // Set again for all lines, since growing tokens_ and keywords_ may have moved them and left
    // the earlier spans pointing at freed memory.
    for (uint32_t k = 0; k < count_; ++k) {
        const size_t b = token_begin_[k], n = token_begin_[k + 1] - b;
        lines_[k].tokens = std::span<const vb::Token>(tokens_).subspan(b, n);
        lines_[k].keywords = std::span<const int16_t>(keywords_).subspan(b, n);
    }
}

// "Ignore A, B" or "IgnoreModule A"; no names means every inspection.
void ModuleView::annotation(std::string_view text, Set &into, bool &module) {
    size_t i = 0;
    while (i < text.size() && vb::NameCharSet[static_cast<uint8_t>(text[i])])
        ++i;
    const std::string_view word = text.substr(0, i);
    if (vb::same_name(word, "IGNOREMODULE"))
        module = true;
    else if (!vb::same_name(word, "IGNORE"))
        return;
    bool named = false;
    // A colon or an apostrophe ends the list, so a reason can follow: in "Ignore StopKeyword: used
    // by tests" only StopKeyword is read as a name.
    while (i < text.size() && text[i] != ':' && text[i] != '\'') {
        if (!vb::NameCharSet[static_cast<uint8_t>(text[i])]) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && vb::NameCharSet[static_cast<uint8_t>(text[end])])
            ++end;
        if (const auto id = find_inspection(text.substr(i, end - i)))
            into.set(static_cast<size_t>(*id));
        // True for an unknown name as well. A misspelt inspection thus ignores nothing, where an
        // empty list would ignore everything.
        named = true;
        i = end;
    }
    if (!named) into.set();
}

// The statements of one logical line: a leading label or line number passed
// over, then statements apart at colons, and a one-line If apart after Then
// and around its Else.
void ModuleView::split(uint32_t k) {
    LogicalLine &l = lines_[k];
    if (l.header) return;
    const std::string_view t = l.text.text();
    size_t n = l.tokens.size();
    // The comment is left out before anything is judged, so If x Then followed by a comment is
    // still a block.
    if (n > 0 && l.tokens[n - 1].kind == vb::TokenKind::comment) --n;
    auto is_punct = [&](size_t i, char c) {
        return i < n && l.tokens[i].kind == vb::TokenKind::punctuation &&
               t[l.tokens[i].offset] == c;
    };
    size_t i = 0;
    // A line number, a negative one, or a label.
    if (n > 0 && l.tokens[0].kind == vb::TokenKind::number)
        i = 1;
    else if (is_punct(0, '-') && n > 1 && l.tokens[1].kind == vb::TokenKind::number &&
             l.tokens[1].offset == l.tokens[0].offset + 1)
        i = 2;
    else if (n > 1 && l.tokens[0].kind == vb::TokenKind::name && l.keywords[0] < 0 &&
             is_punct(1, ':') && !is_punct(2, '='))
        i = 2;
    // The colon after a line number, as in 10: x = 1, belongs to the number and separates no
    // statements. A colon with = after it is the sign of a named argument and is not passed over.
    if (i > 0 && is_punct(i, ':') && !is_punct(i + 1, '=')) ++i;
    bool line_if = false;
    // A Type or Enum goes on over lines, and the last statement tells whether one is open: its
    // head or one of its fields.
    bool in_type = !statements_.empty() && statements_.back().kind == Kind::field;
    if (!statements_.empty() && statements_.back().kind == Kind::type_head) in_type = true;
    while (i < n) {
        if (is_punct(i, ':')) {
            ++i;
            continue;
        }
        // The Else of a one-line If only separates. If a Then b = 1 Else c = 2 becomes three
        // statements: If a Then, b = 1 and c = 2.
        if (line_if && l.keywords[i] == kw("ELSE")) {
            ++i;
            continue;
        }
        Statement s;
        s.line = k;
        s.begin = static_cast<uint32_t>(i);
        size_t j = i;
        const bool starts_if = l.keywords[i] == kw("IF");
        while (j < n && !(is_punct(j, ':') && !is_punct(j + 1, '=')) &&
               !(line_if && j > i && l.keywords[j] == kw("ELSE")) &&
               !(starts_if && j > i && l.keywords[j] == kw("THEN")))
            ++j;
        if (starts_if && j < n && l.keywords[j] == kw("THEN")) {
            ++j; // the If statement ends with its Then
            s.end = static_cast<uint32_t>(j);
            // Anything left after Then makes it a one-line If, which opens no block and needs no
            // End If.
            s.kind = j < n ? Kind::if_line : Kind::if_block;
            if (j < n) line_if = true;
        } else {
            s.end = static_cast<uint32_t>(j);
            classify(s);
        }
        // Within a Type, any statement but its end is a field whatever classify made of it, so a
        // member named like a keyword does not open a block or a procedure.
        if (in_type) {
            if (s.kind == Kind::type_end)
                in_type = false;
            else
                s.kind = Kind::field;
        } else if (s.kind == Kind::type_head) {
            in_type = true;
        }
        statements_.push_back(s);
        l.code = true;
        i = j;
    }
}

// Decides by the first keywords alone. Where nothing fits, as for assignments, calls and a plain
// End, the kind stays what the new Statement had.
void ModuleView::classify(Statement &s) {
    const LogicalLine &l = lines_[s.line];
    size_t i = s.begin;
    // Bound to the statement, so a look ahead cannot reach into the next statement on the same
    // line.
    auto k = [&](size_t at) { return at < s.end ? l.keywords[at] : int16_t{-1}; };
    const int first = k(i);
    if (first == kw("OPTION")) return void(s.kind = Kind::option);
    // Relies on the DefType keywords having ids in one unbroken run from DEFBOOL to DEFVAR.
    if (first >= kw("DEFBOOL") && first <= kw("DEFVAR")) return void(s.kind = Kind::deftype);
    if (first == kw("ATTRIBUTE")) return void(s.kind = Kind::attribute);
    if (first == kw("IMPLEMENTS")) return void(s.kind = Kind::implements);
    if (first == kw("DIM") || first == kw("REDIM")) return void(s.kind = Kind::declaration);
    bool modifier = false;
    // Several may stand together, as in Private Static Sub; what comes after them decides the
    // kind.
    while (k(i) == kw("PUBLIC") || k(i) == kw("PRIVATE") || k(i) == kw("FRIEND") ||
           k(i) == kw("GLOBAL") || k(i) == kw("STATIC")) {
        ++i;
        modifier = true;
    }
    const int w = k(i);
    if (w == kw("SUB") || w == kw("FUNCTION") || w == kw("PROPERTY"))
        return void(s.kind = Kind::proc_head);
    if (w == kw("CONST")) return void(s.kind = Kind::constant);
    if (w == kw("TYPE") || w == kw("ENUM")) return void(s.kind = Kind::type_head);
    if (w == kw("DECLARE")) return void(s.kind = Kind::declare);
    if (w == kw("EVENT")) return void(s.kind = Kind::event);
    // A modifier with none of the words above after it declares variables: Public n As Long, or
    // Static n inside a procedure.
    if (modifier && i < s.end) return void(s.kind = Kind::declaration);
    if (first == kw("END")) {
        const int second = k(s.begin + 1);
        if (second == kw("SUB") || second == kw("FUNCTION") || second == kw("PROPERTY"))
            s.kind = Kind::proc_end;
        else if (second == kw("IF"))
            s.kind = Kind::end_if;
        else if (second == kw("SELECT"))
            s.kind = Kind::end_select;
        else if (second == kw("WITH"))
            s.kind = Kind::end_with;
        else if (second == kw("TYPE") || second == kw("ENUM"))
            s.kind = Kind::type_end;
        return;
    }
    if (first == kw("ELSEIF"))
        s.kind = Kind::elseif;
    else if (first == kw("ELSE"))
        s.kind = Kind::else_;
    else if (first == kw("SELECT"))
        s.kind = Kind::select;
    else if (first == kw("CASE"))
        s.kind = Kind::case_;
    else if (first == kw("FOR"))
        s.kind = k(s.begin + 1) == kw("EACH") ? Kind::for_each : Kind::for_;
    else if (first == kw("NEXT"))
        s.kind = Kind::next;
    else if (first == kw("DO"))
        s.kind = Kind::do_;
    else if (first == kw("LOOP"))
        s.kind = Kind::loop;
    else if (first == kw("WHILE"))
        s.kind = Kind::while_;
    else if (first == kw("WEND"))
        s.kind = Kind::wend;
    else if (first == kw("WITH"))
        s.kind = Kind::with;
}

void ModuleView::structure() {
    // Kept in place of a block index, because statements between Select Case and the first Case
    // belong to no branch.
    constexpr uint32_t kSelect = UINT32_MAX; // a Select waiting for its first Case
    std::vector<uint32_t> open;              // blocks, innermost last
    int32_t proc = -1;
    bool code_seen = false;
    // at is the statement that ends the block, which for a branch is the head of the next one. A
    // waiting Select has no block to note it in.
    auto close = [&](uint32_t at) {
        if (open.empty()) return;
        if (open.back() != kSelect) blocks_[open.back()].closer = at;
        open.pop_back();
    };
    // The closer stays UINT32_MAX until close sets it, so a block whose end is missing can be told
    // from a closed one.
    auto push = [&](BlockKind kind, uint32_t at) {
        blocks_.push_back(Block{kind, at, UINT32_MAX, 0, false});
        open.push_back(static_cast<uint32_t>(blocks_.size() - 1));
    };
    // Lets a closer act only on the block it fits. A stray Loop or End If is passed over and does
    // not close something else.
    auto top_is = [&](std::initializer_list<BlockKind> kinds) {
        if (open.empty() || open.back() == kSelect) return false;
        return std::find(kinds.begin(), kinds.end(), blocks_[open.back()].kind) != kinds.end();
    };
    for (uint32_t at = 0; at < statements_.size(); ++at) {
        Statement &s = statements_[at];
        const Kind kind = s.kind;
        if (kind == Kind::deftype) deftype_ = true;
        if (kind == Kind::implements && s.begin + 1 < s.end) {
            // The interface's last name part: Implements Lib.IFoo is IFoo_Member.
            size_t last = s.end - 1;
            interfaces_.push_back(text(s, last));
        }
        if (!code_seen && kind != Kind::attribute) {
            code_seen = true;
            first_code_ = s.line;
        }
        if (kind == Kind::proc_head) {
            // A procedure whose end is missing must not leave its open blocks to the next one.
            open.clear();
            Procedure p;
            // The end is the head itself until an End Sub or the like is met.
            p.head = p.end = at;
            size_t i = s.begin;
            while (i < s.end && lines_[s.line].keywords[i] != kw("SUB") &&
                   lines_[s.line].keywords[i] != kw("FUNCTION") &&
                   lines_[s.line].keywords[i] != kw("PROPERTY"))
                ++i;
            const int w = lines_[s.line].keywords[i];
            p.function =
                w == kw("FUNCTION") || (w == kw("PROPERTY") && keyword(s, i + 1, kw("GET")));
            p.property_put = w == kw("PROPERTY") && !keyword(s, i + 1, kw("GET"));
            // Counted from the keyword: in Public Property Get Foo the name is two tokens after
            // Property, in Sub Foo it is one after Sub.
            p.name = static_cast<uint32_t>(w == kw("PROPERTY") ? i + 2 : i + 1);
            procedures_.push_back(p);
            proc = static_cast<int32_t>(procedures_.size() - 1);
            s.procedure = proc;
            continue;
        }
        s.procedure = proc;
        if (kind == Kind::proc_end) {
            if (proc >= 0) procedures_[proc].end = at;
            proc = -1;
            open.clear();
            continue;
        }
        if (proc < 0) continue;
        // Content of the innermost block; a branch's own head is not.
        const bool branch = kind == Kind::elseif || kind == Kind::else_ || kind == Kind::case_ ||
                            kind == Kind::end_if || kind == Kind::end_select ||
                            kind == Kind::next || kind == Kind::loop || kind == Kind::wend ||
                            kind == Kind::end_with;
        // Counted for the innermost block only, and before the switch opens a new one. The head of
        // a nested loop is thus content of the outer block, not of its own.
        if (!branch && !open.empty() && open.back() != kSelect) ++blocks_[open.back()].content;
        if (kind == Kind::other && keyword(s, s.begin, kw("EXIT")) &&
            keyword(s, s.begin + 1, kw("DO"))) {
            // Walks outwards to the nearest Do, which is the loop that Exit Do leaves, and marks
            // each While on the way. In Do, While, Exit Do the While is marked; in While, Do, Exit
            // Do it is not.
            for (size_t b = open.size(); b-- > 0;) {
                if (open[b] == kSelect) continue;
                Block &blk = blocks_[open[b]];
                if (blk.kind == BlockKind::do_) break;
                if (blk.kind == BlockKind::while_) blk.exit_do = true;
            }
        }
        switch (kind) {
        case Kind::if_block:
            push(BlockKind::if_, at);
            break;
        case Kind::elseif:
        case Kind::else_:
            // One statement both closes the branch before it and opens the next. An Else with no
            // open If branch has no effect.
            if (top_is({BlockKind::if_, BlockKind::elseif})) {
                close(at);
                push(kind == Kind::elseif ? BlockKind::elseif : BlockKind::else_, at);
            }
            break;
        case Kind::end_if:
            if (top_is({BlockKind::if_, BlockKind::elseif, BlockKind::else_})) close(at);
            break;
        case Kind::select:
            open.push_back(kSelect);
            break;
        case Kind::case_:
            if (top_is({BlockKind::case_})) close(at);
            // With the former Case closed, the Select's mark is on top again; without one, this
            // Case belongs to no Select and makes no block.
            if (!open.empty() && open.back() == kSelect) push(BlockKind::case_, at);
            break;
        case Kind::end_select:
            if (top_is({BlockKind::case_})) close(at);
            if (!open.empty() && open.back() == kSelect) open.pop_back();
            break;
        case Kind::for_:
            push(BlockKind::for_, at);
            break;
        case Kind::for_each:
            push(BlockKind::for_each, at);
            break;
        case Kind::next: {
            // Next i, j ends two loops.
            size_t loops = 1;
            // A plain Next or Next i closes one loop and each comma adds one. The closing stops
            // early at a block that is not a For loop.
            for (size_t i = s.begin + 1; i < s.end; ++i)
                if (punct(s, i, ',')) ++loops;
            while (loops-- > 0 && top_is({BlockKind::for_, BlockKind::for_each}))
                close(at);
            break;
        }
        case Kind::do_:
            push(BlockKind::do_, at);
            break;
        case Kind::loop:
            if (top_is({BlockKind::do_})) close(at);
            break;
        case Kind::while_:
            push(BlockKind::while_, at);
            break;
        case Kind::wend:
            if (top_is({BlockKind::while_})) close(at);
            break;
        case Kind::with:
            push(BlockKind::with, at);
            break;
        case Kind::end_with:
            if (top_is({BlockKind::with})) close(at);
            break;
        default:
            break;
        }
    }
    if (!code_seen) first_code_ = static_cast<uint32_t>(count_);
    // first_code_ is a line with a statement; put it after the last Attribute
    // line and the header.
    uint32_t after = 0;
    // Finds the line after the last header or Attribute line, the only ones before first_code_
    // that set header or code.
    for (uint32_t k = 0; k < count_ && k < first_code_; ++k)
        if (lines_[k].header || lines_[k].code) after = k + 1;
    // A module without code gets the place where code would begin: with 7 lines, of which the
    // first 6 are header and attributes, that is index 6.
    first_code_ = std::max(first_code_ == count_ ? after : first_code_, after);
}

} // namespace tarnock::check

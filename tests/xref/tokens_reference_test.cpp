// The token scanner, keyword_id and same_name against plain reference
// versions kept here: a byte at a time, one test at a time, no tables. Every
// token (kind, member, suffix, offset, length) and every keyword number must
// come out the same, on a table of hard lines and on many lines made at
// random from their pieces.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tarnock/vb/keywords.hpp"
#include "tarnock/vb/lines.hpp"
#include "tarnock/vb/scan.hpp"

namespace {

using namespace tarnock;
using namespace tarnock::vb;
using namespace std::string_literals;

// ---- The reference ------------------------------------------------------------

namespace ref {

bool name_byte(uint8_t b) {
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '_' ||
           b >= 0xC0;
}
bool name_start(uint8_t b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b >= 0xC0; }
bool digit(uint8_t b) { return b >= '0' && b <= '9'; }
bool octal(uint8_t b) { return b >= '0' && b <= '7'; }
bool hex(uint8_t b) { return digit(b) || (b >= 'A' && b <= 'F') || (b >= 'a' && b <= 'f'); }
bool suffix(uint8_t b) {
    return b == '%' || b == '&' || b == '!' || b == '#' || b == '$' || b == '@';
}
bool date_byte(uint8_t b) {
    return digit(b) || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == ' ' || b == '/' ||
           b == '-' || b == ':' || b == '.';
}
uint8_t upper(uint8_t b) { return b >= 'a' && b <= 'z' ? uint8_t(b - 32) : b; }

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(static_cast<uint8_t>(a[i])) != upper(static_cast<uint8_t>(b[i]))) return false;
    return true;
}

int keyword_id(std::string_view word) {
    for (size_t k = 0; k < kKeywords.size(); ++k)
        if (same_name(word, kKeywords[k])) return static_cast<int>(k);
    return -1;
}

struct Tokenizer {
    std::string_view s;
    uint8_t at(size_t i) const { return i < s.size() ? static_cast<uint8_t>(s[i]) : 0; }
    template <typename P> size_t run(size_t i, P in) const {
        while (i < s.size() && in(at(i)))
            ++i;
        return i;
    }
    bool number_starts(size_t i) const {
        const uint8_t c = at(i), next = at(i + 1), before = i > 0 ? at(i - 1) : 0;
        if (digit(c)) return true;
        if (c == '.') return digit(next) && !name_byte(before) && before != ')';
        return c == '&' && (upper(next) == 'H' || upper(next) == 'O' || octal(next));
    }
    size_t number_end(size_t i) const {
        size_t j;
        if (at(i) == '&') {
            if (upper(at(i + 1)) == 'H')
                j = run(i + 2, hex);
            else if (upper(at(i + 1)) == 'O')
                j = run(i + 2, octal);
            else
                j = run(i + 1, octal);
        } else {
            j = run(i, digit);
            if (at(j) == '.') j = run(j + 1, digit);
            if (upper(at(j)) == 'E' || upper(at(j)) == 'D') {
                size_t k = j + 1;
                if (at(k) == '+' || at(k) == '-') ++k;
                if (digit(at(k))) j = run(k, digit);
            }
        }
        return run(j, name_byte);
    }
    size_t date_end(size_t i) const {
        size_t j = i + 1;
        while (at(j) == ' ')
            ++j;
        if (!digit(at(j))) return i;
        j = run(j, date_byte);
        return at(j) == '#' ? j + 1 : i;
    }
    size_t string_end(size_t i) const {
        size_t end = i + 1;
        while (end < s.size()) {
            if (s[end++] != '"') continue;
            if (at(end) != '"') break;
            ++end;
        }
        return end;
    }

    std::vector<Token> tokens() const {
        std::vector<Token> out;
        size_t i = 0;
        const size_t n = s.size();
        for (;;) {
            while (i < n && (s[i] == ' ' || s[i] == '\t'))
                ++i;
            if (i >= n) return out;
            Token t;
            t.offset = i;
            const uint8_t c = at(i), before = i > 0 ? at(i - 1) : 0;
            size_t end = i + 1;
            if (c == '\'') {
                t.kind = TokenKind::comment;
                end = n;
            } else if (c == '"') {
                t.kind = TokenKind::string;
                end = string_end(i);
            } else if (name_start(c) || (c == '_' && name_byte(at(i + 1)))) {
                end = run(i, name_byte);
                t.kind = TokenKind::name;
                t.member = before == '.' || before == '!';
                if (!t.member && same_name(s.substr(i, end - i), "REM")) {
                    t.kind = TokenKind::comment;
                    end = n;
                }
            } else if (number_starts(i)) {
                t.kind = TokenKind::number;
                end = number_end(i);
            } else if (c == '#' && date_end(i) != i) {
                t.kind = TokenKind::date;
                end = date_end(i);
            }
            t.length = end - i;
            const uint8_t x = at(end);
            if ((t.kind == TokenKind::name || t.kind == TokenKind::number) && suffix(x) &&
                !((x == '!' || x == '&') && (name_byte(at(end + 1)) || at(end + 1) == '['))) {
                t.suffix = x;
                ++end;
            }
            out.push_back(t);
            i = end;
        }
    }
};

} // namespace ref

// ---- Comparing ----------------------------------------------------------------

std::string show(std::string_view line, const Token &t) {
    return "kind " + std::to_string(static_cast<int>(t.kind)) + (t.member ? " member" : "") +
           " suffix " + std::to_string(t.suffix) + " at " + std::to_string(t.offset) + "+" +
           std::to_string(t.length) + " [" + std::string(line.substr(t.offset, t.length)) + "]";
}

// Whether the scanner and keyword_id agree with the reference on `line`;
// the first difference goes to the test's output.
::testing::AssertionResult same_tokens(std::string_view line) {
    std::vector<Token> got;
    for_each_token(line, [&](const Token &t) { got.push_back(t); });
    const std::vector<Token> want = ref::Tokenizer{line}.tokens();
    for (size_t k = 0; k < std::max(got.size(), want.size()); ++k) {
        if (k >= got.size() || k >= want.size())
            return ::testing::AssertionFailure()
                   << "token " << k << ": "
                   << (k < got.size() ? "extra " + show(line, got[k])
                                      : "missing " + show(line, want[k]));
        const Token &g = got[k], &w = want[k];
        if (g.kind != w.kind || g.member != w.member || g.suffix != w.suffix ||
            g.offset != w.offset || g.length != w.length)
            return ::testing::AssertionFailure()
                   << "token " << k << ": got " << show(line, g) << ", want " << show(line, w);
        if (g.kind == TokenKind::name) {
            const std::string_view text = g.text(line);
            if (keyword_id(text) != ref::keyword_id(text))
                return ::testing::AssertionFailure()
                       << "keyword_id(" << text << ") = " << keyword_id(text) << ", want "
                       << ref::keyword_id(text);
        }
    }
    // The tokens of a whole line taken at once: the same up to a comment,
    // appended after what the vector holds.
    std::vector<Token> code(2);
    Scanner::code_tokens(line, code);
    size_t comment = 0;
    while (comment < want.size() && want[comment].kind != TokenKind::comment)
        ++comment;
    if (code.size() != 2 + comment)
        return ::testing::AssertionFailure()
               << "code_tokens: " << code.size() - 2 << " tokens, want " << comment;
    for (size_t k = 0; k < comment; ++k) {
        const Token &g = code[2 + k], &w = want[k];
        if (g.kind != w.kind || g.member != w.member || g.suffix != w.suffix ||
            g.offset != w.offset || g.length != w.length)
            return ::testing::AssertionFailure() << "code_tokens " << k << ": got " << show(line, g)
                                                 << ", want " << show(line, w);
    }
    // And into an array with room for a token a byte and one more, each
    // token handed to fn as it is written, in order.
    std::vector<Token> room(line.size() + 1);
    size_t seen = 0;
    bool in_order = true;
    const size_t n = Scanner::code_tokens(line, room.data(), [&](const Token &t, size_t k) {
        in_order = in_order && k == seen && &t == &room[k];
        ++seen;
    });
    if (n != comment || seen != comment || !in_order)
        return ::testing::AssertionFailure() << "code_tokens into an array: " << n << " tokens, "
                                             << seen << " seen, want " << comment;
    for (size_t k = 0; k < comment; ++k) {
        const Token &g = room[k], &w = want[k];
        if (g.kind != w.kind || g.member != w.member || g.suffix != w.suffix ||
            g.offset != w.offset || g.length != w.length)
            return ::testing::AssertionFailure() << "code_tokens into an array " << k << ": got "
                                                 << show(line, g) << ", want " << show(line, w);
    }
    return ::testing::AssertionSuccess();
}

// The reference itself on a few lines, so that agreeing with it means
// something.
TEST(TokensReference, ReadsLinesAsDocumented) {
    auto spans = [](std::string_view line) {
        std::string out;
        for (const Token &t : ref::Tokenizer{line}.tokens()) {
            out += std::string(line.substr(t.offset, t.length));
            if (t.suffix != 0) out += static_cast<char>(t.suffix);
            out += '|';
        }
        return out;
    };
    EXPECT_EQ(spans("s$ = \"a\"\"b\" & x!y ' c"), "s$|=|\"a\"\"b\"|&|x|!|y|' c|");
    EXPECT_EQ(spans("d = #1/2/2000# + &HFF& + rem"), "d|=|#1/2/2000#|+|&HFF&|+|rem|");
    EXPECT_EQ(spans("x.Rem: Rem y"), "x|.|Rem|:|Rem y|");
    EXPECT_EQ(ref::keyword_id("eNd"), kw("END"));
    EXPECT_EQ(ref::keyword_id("Ende"), -1);
}

const std::vector<std::string> &tricky_lines() {
    static const std::vector<std::string> lines = {
        // Strings: doubled quotes, unterminated, quotes at the very end.
        "s = \"a \"\"q\"\" b\"",
        "s = \"\"\"\"",
        "s = \"\"",
        "s = \"open",
        "s = \"open\"\"",
        "\"",
        "\"\"",
        "\"\"\"",
        "x = \"a\"\"\"b",
        "Call f(\"'\", \"Rem\") ' \"",
        // Comments: "'" and Rem in each case, Rem as a member and inside words.
        "' all of it",
        "x = 1 'note",
        "Rem x",
        "REM",
        "rEm:x",
        "a: Rem b",
        "x.Rem = 1",
        "x!Rem",
        "Remark = Rems + rem_1",
        "Rel = Rep + Ren + reL + Ram + Qem + Sem + R\xC5m",
        "rem$ = 1",
        "Rem$",
        "_Rem",
        "r\xC9m",
        // Continuations as a logical line holds them, and underscores.
        "a = b +   c",
        "x _",
        "_",
        "__",
        "_a = a_ + _1",
        "a _\t_b",
        "x = _\"s\"",
        // Type hints, and ! & as operators.
        "s$ n% l& d# c@ f!",
        "Dim s$, n%, l&, d#, c@, f!",
        "rs!Name = a! + b!c",
        "a&b",
        "a&[b]",
        "x!  = y&",
        "f!(1)",
        "1& 2# 3! 4@ 5% 6$",
        "x%%",
        "Left$(\"a\", 1)",
        // Numbers: &H, &O, & octal, fractions, exponents, members.
        "n = &H1F + &h1f& + &O17 + &o17 + &17& + &8 + &H + &O + &",
        "x = &HFFFF&",
        "&Hxyz",
        "1.5E+3 1.5e-3 1E 1E+ 2D3 .5 5. 1.2.3",
        "x(.5).y .z",
        "a.5",
        ").5",
        "123abc 9_9",
        // Dates, and "#" that begins none.
        "d = #1/2/2000#",
        "#12:30 PM#",
        "# 1/2/2000#",
        "#1/2",
        "#a#",
        "Print #1, x#",
        "#If X Then",
        "#",
        "##",
        "#1-Jan-2000 10:00:00#",
        // Brackets.
        "[Some Name] = 1",
        "rs![Last Name]",
        "x.[y]",
        "[",
        "]",
        // NUL, 0x80-0xFF, CR, tabs, every punctuation.
        "a\0b = \0"s,
        "\xE9t\xE9 = \xC9T\xC9 + \x80\x9F\xBF\xC0\xFF",
        "x\ry = 1\r",
        "\r",
        "\tIf a% Then\tb = 1",
        " \t ",
        "",
        "()+-*/\\^=<>,;:.?{}~|`@$%",
        "x:=1",
        "\xFF\xFF_",
        // Keywords in every case and near-keywords.
        "END If eND sub",
        "Endx = EndIf + En + E",
        "AddressOf addressof ADDRESSOFX",
        "RaiseEvent WithEvents ParamArray Implements LongLong",
        "as As aS AS",
        "Dim x As Integer, y As New Collection",
        "Public Property Get Item() As Variant",
        "On Error GoTo 0: Exit Function",
        "Private Declare PtrSafe Function f Lib \"k\" () As Long",
    };
    return lines;
}

TEST(TokensReference, TrickyLines) {
    for (const std::string &line : tricky_lines())
        EXPECT_TRUE(same_tokens(line)) << "line: " << line;
}

// Lines joined from pieces of the hard cases, with or without spaces between.
TEST(TokensReference, RandomLinesFromPieces) {
    const std::vector<std::string> pieces = {
        "x",     "Rel",        "Name",       "_a",     "_",    "a_b", "\xE9t\xE9", "\xC9",
        "Rem",   "rem",        "REM",        "Remark", "End",  "If",  "Then",      "AS",
        "dim",   "Sub",        "s$",         "n%",     "l&",   "d#",  "c@",        "f!",
        "$",     "%",          "&",          "!",      "#",    "@",   "\"",        "\"\"",
        "\"a\"", "\"a\"\"b",   "'",          "' c",    "&H1F", "&h",  "&O17",      "&o8",
        "&17",   "&8",         "1",          "12",     ".5",   "5.",  "1.5E+",     "1.5E+3",
        "2D-1",  "#1/2/2000#", "#12:30 PM#", "# 1",    "[",    "]",   "[A B]",     ".",
        ")",     "(",          ":",          "=",      ",",    "+",   "\0"s,       "\x80",
        "\xFF",  "\r",         "\t",         " ",      "  ",   "a _", "123abc",    "x!y",
        "rs!",
    };
    std::mt19937 random(20);
    for (int round = 0; round < 30000; ++round) {
        std::string line;
        const size_t count = random() % 12;
        for (size_t k = 0; k < count; ++k) {
            line += pieces[random() % pieces.size()];
            if (random() % 3 == 0) line += random() % 2 ? ' ' : '\t';
        }
        ASSERT_TRUE(same_tokens(line)) << "line: " << line;
    }
}

// Lines of bytes drawn at random, NUL and 0x80-0xFF among them.
TEST(TokensReference, RandomBytes) {
    const std::string alphabet = "aZhHoOeEdDrRmM_09.!&#$%@\"' \t:()[]+-/\r\0\x80\xC0\xDF\xE0\xFF"s;
    std::mt19937 random(21);
    for (int round = 0; round < 30000; ++round) {
        std::string line(random() % 48, ' ');
        for (char &c : line)
            c = random() % 8 == 0 ? static_cast<char>(random() % 256)
                                  : alphabet[random() % alphabet.size()];
        ASSERT_TRUE(same_tokens(line)) << "line: " << line;
    }
}

// Names and runs of blanks are read eight or sixteen bytes at a time, the
// last sixteen of a line overlapping the ones before: every byte value at
// each place of a long name, of a long run of blanks and of the bytes after
// them, near the end of the line and far from it, in lines shorter and longer
// than sixteen bytes.
TEST(TokensReference, EveryByteInLongRuns) {
    const std::string templates[] = {"abcdefghijklmnopqrst = 1",
                                     "x =                   y",
                                     "\t \t \t \t \t \t \t \tz",
                                     "_abcdefghijklmnop",
                                     "a.bcdefghijklmnopq!",
                                     "x = abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_0123 + y",
                                     "                                     If x"};
    for (const std::string &base : templates)
        for (size_t at = 0; at < base.size(); ++at)
            for (unsigned x = 0; x < 256; ++x) {
                std::string line = base;
                line[at] = static_cast<char>(x);
                ASSERT_TRUE(same_tokens(line)) << "line: " << line;
                ASSERT_TRUE(same_tokens(line.substr(0, at + 1))) << "line: " << line;
            }
}

// Every pair of bytes, at each place of words of every length the eight- and
// four-byte compares read: 0x80-0xFF and the bytes 0x20 apart from a letter
// (@ and `, [ and {, 0xC9 and 0xE9) fold as nothing but themselves.
TEST(TokensReference, SameNameEveryBytePair) {
    for (size_t n : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 24}) {
        std::string a(n, 'q'), b(n, 'Q');
        for (size_t at : {size_t{0}, n / 2, n - 1}) {
            for (unsigned x = 0; x < 256; ++x)
                for (unsigned y = 0; y < 256; ++y) {
                    a[at] = static_cast<char>(x);
                    b[at] = static_cast<char>(y);
                    ASSERT_EQ(same_name(a, b), ref::same_name(a, b))
                        << "length " << n << " at " << at << ": " << x << " " << y;
                }
            a[at] = 'q';
            b[at] = 'Q';
        }
    }
    EXPECT_FALSE(same_name("ab", "abc"));
    EXPECT_TRUE(same_name("", ""));
}

// Words that differ from each other in case, by 0x20 or in any byte, in
// several places at once.
TEST(TokensReference, SameNameRandomWords) {
    std::mt19937 random(22);
    for (int round = 0; round < 100000; ++round) {
        std::string a(random() % 40, ' ');
        for (char &c : a)
            c = static_cast<char>(random() % 4 == 0 ? random() % 256 : 'A' + random() % 58);
        std::string b = a;
        for (size_t k = random() % 4; k > 0 && !b.empty(); --k) {
            char &c = b[random() % b.size()];
            c = static_cast<char>(random() % 3 == 0 ? random() % 256 : (c ^ 0x20));
        }
        ASSERT_EQ(same_name(a, b), ref::same_name(a, b)) << a << " / " << b;
    }
}

// Each keyword in random case is found, and words one byte away from one are
// found as the reference finds them.
TEST(TokensReference, KeywordIds) {
    std::mt19937 random(23);
    for (size_t k = 0; k < kKeywords.size(); ++k) {
        std::string word(kKeywords[k]);
        for (char &c : word)
            if (random() % 2) c = static_cast<char>(c | 0x20);
        EXPECT_EQ(keyword_id(word), static_cast<int>(k)) << word;
        for (size_t at = 0; at < word.size(); ++at) {
            std::string near = word;
            for (unsigned x = 0; x < 256; ++x) {
                near[at] = static_cast<char>(x);
                ASSERT_EQ(keyword_id(near), ref::keyword_id(near)) << near;
            }
        }
        for (std::string near : {word + "S", word.substr(1), word.substr(0, word.size() - 1),
                                 "_" + word, word + "\0"s}) {
            EXPECT_EQ(keyword_id(near), ref::keyword_id(near)) << near;
        }
    }
    for (std::string_view none : {"", "A", "I", "XYZZY", "ACCESSACCESS", "IMPLEMENTSX"}) {
        EXPECT_EQ(keyword_id(none), -1) << none;
    }
}

} // namespace

// The VB source reader of the C++ API: logical lines, tokens, the word
// matcher.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "tarnock/vb.hpp"

namespace {

using namespace tarnock::vb;

// Holds a copy of the text, since the line passed to the callback need not outlast the call.
struct Joined {
    std::string text;
    size_t first, last;
};

std::vector<Joined> logical_lines(std::string_view bytes) {
    std::vector<Joined> out;
    for_each_logical_line(bytes, [&](const LogicalLine &l) {
        out.push_back({std::string(l.text()), l.first_line(), l.last_line()});
    });
    return out;
}

// Both line endings occur, and line numbers count from 1. A join removes the "_" but keeps the
// blank before it, so "b + " and "    c" meet with five spaces between "+" and "c".
TEST(LogicalLines, JoinAtSpaceOrTabUnderscore) {
    auto lines = logical_lines("a = b + _\r\n    c\r\nx _\n\t_y\ty _\n_\nlast _");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "a = b +     c");
    EXPECT_EQ(lines[0].first, 1u);
    EXPECT_EQ(lines[0].last, 2u);
    // "\t_y" does not end in "_"; "y _" does, and the "_" line joins it.
    EXPECT_EQ(lines[1].text, "x \t_y\ty _");
    EXPECT_EQ(lines[1].first, 3u);
    EXPECT_EQ(lines[1].last, 5u);
    // A continuation on the last line ends with the bytes.
    EXPECT_EQ(lines[2].text, "last ");
    EXPECT_EQ(lines[2].first, 6u);
}

// The "_" must be the very last byte and have a space or tab right before it. So "_" alone does
// not continue, nor does "x _ " with a space after it.
TEST(LogicalLines, NotContinued) {
    for (std::string_view s : {"x_", "_", "x __", "x _ ", "x \"_", ""})
        EXPECT_FALSE(continues(s)) << s;
    EXPECT_TRUE(continues(" _"));
    EXPECT_TRUE(continues("a\t_"));
}

// append returns whether the physical line asks for another, so a reader keeps appending until it
// gets false. The numbers passed in are the ones that place reports later.
TEST(LogicalLines, PlacesMapBackToPhysicalLines) {
    LogicalLine line;
    EXPECT_TRUE(line.append("Call f(a, _", 10));
    EXPECT_TRUE(line.append("  b, _", 11));
    EXPECT_FALSE(line.append("c)", 12));
    const std::string_view text = line.text();
    ASSERT_EQ(text, "Call f(a,   b, c)");
    struct Case {
        char byte;
        size_t line, column;
    } cases[] = {{'C', 10, 1}, {'f', 10, 6}, {'b', 11, 3}, {'c', 12, 1}, {')', 12, 2}};
    for (const Case &c : cases) {
        const Place p = line.place(text.find(c.byte));
        EXPECT_EQ(p.line, c.line) << c.byte;
        EXPECT_EQ(p.column, c.column) << c.byte;
    }
    EXPECT_EQ(line.part(1), "  b, ");
    EXPECT_EQ(line.part(2), "c)");
    // The part's text no longer ends in "_", so whether it was continued has to be remembered
    // apart from the text.
    EXPECT_TRUE(line.part_continues(1));
    EXPECT_FALSE(line.part_continues(2));
    line.clear();
    EXPECT_FALSE(line.append("z", 13));
    EXPECT_EQ(line.text(), "z");
    EXPECT_EQ(line.place(0).line, 13u);
}

TEST(LogicalLines, BorrowedLineIsTheBytesThemselves) {
    const std::string bytes = "x = 1 _";
    LogicalLine line;
    // Leaves text in the line, to show that borrow drops what was there before.
    line.append("stale _", 1);
    line.borrow(bytes, 7);
    // Equal addresses prove that nothing was copied; the bytes must therefore outlive the borrowed
    // line.
    EXPECT_EQ(line.text().data(), bytes.data());
    EXPECT_EQ(line.text(), "x = 1 _"); // taken whole, "_" and all
    EXPECT_EQ(line.first_line(), 7u);
    EXPECT_EQ(line.physical_lines(), 1u);
    EXPECT_EQ(line.place(4).line, 7u);
    EXPECT_EQ(line.place(4).column, 5u);
    EXPECT_EQ(line.part(0), "x = 1 _");
    // The " _" at the end is part of the borrowed text and does not count as a continuation.
    EXPECT_FALSE(line.part_continues(0));
    // Appending to it goes on from a copy of it.
    EXPECT_FALSE(line.append("y", 8));
    EXPECT_EQ(line.text(), "x = 1 _y");
    EXPECT_EQ(line.part(1), "y");
    // The borrowed part has 7 bytes, so offset 7 is the first byte of the appended one.
    EXPECT_EQ(line.place(7).line, 8u);
    line.clear();
    EXPECT_TRUE(line.append("z _", 9));
    // After clear the line is an ordinary one again, and append removes the "_" as usual.
    EXPECT_EQ(line.text(), "z ");
    // Copies of a borrowed line read the same bytes; of an owned one, their own.
    line.borrow(bytes, 10);
    const LogicalLine copy = line;
    EXPECT_EQ(copy.text().data(), bytes.data());
    line.clear();
    line.append("w", 11);
    // The copy must hold its own text: the original is cleared and refilled with "v" before the
    // copy is read.
    const LogicalLine owned = line;
    line.clear();
    line.append("v", 12);
    EXPECT_EQ(owned.text(), "w");
}

// Writes each token as the letter of its kind, a dot if it is a member, its text in brackets, and
// its type suffix after them. "a%" becomes N[a]%, which shows that the text leaves the suffix out.
std::string kinds(std::string_view line) {
    std::string out;
    for_each_token(line, [&](const Token &t) {
        // Indexed by the value of the kind, so the order must follow the enumeration: name,
        // number, string, date, comment, punctuation. A new kind needs its letter here, or the
        // index runs off the array.
        static const char *const names[] = {"N", "#", "S", "D", "C", "P"};
        if (!out.empty()) out += ' ';
        out += names[static_cast<int>(t.kind)];
        if (t.member) out += '.';
        out += '[';
        out += t.text(line);
        out += ']';
        if (t.suffix) out += static_cast<char>(t.suffix);
    });
    return out;
}

// One sign can play several parts. "&" is a suffix in "n& =", part of the number in "&H1F" and an
// operator in "a&b". "#" closes "2#", encloses a date, or stands alone in "Print #1". "Rem" after
// a dot is a member name and starts no comment.
TEST(Tokens, Table) {
    struct Case {
        std::string_view line, tokens;
    } cases[] = {
        {"z$ = Left$(s, 2)", "N[z]$ P[=] N[Left]$ P[(] N[s] P[,] #[2] P[)]"},
        {"n& = &H1F + &O17 + &17& + .5", "N[n]& P[=] #[&H1F] P[+] #[&O17] P[+] #[&17]& P[+] #[.5]"},
        {"x = 1.5E+3 * 2# - 1.5D-2", "N[x] P[=] #[1.5E+3] P[*] #[2]# P[-] #[1.5D-2]"},
        {"123abc 1.E", "#[123abc] #[1.E]"},
        {"s = \"a \"\"q\"\" ' b\" ' note", "N[s] P[=] S[\"a \"\"q\"\" ' b\"] C[' note]"},
        {"s = \"open", "N[s] P[=] S[\"open]"},
        {"a = 1: Rem x = 2", "N[a] P[=] #[1] P[:] C[Rem x = 2]"},
        {"Remark = x.Rem", "N[Remark] P[=] N[x] P[.] N.[Rem]"},
        {"ADODB.DataTypeEnum.adBigInt", "N[ADODB] P[.] N.[DataTypeEnum] P[.] N.[adBigInt]"},
        {"rs!Name = a!", "N[rs] P[!] N.[Name] P[=] N[a]!"},
        {"rs![Last Name]", "N[rs] P[!] P[[] N[Last] N[Name] P[]]"},
        {"d = #1/2/2000# + #12:30 PM#", "N[d] P[=] D[#1/2/2000#] P[+] D[#12:30 PM#]"},
        {"Print #1, x#", "N[Print] P[#] #[1] P[,] N[x]#"},
        {"a&b", "N[a] P[&] N[b]"},
        {"x(.5).y", "N[x] P[(] #[.5] P[)] P[.] N.[y]"},
        {"\xE9t\xE9 = _a1 + \x80", "N[\xE9t\xE9] P[=] N[_a1] P[+] P[\x80]"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kinds(c.line), c.tokens) << c.line;
}

TEST(Tokens, OffsetsCoverTheLine) {
    const std::string line = "\tIf a% Then b = \"x\" ' c";
    std::vector<std::pair<size_t, size_t>> spans;
    // full_length counts the suffix that text leaves out, so "a%" at 4 is 2 long.
    for_each_token(line, [&](const Token &t) { spans.push_back({t.offset, t.full_length()}); });
    ASSERT_EQ(spans.size(), 7u);
    EXPECT_EQ(spans[0], (std::pair<size_t, size_t>{1, 2}));  // If
    EXPECT_EQ(spans[1], (std::pair<size_t, size_t>{4, 2}));  // a%
    EXPECT_EQ(spans[6], (std::pair<size_t, size_t>{20, 3})); // ' c
}

// On any bytes, the tokens come in order, apart, inside the line, and leave
// out nothing but spaces and tabs.
TEST(Tokens, CoverAnyBytes) {
    // The standard fixes the sequence of this generator, so the seed gives the same lines on every
    // platform.
    std::mt19937 random(8);
    using namespace std::string_literals;
    // The s suffix makes a string with its true length; without it the alphabet would end at the
    // \0 and lose the letters of "Rem".
    const std::string alphabet = "aZ_9.!&#$%@\"' \t:()_\x80\xC9\0rRemEHO+-/"s;
    for (int round = 0; round < 2000; ++round) {
        std::string line(random() % 40, ' ');
        for (char &c : line)
            c = alphabet[random() % alphabet.size()];
        // The end of the last token. The next one may not start before it, and the bytes skipped
        // in between must be blanks.
        size_t at = 0;
        for_each_token(line, [&](const Token &t) {
            ASSERT_GE(t.offset, at) << line;
            for (size_t i = at; i < t.offset; ++i)
                ASSERT_TRUE(line[i] == ' ' || line[i] == '\t') << line;
            ASSERT_GT(t.full_length(), 0u) << line;
            ASSERT_LE(t.offset + t.full_length(), line.size()) << line;
            at = t.offset + t.full_length();
        });
        // The same check for what follows the last token; an empty line passes through both loops
        // without a step.
        for (size_t i = at; i < line.size(); ++i)
            ASSERT_TRUE(line[i] == ' ' || line[i] == '\t') << line;
    }
}

// Returns the offsets, from 0, of the matches. The name goes through bare_name first, so a query
// of "z$" looks for "z".
std::vector<size_t> matches(std::string_view line, std::string_view name, MatchOptions o = {}) {
    std::vector<size_t> out;
    for_each_match(line, bare_name(name), o, [&](size_t at, size_t) { out.push_back(at); });
    return out;
}

TEST(Matcher, Table) {
    using V = std::vector<size_t>;
    // The first flag admits matches in comments, the second in string literals; both are off by
    // default.
    const MatchOptions comments{true, false}, strings{false, true};
    struct Case {
        std::string_view line, name;
        MatchOptions options;
        V found;
    } cases[] = {
        // ASCII case folds, both ways, wherever the letters stand.
        {"ABC = a", "abc", {}, V{0}},
        {"Text = text + TEXT", "tExt", {}, V{0, 7, 14}},
        {"LngGetText(1): lnggettext", "LNGGETTEXT", {}, V{0, 15}},
        // Whole words only: no prefix, no suffix of a longer name.
        {"pSendEmails = xpSendEmail", "pSendEmail", {}, V{}},
        {"a_b = a", "a", {}, V{6}},
        {"1abc + abc1", "abc", {}, V{}},
        // Members after "." and "!".
        {"ADODB.DataTypeEnum.adUnsignedBigInt", "adUnsignedBigInt", {}, V{19}},
        {"rs!Total = .Total", "total", {}, V{3, 12}},
        // A type suffix matches the bare name, in the line and in the query.
        {"z$ = z & z%", "z", {}, V{0, 5, 9}},
        {"z = 1", "z$", {}, V{0}},
        // Literals and comments count only when asked.
        {"x = \"x\" ' x", "x", {}, V{0}},
        {"x = \"x\" ' x", "x", strings, V{0, 5}},
        {"x = \"x\" ' x", "x", comments, V{0, 10}},
        {"a = 1: Rem a", "a", comments, V{0, 11}},
        {"' a_b, ab", "ab", comments, V{7}},
        {"h = &H1F", "H1F", {}, V{}},
        // Bytes 0x80-0xFF: 0xC0-0xFF are letters and compare exactly.
        {"\xE9t\xE9 = \xC9t\xC9", "\xE9t\xE9", {}, V{0}},
        {"a\x80 = 1", "a", {}, V{0}},
        {"ab\xE9 = 1", "ab", {}, V{}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(matches(c.line, c.name, c.options), c.found) << c.line << " / " << c.name;
}

TEST(Matcher, ContinuedComment) {
    // The comment's " _" carries it to the next physical line.
    std::vector<std::pair<size_t, size_t>> code, all;
    for_each_logical_line("x = 1 ' see _\r\nx and y\r\nx = 2\r\n", [&](const LogicalLine &l) {
        for_each_match(l.text(), "x", {}, [&](size_t at, size_t) {
            code.push_back({l.place(at).line, l.place(at).column});
        });
        for_each_match(l.text(), "x", {true, false}, [&](size_t at, size_t) {
            all.push_back({l.place(at).line, l.place(at).column});
        });
    });
    using P = std::vector<std::pair<size_t, size_t>>;
    EXPECT_EQ(code, (P{{1, 1}, {3, 1}}));
    EXPECT_EQ(all, (P{{1, 1}, {2, 1}, {3, 1}}));
}

// Looks for the letters anywhere, not for whole words: "tTOTAL" contains "Total" although the
// matcher above would not find it. The search must start again at the second t after the first one
// fails. Only ASCII letters fold.
TEST(Matcher, ContainsFolded) {
    EXPECT_TRUE(contains_folded("x = ToTaL + 1", "total"));
    EXPECT_TRUE(contains_folded("tTOTAL", "Total"));
    EXPECT_TRUE(contains_folded("ab", "AB"));
    EXPECT_FALSE(contains_folded("tota", "total"));
    EXPECT_FALSE(contains_folded("TOTA_L", "total"));
    EXPECT_FALSE(contains_folded("\xC9t\xC9", "\xE9t\xE9"));
    // A long run of the first letter, the name never complete.
    EXPECT_FALSE(contains_folded(std::string(65535, 't') + "T", "tx"));
}

// One type suffix is removed and the rest must be a plain name; otherwise the answer is empty.
// "x$$" fails because "x$" is left.
TEST(Matcher, BareName) {
    EXPECT_EQ(bare_name("Total!"), "Total");
    EXPECT_EQ(bare_name("a_1"), "a_1");
    for (std::string_view bad : {"", "$", "a.b", "a b", "x$$"})
        EXPECT_EQ(bare_name(bad), "") << bad;
}

} // namespace

// The BASIC line exports on the guard host: every view ends before an
// inaccessible page, so a read past a string faults.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/fixture.hpp"
#include "tarnock.h"

namespace {

using tarnock::test::bytes;
using tarnock::test::GuardTest;
using Result = std::optional<std::string>;
// Cases keep a null string apart from an empty one: NOCOMMENT gives null for "' note" but "" for "
// ' note".
const Result null = std::nullopt;

// ---- NOCOMMENT --------------------------------------------------------------

class NoComment : public GuardTest {
  protected:
    // Runs one line and checks the handle as well as the text: the result is 0, which stands for
    // null, or a temporary string, and is a new handle even where the text comes back unchanged,
    // as with "abc".
    Result call(std::string_view line) {
        HostString h = str(line);
        HostString r = NOCOMMENT(h);
        EXPECT_NE(r, h) << "never the argument itself";
        EXPECT_TRUE(r == 0 || host.is_temporary(r));
        return result(r);
    }
};

// A comment mark loses the spaces in front of it but not a tab, so "x = 1\t' note" keeps its tab.
// An apostrophe counts anywhere outside a literal. Inside a line "rem" needs a space on both
// sides, so "x = 1:rem note" and "x rem" stay whole while "x rem " becomes "x". At the very start,
// "rem" alone gives null but "rem note" gives "".
TEST_F(NoComment, EdgeCases) {
    const std::vector<std::pair<std::string, Result>> cases = {
        {"", null},
        {"' note", null},
        {"'", null},
        {"rem", null},
        {"REM", null},
        {"Rem", null},
        {"rem note", ""},
        {"   ' note", ""},
        {"  rem x", ""},
        {"x = 1 ' note", "x = 1"},
        {"x = 1   rem note", "x = 1"},
        {"x = 1: rem note", "x = 1:"},
        {"x = 1:rem note", "x = 1:rem note"},
        {"x rem", "x rem"},
        {"x rem ", "x"},
        {"remark", "remark"},
        {"x remark", "x remark"},
        {" rem", " rem"},
        {"rem\tx", "rem\tx"},
        {"x\trem y", "x\trem y"},
        {"x = 1\t' note", "x = 1\t"},
        {"print \"it's\"", "print \"it's\""},
        {"s = \"a\"\"b\" ' note", "s = \"a\"\"b\""},
        {"s = \"ab ' note", "s = \"ab ' note"},
        {"s = \"a\" rem \"x", "s = \"a\""},
        {"x = 1 REM note", "x = 1"},
        {"x = 1 rEm note", "x = 1"},
        // No folding beyond ASCII, and a NUL matches nothing.
        {"x r\xc9m y", "x r\xc9m y"},
        {bytes("x\0rem y"), bytes("x\0rem y")},
        {bytes("a\0b ' c"), bytes("a\0b")},
        {"abc", "abc"},
    };
    for (const auto &[line, want] : cases)
        EXPECT_EQ(call(line), want) << '[' << line << ']';
}

// ---- INQUOTES ---------------------------------------------------------------

class InQuotes : public GuardTest {
  protected:
    int16_t call(std::string_view line, int16_t position) {
        HostString h = str(line);
        // INQUOTES takes the position by address, so the value is kept here to show that the
        // routine does not write through the pointer.
        const int16_t before = position;
        int16_t r = INQUOTES(&position, h);
        EXPECT_EQ(position, before) << "the position is only read";
        return r;
    }
};

// Positions count from 1, and the answer is -1 where an odd number of quotes stands before the
// position. An opening quote is therefore outside its literal and a closing one inside. Positions
// of 0 or less and those past the end give 0, even after a quote left open.
TEST_F(InQuotes, EdgeCases) {
    // In a the quotes stand at 3 and 6, so 4 to 6 are inside. In b they stand at 5, 7, 8 and 10:
    // position 8 has two quotes before it and counts as outside, while 9 has three and is inside
    // again.
    const std::string a = "x \"ab\" y", b = "s = \"a\"\"b\" x";
    const std::vector<std::tuple<std::string, std::vector<int16_t>, int16_t>> cases = {
        {a, {0, 1, 2, 3}, 0},
        {a, {4, 5, 6}, -1},
        {a, {7, 8}, 0},
        {a, {9, 10, 1000, 32767, -1, -32768}, 0},
        {b, {6, 7, 9, 10}, -1},
        {b, {8, 11, 12, 5}, 0},
        {"", {0, 1, 2, -1}, 0},
        {"' \"x", {4}, -1}, // a quote inside a comment counts like any other
        {"\"", {1}, 0},
        {"\"", {2}, 0}, // beyond the end
    };
    for (const auto &[line, positions, want] : cases)
        for (int16_t p : positions)
            EXPECT_EQ(call(line, p), want) << '[' << line << "] at " << p;
}

// ---- NSTATEMENTS and GETSTATEMENTS -------------------------------------------

class Statements : public GuardTest {
  protected:
    // A marker that no case stores, so an element still holding it was not written.
    static constexpr const char *kOld = "<old>";

    int16_t count(std::string_view line) { return NSTATEMENTS(str(line)); }

    // GETSTATEMENTS into an array with elements 0 to 9, each holding kOld;
    // returns the answer and checks that exactly elements 1 .. answer changed.
    std::pair<int16_t, std::vector<std::string>> split(std::string_view line) {
        // Ten elements leave room to spare, since the cases split here store three at most; a
        // refused element has its own test below.
        HostArray a = host.make_array(0, std::vector<std::string>(10, kOld));
        const int16_t answer = GETSTATEMENTS(str(line), a);
        std::vector<std::string> stored;
        // A missing element becomes "<missing>", so it shows up as a mismatch in the comparison
        // with the wanted list.
        for (int i = 1; i <= answer; ++i)
            stored.push_back(host.element(a, i).value_or("<missing>"));
        EXPECT_EQ(host.element(a, 0), kOld) << "element 0 is left as it was";
        // Catches a routine that stores more statements than its answer admits.
        for (int i = answer + 1; i < 10; ++i)
            EXPECT_EQ(host.element(a, i), kOld) << "element " << i << " is left as it was";
        return {answer, stored};
    }
};

// Two colons side by side enclose nothing and add nothing, but spaces between colons count as a
// statement: "ab::cd" is 2 and "ab: :cd" is 3. Leading and trailing colons do not count. A first
// colon at index 1 is passed over, so "a:b:z" is 2. A colon or an apostrophe inside a literal is
// plain text, also when the literal is never closed, as in "x = \"abc: 'd".
TEST_F(Statements, CountEdgeCases) {
    const std::vector<std::pair<std::vector<std::string>, int16_t>> cases = {
        {{"", " ", ":", "  : :  "}, 0},
        {{"a", "ab", " a", "rem", "rem "}, 1},
        {{"a:b", "a::b"}, 1},
        {{"ab:z", "ab::cd", "a: :b", "x = 1 : y = 2"}, 2},
        {{"a:b:z"}, 2},
        {{"ab:z:d", "ab: :cd"}, 3},
        {{":ab:cd:", " : ab : cd : "}, 2},
        {{"'z", "rem z", "REM z", ": rem z"}, 0},
        {{"ab 'z", "ab: 'z", "ab:'z"}, 1},
        {{"a 'z", "a'z", "a: 'z"}, 0},
        {{"a:b 'z"}, 1},
        {{"ab:z 'd"}, 2},
        {{"ab: :'z"}, 2},
        {{"ab: rem z"}, 1},
        {{"ab:rem z"}, 2},
        {{"ab rem"}, 1},
        {{"a\t'z"}, 1}, // only spaces are skipped in front of a comment
        {{"x = \"a:b\" ' z"}, 1},
        {{"x = \"rem \": y"}, 2},
        {{"x = \"abc: 'd"}, 1},
        {{"\t\t:\t"}, 2}, // tabs are never stripped
    };
    for (const auto &[lines, want] : cases)
        for (const std::string &line : lines)
            EXPECT_EQ(count(line), want) << '[' << line << ']';
}

// Here "a:b" gives both statements and a blank one is dropped, so "ab: :cd" stores "ab" and "cd".
// Spaces around a statement go, tabs stay. A "rem" straight after a colon has no space before it
// and is stored as a statement, "rem z", whereas "ab: rem z" stores "ab" alone. One character
// followed by a comment, as in "a 'z", stores nothing, but "a: 'z" stores "a".
TEST_F(Statements, SplitEdgeCases) {
    using Stored = std::vector<std::string>;
    const std::vector<std::pair<std::vector<std::string>, Stored>> cases = {
        {{"", "  : :  ", ":", " "}, {}},
        {{"a", " a"}, {"a"}},
        {{"rem", "rem "}, {"rem"}},
        {{"a::b", "a:b", "a: :b"}, {"a", "b"}},
        {{" : x = 1 :  y = 2  ' z"}, {"x = 1", "y = 2"}},
        {{"ab: z :d 'x"}, {"ab", "z", "d"}},
        {{"'z", "rem z", ": rem z", "a 'z", "a'z"}, {}},
        {{"ab 'z", "ab  'z", "ab: 'z", "ab:'z", "ab: :'z", "ab: rem z"}, {"ab"}},
        {{"a:b 'z"}, {"a", "b"}},
        {{"a: 'z"}, {"a"}},
        {{"ab:rem z"}, {"ab", "rem z"}},
        {{"ab rem"}, {"ab rem"}},
        {{"a:b:z"}, {"a", "b", "z"}},
        {{"ab::cd", "ab: :cd"}, {"ab", "cd"}},
        {{"ab:\tcd"}, {"ab", "\tcd"}},
        {{"ab\t'z"}, {"ab\t"}},
        {{"x = \"a:b\" ' z"}, {"x = \"a:b\""}},
        {{"ab:\"y:d"}, {"ab", "\"y:d"}},
        {{"x = \"abc: 'd"}, {"x = \"abc: 'd"}},
        {{bytes("a\0:\xff b")}, {bytes("a\0"), "\xff b"}},
    };
    for (const auto &[lines, want] : cases)
        for (const std::string &line : lines) {
            auto [answer, stored] = split(line);
            EXPECT_EQ(answer, static_cast<int16_t>(want.size())) << '[' << line << ']';
            EXPECT_EQ(stored, want) << '[' << line << ']';
        }
}

// The two routines differ exactly where a first colon stands at index 1 of
// the stripped line and where a statement of spaces only lies between colons.
TEST_F(Statements, CountAndSplitDiffer) {
    // Each entry holds the line, the count and the split. In "a: :b" the two differences cancel:
    // the count loses the colon at index 1 but gains the blank statement, and both sides give 2.
    // In "ab:  :  :x" two blank statements are counted, which makes 4 against 2.
    const std::vector<std::tuple<std::string, int16_t, int16_t>> cases = {
        {"a:b", 1, 2},   {"a:b:z", 2, 3}, {"a: 'z", 0, 1},  {"ab: :cd", 3, 2},    {"ab: :'z", 2, 1},
        {"a: :b", 2, 2}, {"a 'z", 0, 0},  {"ab: 'z", 1, 1}, {"ab:  :  :x", 4, 2}, {" :a: :b", 2, 2},
    };
    for (const auto &[line, n, g] : cases) {
        EXPECT_EQ(count(line), n) << '[' << line << ']';
        EXPECT_EQ(split(line).first, g) << '[' << line << ']';
    }
}

// Statement numbers are subscripts, not offsets from the first element: with a lower bound of 1,
// the first statement lands in the array's first slot, and with 0 it lands in the second.
TEST_F(Statements, ElementsGoToTheGivenNumbersWhateverTheLowerBound) {
    HostArray a = host.make_array(1, {"p", "q", "r"});
    EXPECT_EQ(GETSTATEMENTS(str("x: y"), a), 2);
    EXPECT_EQ(host.element(a, 1), "x");
    EXPECT_EQ(host.element(a, 2), "y");
    EXPECT_EQ(host.element(a, 3), "r");
}

// A refused element ends the split: what was stored stays stored, and the
// answer is the number of elements stored.
TEST_F(Statements, RefusedElementEndsTheSplit) {
    // The subscripts run from 0 to 2, so a1 and b2 fit and c3 would need element 3.
    HostArray a = host.make_array(0, {"p", "q", "r"});
    EXPECT_EQ(GETSTATEMENTS(str("a1: b2: c3: d4"), a), 2);
    EXPECT_EQ(host.element(a, 0), "p");
    EXPECT_EQ(host.element(a, 1), "a1");
    EXPECT_EQ(host.element(a, 2), "b2");
    // One error and not two: after c3 is refused, d4 is not tried.
    EXPECT_EQ(host.take_errors(), std::vector<std::string>{"Subscript out of range"});
}

// ---- NEXTID -----------------------------------------------------------------

struct Step {
    // The position to start from, counted from 1; 0 starts at the first byte too.
    int16_t in;
    // The word expected, or null where only blanks, operators or a comment are left.
    Result word;
    // The position to pass in next, or 0 at the end. A last word also comes with 0, as "xyz" from
    // 1 does, so 0 alone does not mean that no word was found.
    int16_t out;
};

class NextId : public GuardTest {
  protected:
    // The position is passed by value, so NEXTID updates this copy, which goes back to the caller
    // next to the word.
    std::pair<Result, int16_t> call(std::string_view line, int16_t position) {
        HostString r = NEXTID(&position, str(line));
        EXPECT_TRUE(r == 0 || host.is_temporary(r));
        if (r == 0) {
            EXPECT_EQ(position, 0) << "a null result comes with 0";
        }
        return {result(r), position};
    }
    // Every step starts from its own stated position rather than from the last answer, so one
    // wrong step does not throw off the ones after it.
    void walk(const std::string &line, const std::vector<Step> &steps) {
        for (size_t k = 0; k < steps.size(); ++k) {
            const Step &s = steps[k];
            auto [word, out] = call(line, s.in);
            EXPECT_EQ(word, s.word) << '[' << line << "] from " << s.in;
            EXPECT_EQ(out, s.out) << '[' << line << "] from " << s.in;
            if (k + 1 < steps.size()) {
                // This compares two numbers of the table itself; a failure here means that the
                // expected steps are inconsistent, not that NEXTID went wrong.
                EXPECT_EQ(s.out, steps[k + 1].in) << "the walk chains";
            }
        }
    }
};

TEST_F(NextId, WorkedWalks) {
    // The position returned lies one past the byte that follows the word. The x at 1 is followed
    // by byte 2, which gives 3; the y at 5 gives 7; the 1 at 9 is the last byte and gives 0.
    walk("x = y + 1", {{1, "x", 3}, {3, "y", 7}, {7, "1", 0}});
    // A "!" between names joins them into one word, and a one-letter name keeps its trailing "!".
    // The literal fills 26 to 31 with its doubled quotes, so the next call starts at 33, on the
    // apostrophe, and finds a comment.
    walk("x! = .5 & rs!Name: Print \"a\"\"b\" 'note", {{1, "x!", 4},
                                                       {4, ".5", 9},
                                                       {9, "rs!Name", 19},
                                                       {19, "Print", 26},
                                                       {26, "\"a\"\"b\"", 33},
                                                       {33, null, 0}});
    walk("If a$ = \"He said \"\"hi\"\"\" Then Print b ", {{1, "If", 4},
                                                          {4, "a", 6},
                                                          {6, "\"He said \"\"hi\"\"\"", 26},
                                                          {26, "Then", 31},
                                                          {31, "Print", 37},
                                                          {37, "b", 0}});
    // "&H1F" keeps its "&" as part of the number, while the suffixes of "n&" and "total!" are
    // dropped.
    walk("n& = &H1F + total!", {{1, "n", 3}, {3, "&H1F", 11}, {11, "total", 0}});
    walk("Call Show(\"Hi\", 3)",
         {{1, "Call", 6}, {6, "Show", 11}, {11, "\"Hi\"", 16}, {16, "3", 0}});
    walk("a = 1: Rem note", {{1, "a", 3}, {3, "1", 7}, {7, null, 0}});
    // An apostrophe is not skipped like other bytes after a word: x stands at 7 and the answer is
    // 8, the apostrophe itself. With 9, the next call would start inside the comment and return
    // "note".
    walk("Print x'note", {{1, "Print", 7}, {7, "x", 8}, {8, null, 0}});
    // A literal left open runs to the end of the line, less its trailing spaces.
    walk("MsgBox \"unfinished  ", {{1, "MsgBox", 8}, {8, "\"unfinished", 0}});
}

// A start below 0 or past the end gives null, and a start inside a word gives the rest of it, so
// "xyz" from 2 is "yz". The byte after a word is passed over whatever it is, short of an
// apostrophe: in x"abc" that is the opening quote, so the next word is abc without quotes. "rem!"
// is a comment but "Rem." is a word.
TEST_F(NextId, EdgeCases) {
    const std::vector<std::pair<std::string, std::vector<Step>>> walks = {
        {"", {{1, null, 0}}},
        {"xyz", {{4, null, 0}}},
        {"xyz", {{-1, null, 0}}},
        {"xyz", {{0, "xyz", 0}}},
        {"xyz", {{1, "xyz", 0}}},
        {"xyz", {{2, "yz", 0}}},
        {"xyz", {{3, "z", 0}}},
        {"   ", {{1, null, 0}}},
        {"ab   ", {{3, null, 0}}},
        {"a!", {{1, "a!", 0}}},
        {"ab!", {{1, "ab", 0}}},
        {"a!b", {{1, "a!b", 0}}},
        {"a!=z", {{1, "a!", 4}, {4, "z", 0}}},
        {"ab!=z", {{1, "ab", 4}, {4, "z", 0}}},
        {"rs!Name = 5", {{1, "rs!Name", 9}, {9, "5", 0}}},
        {"ab!!z", {{1, "ab!!z", 0}}},
        {".5", {{1, ".5", 0}}},
        {".5", {{2, "5", 0}}},
        {"x = .5 + 1.25", {{1, "x", 3}, {3, ".5", 8}, {8, "1.25", 0}}},
        {"x(.5)", {{1, "x", 3}, {3, ".5", 0}}},
        {"1..5", {{1, "1..5", 0}}},
        {"a. 5", {{1, "a.", 4}, {4, "5", 0}}},
        {"_abc", {{1, "abc", 0}}},
        {".abc", {{1, "abc", 0}}},
        {"!abc", {{1, "abc", 0}}},
        {"123abc", {{1, "123abc", 0}}},
        {"1.5E+10", {{1, "1.5E", 6}, {6, "10", 0}}},
        {"&&", {{1, null, 0}}},
        {"& x", {{1, "x", 0}}},
        {"x=&H10 & y", {{1, "x", 3}, {3, "&H10", 8}, {8, "y", 0}}},
        {"rem hello", {{1, null, 0}}},
        {"REM", {{1, null, 0}}},
        {"rem!", {{1, null, 0}}},
        {"Rem.", {{1, "Rem.", 0}}},
        {"remark = 1", {{1, "remark", 8}, {8, "1", 0}}},
        {"x = 1 'comment", {{1, "x", 3}, {3, "1", 7}, {7, null, 0}}},
        {"x'y", {{1, "x", 2}, {2, null, 0}}},
        {"x'yz", {{1, "x", 2}, {2, null, 0}}},
        {"a$=b", {{1, "a", 3}, {3, "b", 0}}},
        {"Print#1, x", {{1, "Print", 7}, {7, "1", 9}, {9, "x", 0}}},
        {"\"", {{1, "\"", 0}}},
        {"\"a\"\"", {{1, "\"a\"\"", 0}}},
        {"\"\"\"\"", {{1, "\"\"\"\"", 0}}},
        {"x\"abc\"", {{1, "x", 3}, {3, "abc", 0}}},
        {"\xe9t\xe9 = 1", {{1, "\xe9t\xe9", 5}, {5, "1", 0}}},
        {"\x80\xbf\t+ x", {{1, "x", 0}}},            // bytes 0x80-0xBF are in no set
        {bytes("a\0b"), {{1, "a", 3}, {3, "b", 0}}}, // NUL is in no set
        {"x\ty", {{1, "x", 3}, {3, "y", 0}}},
    };
    for (const auto &[line, steps] : walks)
        walk(line, steps);
}

// Starting after 0 starts the line over.
TEST_F(NextId, ZeroStartsOver) { walk("ab cd", {{1, "ab", 4}, {4, "cd", 0}, {0, "ab", 4}}); }

// ---- RCASE and HASTOKEN -------------------------------------------------------

TEST(RCase, Table) {
    // Codes 65 to 90 and 97 to 122 trade places by 32, and 192 to 223 go up by 32. From 224 on,
    // every code tested goes down by 32, even 1000 to 968, with no upper limit. Signs inside the
    // ranges move as well, such as 215 to 247; negative codes stay.
    const std::vector<std::pair<int16_t, int16_t>> cases = {
        {97, 65},       {122, 90},  {65, 97},   {90, 122},        {192, 224}, {223, 255},
        {224, 192},     {255, 223}, {215, 247}, {247, 215},       {256, 224}, {1000, 968},
        {32767, 32735}, {0, 0},     {64, 64},   {91, 91},         {96, 96},   {123, 123},
        {191, 191},     {-1, -1},   {-32, -32}, {-32768, -32768}, {109, 77},  {77, 109},
    };
    for (auto [code, want] : cases)
        EXPECT_EQ(RCASE(code), want) << code;
}

class HasToken : public GuardTest {
  protected:
    int16_t call(std::string_view text, std::string_view token) {
        return HASTOKEN(str(text), str(token));
    }
};

// Only what stands before the token is tested, not what follows, so "printer" holds "print" but
// "Xprint" does not. Literals are searched like code: a space before the word is enough in "x = \"
// print". Bytes above ASCII must be equal, so after a space \xe9T\xe9 matches \xe9t\xe9 and
// \xe9T\xc9 does not. An empty text or token gives 0.
TEST_F(HasToken, EdgeCases) {
    const std::vector<std::tuple<std::string, std::string, int16_t>> cases = {
        {"Print x", "print", -1},
        {"print", "print", -1},
        {"printer", "print", -1},
        {"a=print", "print", -1},
        {"Xprint", "print", 0},
        {"a.print", "print", 0},
        {"prin", "print", 0},
        {"PRINT x: dump", "print", 0},
        {"x = 1: Print x", "PRINT", -1},
        {"abAbc", "abc", 0},
        {"Abc abc", "abc", -1},
        {"xabc Abc", "abc", -1},
        {"Abc zz a", "abc", 0},
        {"x)ABC", "abc", 0},
        {"x.ABC", "abc", 0},
        {"q Axy", "aXY", -1},
        {"", "abc", 0},
        {"abc", "", 0},
        {"", "", 0},
        {"ab", "abc", 0},
        {"x+a", "A", -1},
        {"xa", "a", 0},
        {" \xe9T\xe9", "\xe9t\xe9", -1},
        {" \xe9T\xc9", "\xe9t\xe9", 0},
        {"\xc9t\xe9", "\xe9t\xe9", 0},
        {"x = \"print", "print", 0},
        {"x = \" print", "print", -1},
        {bytes("\0print"), "print", 0}, // NUL is no delimiter
        {bytes("a\0b"), bytes("\0b"), 0},
        {bytes("a \0b"), bytes("\0B"), -1},
    };
    for (const auto &[text, token, want] : cases)
        EXPECT_EQ(call(text, token), want) << '[' << text << "] [" << token << ']';
    // The text is in capitals and the token in small letters, so each match also shows that case
    // folds after that delimiter. The delimiter is printed as a number because a tab would not
    // show.
    for (char d : std::string("\t;-:,&*/+=(\\ "))
        EXPECT_EQ(call(std::string("x") + d + "ABC", "abc"), -1) << "delimiter " << int(d);
    for (char d : std::string(")!.#<>\"'_"))
        EXPECT_EQ(call(std::string("x") + d + "ABC", "abc"), 0) << "not a delimiter " << d;
}

} // namespace

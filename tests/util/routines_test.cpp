// The utility exports on the guard host: every view ends before an
// inaccessible page, so a read past a string faults.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "support/fixture.hpp"
#include "tarnock.h"
#include "tarnock/util.hpp"

namespace {

using tarnock::test::bytes;
using tarnock::test::GuardTest;
using Result = std::optional<std::string>;
// The expected value for a null handle, kept apart from Result(""), which is a string that exists
// and is empty.
const Result null = std::nullopt;

// Positions and counts above 32767 travel in a signed 16-bit integer with their bits unchanged:
// pattern(40002) is 40002 - 65536 = -25534.
int16_t pattern(unsigned value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

// ---- PARSESTRING ------------------------------------------------------------

class ParseString : public GuardTest {
  protected:
    // One call: the field returned and the position written back.
    std::pair<Result, int16_t> call(std::string_view text, std::string_view delimiters,
                                    int16_t position) {
        HostString t = str(text), d = str(delimiters);
        HostString r = PARSESTRING(&position, t, d);
        // A field must be a temporary of the host; the null handle is the one other answer
        // accepted.
        EXPECT_TRUE(r == 0 || host.is_temporary(r));
        return {result(r), position};
    }
};

// One call in a walk: the position passed in, the field expected and the position expected back.
struct Step {
    int16_t in;
    Result field;
    int16_t out;
};

TEST_F(ParseString, WorkedWalks) {
    // Positions count from 1, and delimiters are a set of single bytes. Those in front of a field
    // are skipped: in "a;;b" the second call starts at 3, on the second ';', and yields "b". A
    // delimiter that is the last byte ends the walk, so "a,b," returns 0 together with "b".
    // "a,b,," has one more byte, so position 5 is handed back and gives an empty field.
    const std::vector<std::tuple<std::string, std::string, std::vector<Step>>> walks = {
        {"a,b,z", ",", {{1, "a", 3}, {3, "b", 5}, {5, "z", 0}}},
        {",,a,,b,,", ",", {{1, "a", 5}, {5, "b", 8}, {8, "", 0}}},
        {"a, b;z", ",;", {{1, "a", 3}, {3, " b", 6}, {6, "z", 0}}},
        {"key=value; x=y", "=;", {{1, "key", 5}, {5, "value", 11}, {11, " x", 14}, {14, "y", 0}}},
        {"abc", ",", {{1, "abc", 0}}},
        {"a,b,", ",", {{1, "a", 3}, {3, "b", 0}}},
        {"a,b,,", ",", {{1, "a", 3}, {3, "b", 5}, {5, "", 0}}},
        {",,,", ",", {{1, null, 0}}},
        {"a,", ",", {{1, "a", 0}}},
        {"a,,", ",", {{1, "a", 3}, {3, "", 0}}},
        {"a;;b", ";", {{1, "a", 3}, {3, "b", 0}}},
        {bytes("a\0b\xff"
               "c"),
         bytes("\0\xff"),
         {{1, "a", 3}, {3, "b", 5}, {5, "c", 0}}},
    };
    for (const auto &[text, delimiters, steps] : walks) {
        int16_t position = 1;
        for (const Step &s : steps) {
            // Checks the table as well as the routine: each step must start where the one before
            // it ended. ASSERT stops here, since later steps would mean nothing after a break in
            // the chain.
            ASSERT_EQ(position, s.in) << text;
            auto [field, out] = call(text, delimiters, position);
            EXPECT_EQ(field, s.field) << text << " from " << s.in;
            EXPECT_EQ(out, s.out) << text << " from " << s.in;
            position = out;
        }
        // Position 0 is the end signal a caller loops on, so each walk must finish with it.
        EXPECT_EQ(position, 0) << text;
    }
}

TEST_F(ParseString, EveryStartPosition) {
    // In "ab,cd" position 0 acts like 1, and 3 is the comma itself, which is skipped to give "cd".
    // 6 is past the fifth byte, and -1 reads as 65535; both return null and leave the position
    // untouched.
    const std::vector<Step> cases = {{0, "ab", 4}, {1, "ab", 4}, {2, "b", 4},  {3, "cd", 0},
                                     {4, "cd", 0}, {5, "d", 0},  {6, null, 6}, {-1, null, -1}};
    for (const Step &s : cases) {
        auto [field, out] = call("ab,cd", ",", s.in);
        EXPECT_EQ(field, s.field) << "from " << s.in;
        EXPECT_EQ(out, s.out) << "from " << s.in;
    }
    // Only delimiters left: from the first byte the passes run out, from a
    // later one the end of the string gives an empty field.
    EXPECT_EQ(call(",,,", ",", 0), std::make_pair(null, int16_t{0}));
    EXPECT_EQ(call(",,,", ",", 2), std::make_pair(Result(""), int16_t{0}));
}

TEST_F(ParseString, EmptyArgumentsEndTheWalkFromAnyPosition) {
    // An empty argument is checked before the position: 7 lies beyond "a,b", yet 0 is written back
    // and not 7.
    for (int16_t from : {0, 1, 7, -5}) {
        EXPECT_EQ(call("a,b", "", from), std::make_pair(null, int16_t{0})) << from;
        EXPECT_EQ(call("", ",", from), std::make_pair(null, int16_t{0})) << from;
    }
}

// The text is 40000 + 1 + 100 + 1 + 1 = 40103 bytes, so the second and third fields start at
// positions that are negative as int16_t. A signed comparison with the length or with 0 would end
// the walk early.
TEST_F(ParseString, LongStringsAreWalkedWithPositionsAsTheir16BitPattern) {
    const std::string first(40000, 'a'), second(100, 'b');
    const std::string text = first + "," + second + ",c";
    int16_t position = 1;
    std::vector<Result> fields;
    // The limit of ten calls keeps a position that fails to advance from looping forever.
    for (int calls = 0; calls < 10 && (calls == 0 || position != 0); ++calls) {
        auto [field, out] = call(text, ",", position);
        fields.push_back(field);
        position = out;
        if (calls == 0) {
            // The first comma is byte 40001, so the next field starts at 40002.
            EXPECT_EQ(out, pattern(40002));
        }
    }
    EXPECT_EQ(fields, (std::vector<Result>{first, second, "c"}));

    // 65535 bytes: -1 is read as position 65535, the last byte; a delimiter
    // as the last byte ends the walk.
    std::string full(65534, 'x');
    EXPECT_EQ(call(full + "z", ",", -1), std::make_pair(Result("z"), int16_t{0}));
    EXPECT_EQ(call(full + ",", ",", 1), std::make_pair(Result(full), int16_t{0}));
    // Under 32768 bytes a negative position is still beyond the end.
    EXPECT_EQ(call(std::string(32767, 'x'), ",", -1), std::make_pair(null, int16_t{-1}));
}

// ---- INCOUNT and INSTRB -----------------------------------------------------

class CharSearch : public GuardTest {};

TEST_F(CharSearch, EdgeCases) {
    struct Case {
        // Both routines have the same signature, so one table can drive them through a pointer.
        int16_t(TARNOCK_CALL *routine)(HostString, HostString);
        const char *name;
        std::string text, ch;
        int16_t expected;
    };
    // Just the first byte of the second argument is sought: "bz" counts b's. An empty one matches
    // nothing, not even a NUL byte in the text. INSTRB gives the position, counted from 1, of the
    // last match: in "C:\\A\\B.TXT" the backslashes are bytes 3 and 5, so 5.
    const std::vector<Case> cases = {
        {INCOUNT, "INCOUNT", "a,b,,c", ",", 3},
        {INCOUNT, "INCOUNT", "abc", "bz", 1},
        {INCOUNT, "INCOUNT", "Aa", "a", 1},
        {INCOUNT, "INCOUNT", "", "x", 0},
        {INCOUNT, "INCOUNT", "abc", "", 0},
        {INCOUNT, "INCOUNT", bytes("a\0b\0"), bytes("\0"), 2},
        {INCOUNT, "INCOUNT", bytes("a\0b\0"), "", 0},
        {INCOUNT, "INCOUNT",
         "\xe9\xe9"
         "e",
         "\xe9", 2},
        {INSTRB, "INSTRB", "C:\\A\\B.TXT", "\\", 5},
        {INSTRB, "INSTRB", "abcabc", "a", 4},
        {INSTRB, "INSTRB", "abc", "a", 1},
        {INSTRB, "INSTRB", "abc", "c", 3},
        {INSTRB, "INSTRB", "abc", "cz", 3},
        {INSTRB, "INSTRB", "abc", "x", 0},
        {INSTRB, "INSTRB", "", "x", 0},
        {INSTRB, "INSTRB", "abc", "", 0},
        {INSTRB, "INSTRB", bytes("a\0b"), "", 0},
        {INSTRB, "INSTRB", bytes("a\0b"), bytes("\0"), 2},
        {INSTRB, "INSTRB",
         "\xff"
         "a",
         "\xff", 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.routine(str(c.text), str(c.ch)), c.expected)
            << c.name << "(\"" << c.text << "\", \"" << c.ch << "\")";
}

TEST_F(CharSearch, LongStringsAreServedInFull) {
    // The count comes back as its 16-bit pattern: 40000 reads as -25536, and 65535 as -1.
    EXPECT_EQ(INCOUNT(str(std::string(40000, 'x')), str("x")), pattern(40000));
    EXPECT_EQ(INCOUNT(str(std::string(65535, 'x')), str("x")), pattern(65535));
    // The one match is byte 32769, past what a signed 16-bit index could reach.
    EXPECT_EQ(INCOUNT(str(std::string(32768, 'x') + "y"), str("y")), 1);
    // A match at byte 32768 is the first whose position turns negative, -32768.
    EXPECT_EQ(INSTRB(str(std::string(32767, 'a') + "x"), str("x")), pattern(32768));
    EXPECT_EQ(INSTRB(str(std::string(40000, 'a') + "x" + std::string(25534, 'a')), str("x")),
              pattern(40001));
    // The match farthest from the end: the backward search has to cross all 65535 bytes and still
    // include the first.
    EXPECT_EQ(INSTRB(str("x" + std::string(65534, 'a')), str("x")), 1);
    EXPECT_EQ(INSTRB(str(std::string(65535, 'a')), str("x")), 0);
}

// ---- FINDEXACT --------------------------------------------------------------

class FindExact : public GuardTest {
  protected:
    // count goes in as the number of elements to search and comes out as the offset of the match
    // from start, or -1. The parameters are copies, so a test can reuse its values.
    int16_t find(HostArray list, int16_t start, int16_t count, std::string_view sought) {
        const int16_t before = start;
        FINDEXACT(list, &start, &count, str(sought));
        EXPECT_EQ(start, before) << "start is never written";
        return count;
    }
};

TEST_F(FindExact, EdgeCases) {
    // Offsets are relative: from start 2, "green" at index 3 gives 1. An empty sought string finds
    // nothing, even though element 4 is empty.
    HostArray list = host.make_array(0, {"red", "green", "blue", "green", ""});
    const std::vector<std::tuple<int16_t, int16_t, std::string, int16_t>> cases = {
        {0, 5, "green", 1},   {2, 3, "green", 1}, {2, 1, "blue", 0}, {0, 1, "green", -1},
        {0, 5, "Green", -1},  {0, 5, "gree", -1}, {0, 5, "", -1},    {1, 0, "green", -1},
        {1, -1, "green", -1}, {0, 5, "red", 0},   {4, 1, "", -1},    {0, 5, "greens", -1},
    };
    for (const auto &[start, count, sought, expected] : cases)
        EXPECT_EQ(find(list, start, count, sought), expected)
            << start << ", " << count << ", \"" << sought << "\"";
}

TEST_F(FindExact, SecondCallSearchesTheRangeTheFirstWroteBack) {
    HostArray list = host.make_array(0, {"a", "b", "c", "b"});
    int16_t start = 0, count = 4;
    HostString sought = str("c");
    FINDEXACT(list, &start, &count, sought);
    ASSERT_EQ(count, 2);
    // count still holds the 2 found above and now serves as the length, so index 2, where "c"
    // stands, falls outside the range. A caller must set count anew before each search.
    FINDEXACT(list, &start, &count, sought); // indices 0 and 1 only
    EXPECT_EQ(count, -1);
}

TEST_F(FindExact, BytesAreCompared) {
    HostArray list = host.make_array(1, {bytes("a\0b"), bytes("a\0c"), "\xe9"});
    // Both candidates agree up to the NUL, so a comparison that stopped there would answer 0.
    EXPECT_EQ(find(list, 1, 3, bytes("a\0c")), 1);
    // Lengths must match too: the sought string is a prefix of two elements and equal to none.
    EXPECT_EQ(find(list, 1, 3, bytes("a\0")), -1);
    EXPECT_EQ(find(list, 1, 3, "\xe9"), 2);
    // The two bytes differ by 0x20, as ASCII capitals and small letters do, yet no case is folded.
    EXPECT_EQ(find(list, 1, 3, "\xc9"), -1);
}

TEST_F(FindExact, NegativeIndicesAreSearchedAsGiven) {
    // Elements -5 .. 4; the range reaches index -1 and beyond 0.
    HostArray list =
        host.make_array(-5, {"m5", "m4", "m3", "m2", "m1", "z0", "p1", "p2", "p3", "p4"});
    // "m1" is at index -1, and -1 - (-5) = 4. The answer is an offset, so it stays positive where
    // the index is not.
    EXPECT_EQ(find(list, -5, 10, "m1"), 4);
    EXPECT_EQ(find(list, -5, 10, "p2"), 7);
    EXPECT_EQ(find(list, -3, 2, "m2"), 1);
    // Two elements from -3 are indices -3 and -2; "m1" at -1 lies just outside.
    EXPECT_EQ(find(list, -3, 2, "m1"), -1);
}

TEST_F(FindExact, RangeStopsAtIndex32767) {
    // A range running past 32767 asks for no index the array lacks (the
    // fixture fails the test on a host error such as an index out of range).
    HostArray list = host.make_array(32760, {"0", "1", "2", "3", "4", "5", "6", "7"});
    // 32760 + 100 would overflow a 16-bit index. The range is cut at 32767, whose element "7" has
    // offset 7.
    EXPECT_EQ(find(list, 32760, 100, "7"), 7);
    // A search without a match walks the range to its end, so this would run into the host error
    // if the cut were missing.
    EXPECT_EQ(find(list, 32760, 32767, "missing"), -1);
}

TEST_F(FindExact, LongSoughtStrings) {
    std::string long_a(40000, 'a'), long_b = long_a;
    // The two long strings now differ in their last byte alone, so a match requires comparing all
    // 40000 bytes.
    long_b.back() = 'b';
    HostArray list = host.make_array(0, {long_b, long_a, std::string(65535, 'a')});
    EXPECT_EQ(find(list, 0, 3, long_a), 1);
    // Here the shorter long_a is a prefix of the sought string and must not match.
    EXPECT_EQ(find(list, 0, 3, std::string(65535, 'a')), 2);
}

// ---- EXPANDTABS -------------------------------------------------------------

class ExpandTabs : public GuardTest {
  protected:
    HostString expand(HostString line, int16_t width) {
        const int16_t before = width;
        HostString r = EXPANDTABS(line, &width);
        EXPECT_EQ(width, before) << "width is never written";
        return r;
    }
};

TEST_F(ExpandTabs, EdgeCases) {
    // Each tab becomes exactly width spaces; there are no tab stops. "a\tb" and "ab\tc" both get
    // four at width 4, where stops would give three and two. Width 0 deletes the tabs, and what is
    // left may be an empty string, which is still a new one.
    const std::vector<std::tuple<std::string, int16_t, std::string>> cases = {
        {"a\tb", 4, "a    b"},
        {"ab\tc", 4, "ab    c"},
        {"\t\tx", 2, "    x"},
        {"a\tb", 1, "a b"},
        {"a\tb", 0, "ab"},
        {"\t\t", 0, ""},
        {bytes("\0\t\xff"), 3, bytes("\0   \xff")},
        {"\t", 300, std::string(300, ' ')},
    };
    for (const auto &[line, width, expected] : cases) {
        HostString in = str(line);
        HostString r = expand(in, width);
        EXPECT_NE(r, in) << line;
        EXPECT_TRUE(host.is_temporary(r)) << line;
        EXPECT_EQ(result(r), expected) << '"' << line << "\" width " << width;
    }
}

TEST_F(ExpandTabs, LinesThatStandAsTheyAre) {
    // An empty line gives the null handle, not the line's own handle.
    EXPECT_EQ(expand(str(""), 4), 0u);
    // With no tab to replace, the width does not matter, and even a negative one hands back the
    // same handle.
    for (int16_t width : {0, 4, -1}) {
        HostString plain = str("abc");
        EXPECT_EQ(expand(plain, width), plain);
    }
    // A negative width, and a result over 65535 bytes, hand the line back.
    for (int16_t width : {-1, -4, -32768}) {
        HostString tabbed = str("a\tb");
        EXPECT_EQ(expand(tabbed, width), tabbed) << width;
    }
    HostString wide = str("\t\t\t");
    // Three tabs of 32767 spaces would need 98301 bytes, more than a string can hold.
    EXPECT_EQ(expand(wide, 32767), wide);
    // 1 + 32768 bytes, one tab of 32767 spaces: exactly 65535 bytes.
    HostString just = str("\t" + std::string(32768, 'x'));
    EXPECT_EQ(result(expand(just, 32767)), std::string(32767, ' ') + std::string(32768, 'x'));
    HostString over = str("\t" + std::string(32769, 'x'));
    // One byte more than the case above: 32767 + 32769 = 65536.
    EXPECT_EQ(expand(over, 32767), over);
}

TEST_F(ExpandTabs, LongLinesAreExpanded) {
    std::string line = std::string(40000, 'a') + "\t" + std::string(100, 'b') + "\t";
    HostString r = expand(str(line), 2);
    EXPECT_EQ(result(r), std::string(40000, 'a') + "  " + std::string(100, 'b') + "  ");
    std::string tabs(40000, '\t');
    // 40000 tabs of width 0 shrink to an existing empty string, not to null.
    EXPECT_EQ(result(expand(str(tabs), 0)), "");
    EXPECT_EQ(result(expand(str(tabs), 1)), std::string(40000, ' '));
}

// ---- ADD_SLASH and NO_SLASH -------------------------------------------------

class Slash : public GuardTest {};

TEST_F(Slash, EdgeCases) {
    using Routine = HostString(TARNOCK_CALL *)(HostString);
    // Only a backslash counts as a slash: "C:\\DOS/" gains one, and "C:/DOS/" loses nothing.
    // NO_SLASH removes a single backslash, and only from paths longer than three bytes, so the
    // root "C:\\" stays whole; "ab\\" stays for the same reason, while "abc\\" becomes "abc".
    const std::vector<std::tuple<Routine, const char *, std::string, Result>> cases = {
        {ADD_SLASH, "ADD_SLASH", "C:", "C:\\"},
        {ADD_SLASH, "ADD_SLASH", "C:\\DOS", "C:\\DOS\\"},
        {ADD_SLASH, "ADD_SLASH", "C:\\", "C:\\"},
        {ADD_SLASH, "ADD_SLASH", "\\", "\\"},
        {ADD_SLASH, "ADD_SLASH", "C:\\DOS/", "C:\\DOS/\\"},
        {ADD_SLASH, "ADD_SLASH", bytes("a\0"), bytes("a\0\\")},
        {ADD_SLASH, "ADD_SLASH", "", null},
        {NO_SLASH, "NO_SLASH", "C:\\DOS\\", "C:\\DOS"},
        {NO_SLASH, "NO_SLASH", "C:\\", "C:\\"},
        {NO_SLASH, "NO_SLASH", "ab\\", "ab\\"},
        {NO_SLASH, "NO_SLASH", "abc\\", "abc"},
        {NO_SLASH, "NO_SLASH", "\\", "\\"},
        {NO_SLASH, "NO_SLASH", "C:\\DOS\\\\", "C:\\DOS\\"},
        {NO_SLASH, "NO_SLASH", "C:\\DOS", "C:\\DOS"},
        {NO_SLASH, "NO_SLASH", "C:/DOS/", "C:/DOS/"},
        {NO_SLASH, "NO_SLASH", "", null},
    };
    for (const auto &[routine, name, path, expected] : cases) {
        HostString in = str(path);
        HostString r = routine(in);
        EXPECT_EQ(result(r), expected) << name << "(\"" << path << "\")";
        if (expected) {
            // A new string is made even if the bytes are unchanged, as with "C:\\DOS" through
            // NO_SLASH. EXPANDTABS differs here: it hands its argument back.
            EXPECT_TRUE(r != in && host.is_temporary(r)) << name << " makes a new string";
        }
    }
}

TEST_F(Slash, LongPaths) {
    const std::string p40k(40000, 'd');
    EXPECT_EQ(result(ADD_SLASH(str(p40k))), p40k + "\\");
    EXPECT_EQ(result(NO_SLASH(str(p40k + "\\"))), p40k);
    const std::string p65534(65534, 'd');
    // 65534 bytes is the longest path that can still gain a backslash; the result is exactly 65535
    // bytes.
    EXPECT_EQ(result(ADD_SLASH(str(p65534))), p65534 + "\\");
    // 65535 bytes leave no room for a backslash: a new copy, unchanged.
    HostString full = str(p65534 + "d");
    HostString r = ADD_SLASH(full);
    EXPECT_NE(r, full);
    EXPECT_EQ(result(r), p65534 + "d");
    // At full length with the backslash already there, nothing has to be added and the lack of
    // room does not matter.
    EXPECT_EQ(result(ADD_SLASH(str(p65534 + "\\"))), p65534 + "\\");
    EXPECT_EQ(result(NO_SLASH(str(p65534 + "\\"))), p65534);
}

// ---- The C++ API, without a host --------------------------------------------

namespace util = tarnock::util;

// The functions below take byte views and buffers from the caller, so no host is bound and results
// are lengths, flags and filled arrays.
TEST(UtilApi, WorksOnPlainByteViews) {
    util::FieldStep step = util::next_field("key=value", "=", 1);
    EXPECT_TRUE(step.found);
    EXPECT_EQ(step.field, "key");
    EXPECT_EQ(step.position, 5);
    // Position 9 is the last byte, so the field is "e" and 0 marks the end of the walk.
    step = util::next_field("key=value", "=", 9);
    EXPECT_EQ(step.field, "e");
    EXPECT_EQ(step.position, 0);
    EXPECT_FALSE(util::next_field("abc", "=", 7).found);
    // As with PARSESTRING, a position beyond the end comes back unchanged.
    EXPECT_EQ(util::next_field("abc", "=", 7).position, 7);

    EXPECT_EQ(util::expanded_length("a\tb", 4), 6);
    // No tab means nothing to expand, which nullopt tells apart from a length that merely equals
    // the input's.
    EXPECT_EQ(util::expanded_length("ab", 4), std::nullopt);
    // Sized to the length just computed, 1 + 4 + 1 = 6; expand_tabs writes into the caller's
    // buffer and does not allocate one.
    std::array<uint8_t, 6> out{};
    EXPECT_TRUE(util::expand_tabs("a\tb", 4, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "a    b");
    std::array<uint8_t, 5> short_out{};
    // Five bytes cannot take the six needed, so the function reports false.
    EXPECT_FALSE(util::expand_tabs("a\tb", 4, short_out)); // stops before the end of `out`

    std::array<uint8_t, 3> slash{};
    EXPECT_EQ(util::add_slash_length("C:"), 3);
    EXPECT_TRUE(util::add_slash("C:", slash));
    EXPECT_EQ(std::string(slash.begin(), slash.end()), "C:\\");
    // Three bytes are enough because nothing is added to a path that already ends in a backslash.
    EXPECT_TRUE(util::add_slash("C:\\", slash));     // already ends in a backslash
    EXPECT_FALSE(util::add_slash("C:\\DOS", slash)); // needs 7 bytes
    EXPECT_EQ(util::no_slash_length("abc\\"), 3);

    // last is inclusive and cut at 32767; uncut it would be 32760 + 100 - 1 = 32859.
    EXPECT_EQ(util::search_range(32760, 100).last, 32767);
    EXPECT_EQ(util::search_range(-5, 10).first, -5);
    // -5 + 10 - 1 = 4, with no special treatment of the step across zero.
    EXPECT_EQ(util::search_range(-5, 10).last, 4);
    // A range of no elements is reported by empty(), so a caller should ask that before using
    // first and last.
    EXPECT_TRUE(util::search_range(3, 0).empty());
}

} // namespace

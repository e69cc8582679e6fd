// Lines of 32768 to 65535 bytes are served in full; a position above 32767
// goes back to the caller as its 16-bit pattern and goes on from there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixture.hpp"
#include "tarnock.h"

namespace {

using tarnock::test::GuardTest;
using Result = std::optional<std::string>;

int16_t pattern(unsigned value) { return static_cast<int16_t>(static_cast<uint16_t>(value)); }

class LongLines : public GuardTest {};

TEST_F(LongLines, NoCommentScansToTheFarEnd) {
    const std::string xs(39990, 'x');
    EXPECT_EQ(result(NOCOMMENT(str(xs + "   ' far"))), xs);
    EXPECT_EQ(result(NOCOMMENT(str(xs + " rem far"))), xs);
    EXPECT_EQ(result(NOCOMMENT(str("'" + xs))), std::nullopt);
    EXPECT_EQ(result(NOCOMMENT(str("rem " + xs))), "");
    EXPECT_EQ(result(NOCOMMENT(str("\"" + xs + " ' in a literal"))), "\"" + xs + " ' in a literal");
    const std::string longest = std::string(65533, 'a') + " '";
    EXPECT_EQ(result(NOCOMMENT(str(longest))), std::string(65533, 'a'));
}

TEST_F(LongLines, InQuotesReadsPositionsAbove32767) {
    HostString h = str("\"" + std::string(40000, 'a')); // 40001 bytes
    for (auto [at, want] : std::vector<std::pair<unsigned, int16_t>>{
             {40001, -1}, {32768, -1}, {65535, 0}, {40002, 0}, {1, 0}}) {
        int16_t p = pattern(at);
        EXPECT_EQ(INQUOTES(&p, h), want) << at;
    }
}

TEST_F(LongLines, StatementsAreCountedAndStoredInFull) {
    const std::string a(20000, 'a'), b(20000, 'b');
    const std::string line = "  : " + a + ":" + b + "  ' c";
    EXPECT_EQ(NSTATEMENTS(str(line)), 2);
    HostArray arr = host.make_array(0, {"", "", ""});
    EXPECT_EQ(GETSTATEMENTS(str(line), arr), 2);
    EXPECT_EQ(host.element(arr, 1), a);
    EXPECT_EQ(host.element(arr, 2), b);

    // A comment at the far end, right after a colon.
    const std::string tail = std::string(40000, 'c') + ": 'x";
    EXPECT_EQ(NSTATEMENTS(str(tail)), 1);
    EXPECT_EQ(GETSTATEMENTS(str(tail), arr), 1);
    EXPECT_EQ(host.element(arr, 1), std::string(40000, 'c'));

    std::string blank(40000, ' ');
    for (size_t i = 0; i < blank.size(); i += 7)
        blank[i] = ':';
    EXPECT_EQ(NSTATEMENTS(str(blank)), 0);
    EXPECT_EQ(GETSTATEMENTS(str(blank), arr), 0);
}

// A host of plain strings, for arrays too large to give each element guard
// pages of its own.
class LongLinesPlain : public tarnock::test::HostTest<tarnock::MemoryHost> {};

// 32768 statements in the longest line: element numbers are one signed 16-bit
// index, so the split stops after element 32767, as at a refused element,
// and the elements at negative numbers stay as they were.
TEST_F(LongLinesPlain, StatementsStopAtElement32767) {
    std::string line = "x";
    while (line.size() < 65535)
        line += ":x";
    ASSERT_EQ(line.size(), 65535u);
    HostArray arr = host.make_array(-32768, std::vector<std::string>(65536, "keep"));
    EXPECT_EQ(GETSTATEMENTS(str(line), arr), 32767);
    EXPECT_EQ(host.element(arr, -32768), "keep");
    EXPECT_EQ(host.element(arr, -1), "keep");
    EXPECT_EQ(host.element(arr, 0), "keep");
    EXPECT_EQ(host.element(arr, 1), "x");
    EXPECT_EQ(host.element(arr, 32767), "x");
}

TEST_F(LongLines, NextIdWalkCrosses32768) {
    HostString h = str(std::string(32766, 'a') + " bb cc");
    int16_t p = 1;
    EXPECT_EQ(result(NEXTID(&p, h)), std::string(32766, 'a'));
    EXPECT_EQ(p, pattern(32768));
    EXPECT_EQ(result(NEXTID(&p, h)), "bb");
    EXPECT_EQ(p, pattern(32771));
    EXPECT_EQ(result(NEXTID(&p, h)), "cc");
    EXPECT_EQ(p, 0);

    // A comment at the far end ends the walk there.
    HostString c = str(std::string(40000, 'x') + " 'c");
    p = 1;
    EXPECT_EQ(result(NEXTID(&p, c)), std::string(40000, 'x'));
    EXPECT_EQ(p, pattern(40002));
    EXPECT_EQ(result(NEXTID(&p, c)), std::nullopt);
    EXPECT_EQ(p, 0);

    // An unclosed literal runs to the last byte that is not a trailing space.
    const std::string literal = "\"" + std::string(50000, 'q');
    p = 1;
    EXPECT_EQ(result(NEXTID(&p, str(literal + "   "))), literal);
    EXPECT_EQ(p, 0);
}

TEST_F(LongLines, HasTokenSearchesInFull) {
    const std::string xs(40000, 'x');
    EXPECT_EQ(HASTOKEN(str(xs + " Print y"), str("print")), -1);
    EXPECT_EQ(HASTOKEN(str(xs + "Print y"), str("print")), 0);
    EXPECT_EQ(HASTOKEN(str("print" + xs), str("print")), -1);
    EXPECT_EQ(HASTOKEN(str(" " + xs), str(xs)), -1);
}

} // namespace

// The host services each BASIC line export calls, in order, on every path.
#include <gtest/gtest.h>

#include <vector>

#include "support/fixture.hpp"
#include "tarnock.h"

namespace {

using tarnock::RecordingHost;
using tarnock::test::RecordingTest;
using Call = RecordingHost::Call;
using Calls = std::vector<Call>;

// These are the service numbers in the first field of a Call. The second field is the handle it
// was called with or, for CREATE, the one it returned; ELEMENT entries add the element number.
constexpr uint16_t LEN = TARNOCK_STR_LENGTH, VIEW = TARNOCK_STR_VIEW, VIEWZ = TARNOCK_STR_VIEW_Z,
                   CREATE = TARNOCK_STR_CREATE_TEMP, ELEMENT = TARNOCK_ARRAY_ELEMENT,
                   ASSIGN = TARNOCK_STR_ASSIGN;

using BasicOrder = RecordingTest;

// take_calls empties the log as it returns it, so each check sees only the calls made since the
// one before. Making the strings with str leaves no entries.
TEST_F(BasicOrder, NoComment) {
    HostString empty = str(""), note = str("' x"), rem = str("REM"), code = str("x ' y"),
               plain = str("x");
    // A length of zero settles the answer, so the text is never viewed.
    NOCOMMENT(empty);
    EXPECT_EQ(take_calls(), (Calls{{LEN, empty}}));
    // Nothing is left before the comment, so the answer is handle 0 and no temporary string is
    // created.
    for (HostString h : {note, rem}) {
        EXPECT_EQ(NOCOMMENT(h), 0u);
        EXPECT_EQ(take_calls(), (Calls{{LEN, h}, {VIEW, h}}));
    }
    // The result is a newly created string even for plain, where there is no comment to cut.
    for (HostString h : {code, plain}) {
        HostString r = NOCOMMENT(h);
        EXPECT_EQ(take_calls(), (Calls{{LEN, h}, {VIEW, h}, {CREATE, r}}));
    }
}

// The line is viewed without asking for its length first, even when it is empty or the position
// lies outside it.
TEST_F(BasicOrder, InQuotesViewsTheLineOnce) {
    HostString empty = str(""), line = str("a\"b");
    for (HostString h : {empty, line})
        for (int16_t p : {0, 2, 3, 9, -1}) {
            INQUOTES(&p, h);
            EXPECT_EQ(take_calls(), (Calls{{VIEW, h}}));
        }
}

TEST_F(BasicOrder, NStatements) {
    HostString empty = str(""), colons = str(" : "), line = str("a: b");
    NSTATEMENTS(empty);
    EXPECT_EQ(take_calls(), (Calls{{LEN, empty}}));
    // The colons line has a length of 3, so it takes a view to find that it holds no statements.
    for (HostString h : {colons, line}) {
        NSTATEMENTS(h);
        EXPECT_EQ(take_calls(), (Calls{{LEN, h}, {VIEWZ, h}}));
    }
}

TEST_F(BasicOrder, GetStatementsStoresEachAsItIsFound) {
    HostArray a = host.make_array(0, {"", "", "", ""});
    HostString empty = str(""), comment = str("'z"), line = str("ab: :cd 'x");
    GETSTATEMENTS(empty, a);
    EXPECT_EQ(take_calls(), (Calls{{LEN, empty}}));
    // A line with only a comment yields no statement, so no array element is looked up.
    GETSTATEMENTS(comment, a);
    EXPECT_EQ(take_calls(), (Calls{{LEN, comment}, {VIEWZ, comment}}));

    // The blank statement between the colons takes no element number, so cd goes to element 2, not
    // 3. Each element is looked up and assigned before the next one is asked for.
    EXPECT_EQ(GETSTATEMENTS(line, a), 2);
    Calls c = take_calls();
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0], (Call{LEN, line}));
    EXPECT_EQ(c[1], (Call{VIEWZ, line}));
    EXPECT_EQ(c[2], (Call{ELEMENT, a, 1}));
    EXPECT_EQ(c[3].service, ASSIGN);
    EXPECT_EQ(c[4], (Call{ELEMENT, a, 2}));
    EXPECT_EQ(c[5].service, ASSIGN);
    EXPECT_NE(c[3].handle, 0u);
    // The two assignments must work on different strings, or the second would overwrite the first.
    EXPECT_NE(c[3].handle, c[5].handle);
    EXPECT_EQ(host.element(a, 1), "ab");
    EXPECT_EQ(host.element(a, 2), "cd");
}

TEST_F(BasicOrder, GetStatementsStopsAtARefusedElement) {
    // The array ends at element 1, so b2 has nowhere to go. The lookup of element 2 fails, no
    // assignment follows it, c3 is not tried, and the count stays at the one statement stored.
    HostArray a = host.make_array(0, {"", ""});
    HostString line = str("a1:b2:c3");
    EXPECT_EQ(GETSTATEMENTS(line, a), 1);
    Calls c = take_calls();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[2], (Call{ELEMENT, a, 1}));
    EXPECT_EQ(c[3].service, ASSIGN);
    EXPECT_EQ(c[4], (Call{ELEMENT, a, 2}));
    EXPECT_EQ(host.take_errors(), std::vector<std::string>{"Subscript out of range"});
}

TEST_F(BasicOrder, NextId) {
    HostString empty = str(""), line = str("ab"), comment = str("'x"), spaces = str("   ");
    int16_t p = 1;
    NEXTID(&p, empty);
    EXPECT_EQ(take_calls(), (Calls{{LEN, empty}}));
    // Both positions lie past the two bytes of the line, as -1 read as an unsigned 16-bit value is
    // 65535. The length alone is enough to end the walk.
    for (int16_t beyond : {3, -1}) {
        p = beyond;
        NEXTID(&p, line);
        EXPECT_EQ(take_calls(), (Calls{{LEN, line}}));
    }
    // NEXTID writes the next position back through p, so p has to be set again before each call.
    p = 1;
    HostString r = NEXTID(&p, line);
    EXPECT_EQ(take_calls(), (Calls{{LEN, line}, {VIEWZ, line}, {CREATE, r}}));
    // Finding no word takes a view of the text, but no result string is created.
    for (HostString h : {comment, spaces}) {
        p = 1;
        NEXTID(&p, h);
        EXPECT_EQ(take_calls(), (Calls{{LEN, h}, {VIEWZ, h}}));
    }
}

TEST_F(BasicOrder, RCaseCallsNoService) {
    RCASE(97);
    EXPECT_TRUE(take_calls().empty());
}

// An empty token ends the search before the text is touched. An empty text is still viewed, since
// no length call comes before the view.
TEST_F(BasicOrder, HasTokenViewsTheTokenFirst) {
    HostString empty = str(""), text = str("x print"), token = str("print");
    HASTOKEN(text, empty);
    EXPECT_EQ(take_calls(), (Calls{{VIEWZ, empty}}));
    for (HostString t : {text, empty}) {
        HASTOKEN(t, token);
        EXPECT_EQ(take_calls(), (Calls{{VIEWZ, token}, {VIEWZ, t}}));
    }
}

} // namespace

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

constexpr uint16_t LEN = TARNOCK_STR_LENGTH, VIEW = TARNOCK_STR_VIEW, VIEWZ = TARNOCK_STR_VIEW_Z,
                   CREATE = TARNOCK_STR_CREATE_TEMP, ELEMENT = TARNOCK_ARRAY_ELEMENT,
                   ASSIGN = TARNOCK_STR_ASSIGN;

class BasicOrder : public RecordingTest {
  protected:
    // Strings made by the test are not part of what the export calls.
    HostString s(std::string_view bytes) {
        HostString h = str(bytes);
        host.clear_calls();
        return h;
    }
    Calls take() {
        Calls c = host.calls();
        host.clear_calls();
        return c;
    }
};

TEST_F(BasicOrder, NoComment) {
    HostString empty = s(""), note = s("' x"), rem = s("REM"), code = s("x ' y"), plain = s("x");
    NOCOMMENT(empty);
    EXPECT_EQ(take(), (Calls{{LEN, empty}}));
    for (HostString h : {note, rem}) {
        EXPECT_EQ(NOCOMMENT(h), 0u);
        EXPECT_EQ(take(), (Calls{{LEN, h}, {VIEW, h}}));
    }
    for (HostString h : {code, plain}) {
        HostString r = NOCOMMENT(h);
        EXPECT_EQ(take(), (Calls{{LEN, h}, {VIEW, h}, {CREATE, r}}));
    }
}

TEST_F(BasicOrder, InQuotesViewsTheLineOnce) {
    HostString empty = s(""), line = s("a\"b");
    for (HostString h : {empty, line})
        for (int16_t p : {0, 2, 3, 9, -1}) {
            INQUOTES(&p, h);
            EXPECT_EQ(take(), (Calls{{VIEW, h}}));
        }
}

TEST_F(BasicOrder, NStatements) {
    HostString empty = s(""), colons = s(" : "), line = s("a: b");
    NSTATEMENTS(empty);
    EXPECT_EQ(take(), (Calls{{LEN, empty}}));
    for (HostString h : {colons, line}) {
        NSTATEMENTS(h);
        EXPECT_EQ(take(), (Calls{{LEN, h}, {VIEWZ, h}}));
    }
}

TEST_F(BasicOrder, GetStatementsStoresEachAsItIsFound) {
    HostArray a = host.make_array(0, {"", "", "", ""});
    HostString empty = s(""), comment = s("'z"), line = s("ab: :cd 'x");
    GETSTATEMENTS(empty, a);
    EXPECT_EQ(take(), (Calls{{LEN, empty}}));
    GETSTATEMENTS(comment, a);
    EXPECT_EQ(take(), (Calls{{LEN, comment}, {VIEWZ, comment}}));

    EXPECT_EQ(GETSTATEMENTS(line, a), 2);
    Calls c = take();
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(c[0], (Call{LEN, line}));
    EXPECT_EQ(c[1], (Call{VIEWZ, line}));
    EXPECT_EQ(c[2], (Call{ELEMENT, a, 1}));
    EXPECT_EQ(c[3].service, ASSIGN);
    EXPECT_EQ(c[4], (Call{ELEMENT, a, 2}));
    EXPECT_EQ(c[5].service, ASSIGN);
    EXPECT_NE(c[3].handle, 0u);
    EXPECT_NE(c[3].handle, c[5].handle);
    EXPECT_EQ(host.element(a, 1), "ab");
    EXPECT_EQ(host.element(a, 2), "cd");
}

TEST_F(BasicOrder, GetStatementsStopsAtARefusedElement) {
    HostArray a = host.make_array(0, {"", ""});
    HostString line = s("a1:b2:c3");
    EXPECT_EQ(GETSTATEMENTS(line, a), 1);
    Calls c = take();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[2], (Call{ELEMENT, a, 1}));
    EXPECT_EQ(c[3].service, ASSIGN);
    EXPECT_EQ(c[4], (Call{ELEMENT, a, 2}));
    EXPECT_EQ(host.take_errors(), std::vector<std::string>{"Subscript out of range"});
}

TEST_F(BasicOrder, NextId) {
    HostString empty = s(""), line = s("ab"), comment = s("'x"), spaces = s("   ");
    int16_t p = 1;
    NEXTID(&p, empty);
    EXPECT_EQ(take(), (Calls{{LEN, empty}}));
    for (int16_t beyond : {3, -1}) {
        p = beyond;
        NEXTID(&p, line);
        EXPECT_EQ(take(), (Calls{{LEN, line}}));
    }
    p = 1;
    HostString r = NEXTID(&p, line);
    EXPECT_EQ(take(), (Calls{{LEN, line}, {VIEWZ, line}, {CREATE, r}}));
    for (HostString h : {comment, spaces}) {
        p = 1;
        NEXTID(&p, h);
        EXPECT_EQ(take(), (Calls{{LEN, h}, {VIEWZ, h}}));
    }
}

TEST_F(BasicOrder, RCaseCallsNoService) {
    RCASE(97);
    EXPECT_TRUE(take().empty());
}

TEST_F(BasicOrder, HasTokenViewsTheTokenFirst) {
    HostString empty = s(""), text = s("x print"), token = s("print");
    HASTOKEN(text, empty);
    EXPECT_EQ(take(), (Calls{{VIEWZ, empty}}));
    for (HostString t : {text, empty}) {
        HASTOKEN(t, token);
        EXPECT_EQ(take(), (Calls{{VIEWZ, token}, {VIEWZ, t}}));
    }
}

} // namespace

// With no host bound, every export answers its neutral result and calls no
// service; the walks end (their position variable becomes 0).
#include <gtest/gtest.h>

#include "hosts/test_hosts.hpp"
#include "tarnock.h"
#include "tarnock/memory_host.hpp"

namespace {

TEST(NoHost, EveryExportAnswersItsNeutralResultAndCallsNothing) {
    tarnock::RecordingHost host;
    HostString s = host.make("x = 1 ' a:b, \"c\"\t\\");
    HostString c = host.make(":");
    HostArray a = host.make_array(0, {"x = 1 ' a:b, \"c\"\t\\", "old"});
    host.bind();
    tarnock::MemoryHost::unbind();

    EXPECT_EQ(NOCOMMENT(s), 0u);
    int16_t position = 3;
    EXPECT_EQ(INQUOTES(&position, s), 0);
    EXPECT_EQ(position, 3);
    EXPECT_EQ(NSTATEMENTS(s), 0);
    EXPECT_EQ(GETSTATEMENTS(s, a), 0);
    EXPECT_EQ(NEXTID(&position, s), 0u);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(HASTOKEN(s, c), 0);
    position = 2;
    EXPECT_EQ(PARSESTRING(&position, s, c), 0u);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(INCOUNT(s, c), 0);
    EXPECT_EQ(INSTRB(s, c), 0);
    int16_t start = 0, count = 2;
    FINDEXACT(a, &start, &count, s);
    EXPECT_EQ(count, -1);
    EXPECT_EQ(start, 0);
    int16_t width = 4;
    EXPECT_EQ(EXPANDTABS(s, &width), 0u);
    EXPECT_EQ(ADD_SLASH(s), 0u);
    EXPECT_EQ(NO_SLASH(s), 0u);
    EXPECT_EQ(DISKROOM(host.make("C:\\")), 0);
    // The routines that need no host work as ever.
    EXPECT_EQ(RCASE(97), 65);
    EXPECT_EQ(WEP(0), 1);

    EXPECT_TRUE(host.calls().empty());
    EXPECT_EQ(host.element(a, 1), "old");
}

} // namespace

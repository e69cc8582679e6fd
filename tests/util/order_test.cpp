// The host services each utility export calls, in order, on every path.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "support/fixture.hpp"
#include "tarnock.h"

namespace {

using tarnock::RecordingHost;
using tarnock::test::RecordingTest;
using Call = RecordingHost::Call;

// Short names for the service numbers, so that an expected call list reads as one line per path.
constexpr uint16_t LEN = TARNOCK_STR_LENGTH, VIEW = TARNOCK_STR_VIEW, VIEWZ = TARNOCK_STR_VIEW_Z,
                   CREATE = TARNOCK_STR_CREATE_TEMP, ELEMENT = TARNOCK_ARRAY_ELEMENT;

using Order = RecordingTest;

// take_calls() empties the record, so each expected list below covers just the calls since the
// previous check.
TEST_F(Order, ParseString) {
    HostString text = str("a,b"), delims = str(","), empty = str("");
    int16_t position = 1;
    HostString r = PARSESTRING(&position, text, delims);
    // Both lengths come first, then both views, then the field. Naming r in the last entry ties
    // the created string to the handle returned.
    EXPECT_EQ(take_calls(),
              (std::vector<Call>{
                  {LEN, text}, {LEN, delims}, {VIEWZ, text}, {VIEWZ, delims}, {CREATE, r}}));

    position = 1;
    PARSESTRING(&position, empty, delims);
    // An empty text settles the answer, so not even the length of the delimiters is asked for.
    EXPECT_EQ(take_calls(), (std::vector<Call>{{LEN, empty}}));
    position = 1;
    PARSESTRING(&position, text, empty);
    EXPECT_EQ(take_calls(), (std::vector<Call>{{LEN, text}, {LEN, empty}}));
    position = 9; // beyond the end: no view
    PARSESTRING(&position, text, delims);
    EXPECT_EQ(take_calls(), (std::vector<Call>{{LEN, text}, {LEN, delims}}));
    HostString only = str(",,");
    position = 1; // the passes run out: no string made
    EXPECT_EQ(PARSESTRING(&position, only, delims), 0u);
    EXPECT_EQ(take_calls(),
              (std::vector<Call>{{LEN, only}, {LEN, delims}, {VIEWZ, only}, {VIEWZ, delims}}));
}

TEST_F(Order, CountAndReverseSearch) {
    HostString text = str("abc"), ch = str("b"), empty = str("");
    // Neither routine has a shortcut for an empty argument: all four pairs give the same calls.
    // INSTRB asks for no length at all.
    for (HostString t : {text, empty})
        for (HostString c : {ch, empty}) {
            INCOUNT(t, c);
            EXPECT_EQ(take_calls(), (std::vector<Call>{{LEN, t}, {VIEW, t}, {VIEW, c}}));
            INSTRB(t, c);
            EXPECT_EQ(take_calls(), (std::vector<Call>{{VIEW, t}, {VIEW, c}}));
        }
}

TEST_F(Order, FindExactFetchesOneElementAtATime) {
    // The elements have indices 3, 4 and 5. The search stops at "y", index 4, so element 5 must
    // not be fetched, and count becomes 4 - 3 = 1.
    HostArray list = host.make_array(3, {"x", "y", "z"});
    HostString sought = str("y"), empty = str("");
    int16_t start = 3, count = 3;
    FINDEXACT(list, &start, &count, sought);
    EXPECT_EQ(count, 1);
    // Element handles are those make_array gave: the test made "x" .. "z" first.
    auto c = take_calls();
    ASSERT_EQ(c.size(), 5u);
    EXPECT_EQ(c[0], (Call{VIEW, sought}));
    EXPECT_EQ(c[1], (Call{ELEMENT, list, 3}));
    // The test does not hold the element handles, so it checks the service here and, further down,
    // that the two views were of different strings.
    EXPECT_EQ(c[2].service, VIEW);
    EXPECT_EQ(c[3], (Call{ELEMENT, list, 4}));
    EXPECT_EQ(c[4].service, VIEW);
    EXPECT_NE(c[2].handle, c[4].handle);

    // The previous search wrote its answer over count, so it must be set again before each call.
    count = 3;
    FINDEXACT(list, &start, &count, empty);
    EXPECT_EQ(take_calls(), (std::vector<Call>{{VIEW, empty}}));
    for (int16_t none : {0, -2}) {
        count = none;
        FINDEXACT(list, &start, &count, sought);
        EXPECT_EQ(take_calls(), (std::vector<Call>{{VIEW, sought}}));
    }
}

// The index the element service receives: by its address.
std::vector<const int16_t *> g_index_addresses;

// Notes the address passed for the index, then hands the call on to the memory host, so the search
// runs with real elements.
uintptr_t watching_entry(void *h, uint16_t service, uintptr_t a1, uintptr_t a2, uintptr_t a3) {
    if (service == TARNOCK_ARRAY_ELEMENT)
        g_index_addresses.push_back(reinterpret_cast<int16_t *>(a3));
    return tarnock::MemoryHost::entry(h, service, a1, a2, a3);
}

TEST_F(Order, FindExactHandsTheHostItsOwnRunningIndex) {
    HostArray list = host.make_array(0, {"a", "b", "c"});
    HostString sought = str("c");
    // Replaces the fixture's binding. The array and the string are made before this, through the
    // host object itself.
    tarnock_bind_host(&watching_entry, &host);
    int16_t start = 0, count = 3;
    FINDEXACT(list, &start, &count, sought);
    // Back to the host's own binding, which the fixture set up.
    host.bind();
    EXPECT_EQ(count, 2);
    ASSERT_EQ(g_index_addresses.size(), 3u);
    // One distinct address over three fetches: the routine advances a single variable of its own
    // and shows the host neither start nor count.
    EXPECT_EQ(std::set<const int16_t *>(g_index_addresses.begin(), g_index_addresses.end()).size(),
              1u);
    EXPECT_NE(g_index_addresses[0], &start);
    EXPECT_NE(g_index_addresses[0], &count);
}

TEST_F(Order, ExpandTabs) {
    HostString tabbed = str("a\tb"), plain = str("ab"), empty = str("");
    int16_t width = 2;
    HostString r = EXPANDTABS(tabbed, &width);
    // The result is created first and viewed afterwards, as the view is where the expanded bytes
    // are written.
    EXPECT_EQ(take_calls(),
              (std::vector<Call>{{LEN, tabbed}, {VIEW, tabbed}, {CREATE, r}, {VIEW, r}}));
    // Without a tab the line's own handle comes back and no string is made.
    EXPECT_EQ(EXPANDTABS(plain, &width), plain);
    EXPECT_EQ(take_calls(), (std::vector<Call>{{LEN, plain}, {VIEW, plain}}));
    EXPECT_EQ(EXPANDTABS(empty, &width), 0u);
    EXPECT_EQ(take_calls(), (std::vector<Call>{{LEN, empty}}));
    width = -1;
    EXPECT_EQ(EXPANDTABS(tabbed, &width), tabbed);
    // A negative width is turned down only after the line has been viewed.
    EXPECT_EQ(take_calls(), (std::vector<Call>{{LEN, tabbed}, {VIEW, tabbed}}));
    width = 0; // an empty result is still a string made and viewed
    HostString tabs = str("\t\t");
    r = EXPANDTABS(tabs, &width);
    EXPECT_EQ(take_calls(), (std::vector<Call>{{LEN, tabs}, {VIEW, tabs}, {CREATE, r}, {VIEW, r}}));
}

TEST_F(Order, Slashes) {
    HostString path = str("C:\\DOS"), empty = str("");
    HostString r = ADD_SLASH(path);
    EXPECT_EQ(take_calls(), (std::vector<Call>{{LEN, path}, {VIEW, path}, {CREATE, r}, {VIEW, r}}));
    r = NO_SLASH(path);
    // No view of r follows, unlike ADD_SLASH: the shortened bytes go in with the create call
    // itself.
    EXPECT_EQ(take_calls(), (std::vector<Call>{{LEN, path}, {VIEW, path}, {CREATE, r}}));
    ADD_SLASH(empty);
    EXPECT_EQ(take_calls(), (std::vector<Call>{{LEN, empty}}));
    NO_SLASH(empty);
    EXPECT_EQ(take_calls(), (std::vector<Call>{{LEN, empty}}));
}

size_t g_calls_before_query = 0;
int g_queries = 0;
// The query is a plain function without a context argument, so it reaches the recording host
// through this pointer.
RecordingHost *g_host = nullptr;

void counting_query(uint8_t, TarnockDiskFreeInfo *info) {
    // Taken at the moment of the query, this shows which host calls came before it.
    g_calls_before_query = g_host->calls().size();
    ++g_queries;
    *info = {10, 10, 512, 1};
}

TEST_F(Order, DiskRoomViewsThenQueriesOnce) {
    g_host = &host;
    tarnock_set_disk_query(&counting_query);
    // The empty path takes the same route as a full one: one view, one query.
    for (const char *p : {"C:\\", ""}) {
        HostString path = str(p);
        g_queries = 0;
        EXPECT_EQ(DISKROOM(path), 5120);
        EXPECT_EQ(take_calls(), (std::vector<Call>{{VIEWZ, path}}));
        EXPECT_EQ(g_queries, 1);
        // str() is not recorded and take_calls() emptied the list, so the one call counted is the
        // view of the path, made before the query.
        EXPECT_EQ(g_calls_before_query, 1u);
    }
    // This fixture does not reset the query, and counting_query must not outlive the host that
    // g_host points to.
    tarnock_set_disk_query(nullptr);
}

} // namespace

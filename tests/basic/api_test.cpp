// The C++ API without a host: the character sets and the views it hands out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnock/basic.hpp"

namespace {

using namespace tarnock::basic;

// The two identifier counts fit the members checked below: leaving out '&' and taking in '_', '.'
// and '!' turns 127 into 127 - 1 + 3 = 129.
TEST(Sets, SizesAndMembers) {
    static_assert(ByteSet::kEntries == 256);
    EXPECT_EQ(IdentStartSet.count(), 127u);
    EXPECT_EQ(IdentCharSet.count(), 129u);
    EXPECT_EQ(DigitSet.count(), 10u);
    EXPECT_EQ(TokenDelimiterSet.count(), 13u);
    // Byte 0 is in none of the sets, so a loop that runs while bytes are members ends at a zero
    // byte.
    for (const ByteSet *set : {&IdentStartSet, &IdentCharSet, &DigitSet, &TokenDelimiterSet})
        EXPECT_FALSE((*set)[0]);
    EXPECT_TRUE(IdentStartSet['&']);
    EXPECT_FALSE(IdentCharSet['&']);
    for (uint8_t b : {'_', '.', '!'}) {
        EXPECT_FALSE(IdentStartSet[b]);
        EXPECT_TRUE(IdentCharSet[b]);
    }
    // High bytes count as identifier bytes from 0xC0 to 0xFF at both ends, while 0xBF, the byte
    // just below, does not.
    for (unsigned b : {0xC0u, 0xD7u, 0xF7u, 0xFFu})
        EXPECT_TRUE(IdentStartSet[static_cast<uint8_t>(b)] &&
                    IdentCharSet[static_cast<uint8_t>(b)]);
    EXPECT_FALSE(IdentCharSet[0xBF]);
    for (uint8_t b : {')', '.', '!', '#', '<', '>', '"', '\''})
        EXPECT_FALSE(TokenDelimiterSet[b]) << b;
    EXPECT_TRUE(TokenDelimiterSet['\t']);
}

TEST(Api, ResultsAreViewsIntoTheLine) {
    const std::string line = "  x = 1 ' note";
    // Only the end is cut: the view starts at the line's first byte, so the two leading spaces
    // stay while the space before the quote goes.
    auto kept = strip_comment(line);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->data(), line.data());
    EXPECT_EQ(*kept, "  x = 1");
    EXPECT_EQ(comment_start(line), 8u);
    // The apostrophe here lies inside a string literal, so it starts no comment.
    EXPECT_EQ(comment_start("\"'\" x"), std::nullopt);

    const std::string statements = " : a :: b ";
    EXPECT_EQ(statement_line(statements), "a :: b");
    // Blank statements are dropped at the outer ends only. The leading space, colon and space take
    // 3 bytes, and the inner "::" is kept.
    EXPECT_EQ(statement_line(statements).data(), statements.data() + 3);

    // Positions count from 1. Starting on the first space, the walk finds x at position 3 and
    // answers 5, the '=' after the next space.
    WordStep step = next_word(line, 1);
    ASSERT_TRUE(step.found);
    EXPECT_EQ(step.word.data(), line.data() + 2);
    EXPECT_EQ(step.position, 5);
}

TEST(Api, SplitStopsWhereTheStoreRefuses) {
    std::vector<std::string> kept;
    // Returning false refuses a statement. The third one, c3, is refused, so the split ends with a
    // count of 2 and d4 is never offered.
    auto store = [&](std::string_view s) {
        if (kept.size() == 2) return false;
        kept.emplace_back(s);
        return true;
    };
    EXPECT_EQ(split_statements("a1: b2 :c3: d4", store), 2);
    EXPECT_EQ(kept, (std::vector<std::string>{"a1", "b2"}));
    // Without this the full store would refuse the first statement of the next line.
    kept.clear();
    EXPECT_EQ(split_statements("a1: b2 ' c3", store), 2);
    EXPECT_EQ(split_statements("", store), 0);
}

// Runs of spaces of every length up to well past a machine word on either
// side of a statement are trimmed and nothing else is: with the statement at
// several offsets from the start of a long line, in its middle and at its
// end, and as a statement of spaces only.
TEST(Api, SplitTrimsRunsOfSpaces) {
    std::vector<std::string> kept;
    auto store = [&](std::string_view s) {
        kept.emplace_back(s);
        return true;
    };
    // Empties the shared vector first and returns a copy, so each result holds one line's
    // statements. The returned count must match the number of store calls.
    auto split = [&](const std::string &line) {
        kept.clear();
        const uint16_t answer = split_statements(line, store);
        EXPECT_EQ(answer, kept.size()) << '[' << line << ']';
        return kept;
    };
    using Stored = std::vector<std::string>;
    const std::string tail(130, 'z');
    // The statement starts at offset pad + 2, after the q, the padding and the colon: pad 62 puts
    // it at offset 64, and the neighbouring values land just before and after that.
    for (const size_t pad : {0, 1, 40, 50, 57, 62, 63, 64, 70})
        for (const std::string body : {"x", "a b", "abcdefghijk", "a      \t       b"})
            for (size_t lead = 0; lead <= 19; ++lead)
                for (size_t trail = 0; trail <= 19; ++trail) {
                    const std::string head = "q" + std::string(pad, 'p');
                    const std::string statement =
                        std::string(lead, ' ') + body + std::string(trail, ' ');
                    EXPECT_EQ(split(head + ":" + statement + ":" + tail),
                              (Stored{head, body, tail}));
                    EXPECT_EQ(split(head + ":" + statement), (Stored{head, body}));
                    // The spaces run from 0 to 38, so this covers an empty statement between two
                    // colons as well as a blank one. Neither reaches the store.
                    EXPECT_EQ(split(head + ":" + std::string(lead + trail, ' ') + ":" + tail),
                              (Stored{head, tail}));
                }
}

TEST(Api, RCaseIsConstexpr) {
    // Case is swapped both ways, and a value that is no letter, even a negative one, comes back
    // unchanged.
    static_assert(rcase('a') == 'A' && rcase('Z') == 'z' && rcase(-1) == -1);
    EXPECT_TRUE(has_token("x = Print", "print"));
    // Position 3 is the closing quote, which still counts as inside the literal.
    EXPECT_TRUE(in_quotes("\"a\"", 3));
}

} // namespace

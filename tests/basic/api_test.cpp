// The C++ API without a host: the character sets and the views it hands out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tarnock/basic.hpp"

namespace {

using namespace tarnock::basic;

TEST(Sets, SizesAndMembers) {
    static_assert(ByteSet::kEntries == 256);
    EXPECT_EQ(IdentStartSet.count(), 127u);
    EXPECT_EQ(IdentCharSet.count(), 129u);
    EXPECT_EQ(DigitSet.count(), 10u);
    EXPECT_EQ(TokenDelimiterSet.count(), 13u);
    for (const ByteSet *set : {&IdentStartSet, &IdentCharSet, &DigitSet, &TokenDelimiterSet})
        EXPECT_FALSE((*set)[0]);
    EXPECT_TRUE(IdentStartSet['&']);
    EXPECT_FALSE(IdentCharSet['&']);
    for (uint8_t b : {'_', '.', '!'}) {
        EXPECT_FALSE(IdentStartSet[b]);
        EXPECT_TRUE(IdentCharSet[b]);
    }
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
    auto kept = strip_comment(line);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->data(), line.data());
    EXPECT_EQ(*kept, "  x = 1");
    EXPECT_EQ(comment_start(line), 8u);
    EXPECT_EQ(comment_start("\"'\" x"), std::nullopt);

    const std::string statements = " : a :: b ";
    EXPECT_EQ(statement_line(statements), "a :: b");
    EXPECT_EQ(statement_line(statements).data(), statements.data() + 3);

    WordStep step = next_word(line, 1);
    ASSERT_TRUE(step.found);
    EXPECT_EQ(step.word.data(), line.data() + 2);
    EXPECT_EQ(step.position, 5);
}

TEST(Api, SplitStopsWhereTheStoreRefuses) {
    std::vector<std::string> kept;
    auto store = [&](std::string_view s) {
        if (kept.size() == 2) return false;
        kept.emplace_back(s);
        return true;
    };
    EXPECT_EQ(split_statements("a1: b2 :c3: d4", store), 2);
    EXPECT_EQ(kept, (std::vector<std::string>{"a1", "b2"}));
    kept.clear();
    EXPECT_EQ(split_statements("a1: b2 ' c3", store), 2);
    EXPECT_EQ(split_statements("", store), 0);
}

TEST(Api, RCaseIsConstexpr) {
    static_assert(rcase('a') == 'A' && rcase('Z') == 'z' && rcase(-1) == -1);
    EXPECT_TRUE(has_token("x = Print", "print"));
    EXPECT_TRUE(in_quotes("\"a\"", 3));
}

} // namespace

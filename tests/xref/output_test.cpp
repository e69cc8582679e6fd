// The pieces the command's xref lines are made of: numbers, short runs of
// bytes copied in pieces, and runs kept with room after them. Each writes
// exactly its bytes and reads none past its source (the sources here are
// sized to their bytes, for the sanitizers to see).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output.hpp"

namespace {

using namespace tarnock::cli;

// Numbers of every length: each power of ten and its neighbours, each power
// of two less one (where the count of digits is first estimated), and all
// the short ones.
TEST(XrefOutput, Numbers) {
    std::vector<uint64_t> numbers = {
        0, 7, 42, 10009, 123456, (uint64_t{1} << 32) + 7, UINT64_MAX / 10, UINT64_MAX};
    for (uint64_t p = 1; p <= UINT64_MAX / 10; p *= 10) {
        for (const uint64_t n : {p - 1, p, p + 1, 10 * p - 1, 10 * p, 10 * p + 1})
            numbers.push_back(n);
    }
    for (unsigned b = 1; b < 64; ++b) {
        numbers.push_back((uint64_t{1} << b) - 1);
        numbers.push_back(uint64_t{1} << b);
    }
    // Every number of up to five digits, those under 10,000 taking a way of
    // their own.
    for (uint64_t n = 0; n < 100000; ++n)
        numbers.push_back(n);
    for (const uint64_t n : numbers) {
        char buf[32];
        std::fill(std::begin(buf), std::end(buf), '#');
        const char *end = put_number(buf, n);
        EXPECT_EQ(std::string(static_cast<const char *>(buf), end), std::to_string(n));
        EXPECT_EQ(*end, '#') << n;
    }
}

// Every length up to past the longest copied in pieces.
TEST(XrefOutput, BytesOfEveryLength) {
    for (size_t n = 0; n <= 80; ++n) {
        auto from = std::make_unique<char[]>(n + 1);
        for (size_t i = 0; i < n; ++i)
            from[i] = static_cast<char>('a' + i % 26 + (i % 7 == 3 ? 0x80 : 0));
        const std::string_view bytes(from.get(), n);
        std::vector<char> to(n + 8, '#');
        const char *end = put_bytes(to.data() + 4, bytes);
        EXPECT_EQ(end, to.data() + 4 + n);
        EXPECT_EQ(std::string_view(to.data() + 4, n), bytes) << n;
        EXPECT_EQ(std::string(to.data(), 4), "####") << n;
        EXPECT_EQ(std::string(to.data() + 4 + n, 4), "####") << n;
    }
}

// Runs of the lengths around the pieces, in one store, each put back whole
// after the others were added.
TEST(XrefOutput, PaddedRuns) {
    PaddedRuns runs;
    std::vector<std::string> want;
    for (const size_t n : {0, 1, 15, 16, 17, 31, 32, 33, 48, 63, 64, 65, 70, 80, 129}) {
        std::string a(n / 2, 'x'), b;
        for (size_t i = a.size(); i < n; ++i)
            b += static_cast<char>('0' + i % 10);
        EXPECT_EQ(runs.add({a, b}), want.size());
        want.push_back(a + b);
    }
    for (uint32_t k = 0; k < want.size(); ++k) {
        std::vector<char> to(want[k].size() + PaddedRuns::kSlack, '#');
        const char *end = runs.put(to.data(), k);
        EXPECT_EQ(runs.size(k), want[k].size());
        EXPECT_EQ(std::string(static_cast<const char *>(to.data()), end), want[k]);
    }
}

} // namespace

// The vector paths of the scans give what the scalar path gives, on lines
// built to put quotes, colons, comment keywords, NUL and bytes 0x80-0xFF at
// the edges of 16-, 32- and 64-byte blocks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "basic/scan_stops.hpp"
#include "simd/bytes.hpp"
#include "tarnock/basic.hpp"

namespace {

namespace basic = tarnock::basic;
namespace simd = tarnock::simd;
using simd::Path;

// The pointer reads the string's own buffer, so it holds only while the string lives unchanged.
const uint8_t *bytes_of(const std::string &s) {
    return reinterpret_cast<const uint8_t *>(s.data());
}

// Puts the statements and the answer into one list, so that a single comparison of two paths
// covers both.
std::vector<std::string> split(std::string_view line, Path path) {
    std::vector<std::string> out;
    // Returning true accepts the statement. The view is copied into a string, so the list does not
    // depend on the line's buffer.
    auto store = [&out](std::string_view s) {
        out.emplace_back(s);
        return true;
    };
    const uint16_t answer = basic::split_statements(line, store, path);
    out.push_back("answer " + std::to_string(answer));
    return out;
}

// Lines of every length around the block edges, each with one of a few
// features placed at an edge, and pseudo-random lines over the bytes that
// matter.
std::vector<std::string> tricky_lines() {
    std::vector<std::string> lines;
    // Most lengths sit just below, on or just above a multiple of 16, 32 or 64. 32768 is the first
    // length too large for a signed 16-bit number, and 65535 is the largest that fits an unsigned
    // one.
    const size_t lengths[] = {0,   1,   15,  16,  17,  31,  32,   33,   63,    64,    65,   100,
                              127, 128, 129, 191, 192, 193, 4095, 4097, 32767, 32768, 65535};
    // Each pair is an offset and the text written there. At 63 a text of two bytes has its first
    // in one 64-byte block and its second in the next. The string with NULs needs its length of 4,
    // as it would otherwise end at the first byte.
    const std::pair<size_t, std::string> features[] = {
        {15, "\""},   {16, "\""},        {31, "\"\""},
        {63, "\"\""}, {63, "\":"},       {62, " rem x"},
        {63, "rem "}, {64, "rem "},      {59, "x rem "},
        {63, "'"},    {64, "'"},         {63, ":"},
        {0, "rem "},  {63, "\xd2\xf2R"}, {32, std::string("\0:\0'", 4)}};
    // Letters are neutral, spaces are subject to stripping, colons make every byte a separator,
    // and \x80 has the top bit set.
    const char fill[] = {'a', ' ', ':', '\x80'};
    // Overwrites rather than inserts, so the line keeps its length. Text that would run over the
    // end is cut: two quotes at 16 in a line of 17 bytes leave one. An offset past the end leaves
    // the line alone, where replace would throw.
    auto place = [](std::string s, size_t at, std::string_view text) {
        if (at < s.size())
            s.replace(at, std::min(text.size(), s.size() - at), text.substr(0, s.size() - at));
        return s;
    };
    // 23 lengths, 4 fills and 15 features make 1380 lines, among them plain fill lines where the
    // offset does not fit.
    for (size_t n : lengths)
        for (char f : fill)
            for (const auto &[at, text] : features)
                lines.push_back(place(std::string(n, f), at, text));
    // Every offset around the first two block edges, with stops on either side.
    for (size_t n : {70, 100, 140, 200})
        for (size_t at = 56; at < 140 && at < n; ++at)
            for (std::string_view text : {" rem ", "::", "a:", "\"", "' ", " REM x"})
                for (char f : {'a', ':'})
                    lines.push_back(place(place(std::string(n, f), 1, "b:c"), at, text));
    // Space, quote and colon are listed twice (\x22 and \x3a are the latter two) and so come up
    // twice as often. \xd2 and \xf2 are R and r with the top bit set, which a scan that ignores
    // that bit would take for the letters.
    const char alphabet[] = {'"', ':', '\'', 'r',    'R',    'e',  'E',    'm',    'M',    ' ',
                             ' ', 'a', '\0', '\x80', '\xff', '\t', '\xd2', '\xf2', '\x22', '\x3a'};
    // A fixed seed gives the same lines in every run, so a failure can be repeated.
    uint32_t seed = 12345;
    for (size_t n : {40, 64, 200, 1000, 5000, 40000})
        for (int round = 0; round < 20; ++round) {
            std::string s(n, ' ');
            for (char &c : s) {
                // The product wraps modulo 2^32, which is defined for unsigned numbers. The index
                // below uses the high half because the low bits of such a generator repeat after a
                // few steps.
                seed = seed * 1103515245u + 12345u;
                c = alphabet[(seed >> 16) % sizeof alphabet];
            }
            lines.push_back(s);
        }
    return lines;
}

TEST(ScanPaths, ThisMachineHasAVectorPath) {
#if defined(__x86_64__)
    // SSE2 belongs to the x86-64 baseline, so there is a path besides the scalar one on any such
    // machine.
    EXPECT_GE(simd::paths().size(), 2u);
#endif
    EXPECT_EQ(simd::paths().front(), Path::scalar);
    // The list runs from the scalar path to the best one; other code may pick either end by
    // position.
    EXPECT_EQ(simd::paths().back(), simd::best_path());
}

// TARNOCK_SCAN_PATH: a path named is taken where there is one that good, the
// best one below it else; anything else leaves the best path.
TEST(ScanPaths, ForcedPaths) {
    // A null name stands for an unset variable, as getenv reports it. Names must match exactly:
    // "AVX2" and "sse2 " with its space are ignored, while "avx2" on a machine with only SSE2
    // falls to sse2.
    struct Case {
        const char *forced;
        Path best, chosen;
    } const cases[] = {
        {nullptr, Path::avx2, Path::avx2},    {"scalar", Path::avx2, Path::scalar},
        {"sse2", Path::avx2, Path::sse2},     {"avx2", Path::avx2, Path::avx2},
        {"avx2", Path::sse2, Path::sse2},     {"sse2", Path::scalar, Path::scalar},
        {"scalar", Path::sse2, Path::scalar}, {"AVX2", Path::avx2, Path::avx2},
        {"", Path::sse2, Path::sse2},         {"avx512", Path::avx2, Path::avx2},
        {"sse2 ", Path::avx2, Path::avx2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(simd::choose_path(c.forced, c.best), c.chosen)
            << (c.forced ? c.forced : "(unset)") << " on " << simd::path_name(c.best);
    // The routines run on the path the variable gives on this machine.
    EXPECT_EQ(simd::path_in_use(),
              simd::choose_path(std::getenv("TARNOCK_SCAN_PATH"), simd::best_path()));
}

// The scalar path is the reference, so these checks show agreement and not correctness; the known
// answers are in the next test.
TEST(ScanPaths, LiteralAwareScansAgree) {
    const auto lines = tricky_lines();
    for (Path path : simd::paths()) {
        SCOPED_TRACE(simd::path_name(path));
        for (const std::string &line : lines) {
            // The length identifies the line in a failure message; the bytes themselves can run to
            // 65535.
            SCOPED_TRACE(line.size());
            ASSERT_EQ(basic::comment_start(line, path), basic::comment_start(line, Path::scalar));
            ASSERT_EQ(basic::count_statements(line, path),
                      basic::count_statements(line, Path::scalar));
            ASSERT_EQ(split(line, path), split(line, Path::scalar));
            // The step grows with k: each position below 64, every second one up to 127, every
            // third up to 191, which keeps long lines affordable. The limit of 65536 matters for
            // the longest line, where size + 1 would wrap to 0 in the cast.
            for (size_t k = 0; k <= line.size() + 1 && k < 65536; k += 1 + k / 64)
                ASSERT_EQ(basic::in_quotes(line, uint16_t(k), path),
                          basic::in_quotes(line, uint16_t(k), Path::scalar))
                    << k;
        }
    }
}

// Known answers on both sides of a block edge, on every path.
TEST(ScanPaths, CommentsAndColonsAtBlockEdges) {
    for (Path path : simd::paths()) {
        SCOPED_TRACE(simd::path_name(path));
        for (size_t before : {61, 62, 63, 64, 65, 127, 128}) {
            const std::string line = std::string(before, 'a') + " rem x";
            // The answer is the index from 0 of the "r", not of the space. With 63 letters the
            // space is the last byte of the first block and the word begins the next.
            EXPECT_EQ(basic::comment_start(line, path), before + 1);
            // The added colon falls inside the comment and separates nothing.
            EXPECT_EQ(basic::count_statements(line + ":b", path), 1);
            // A quote just before the edge hides the colon just after it.
            std::string quoted = "ab" + std::string(before - 2, 'a') + "\":\" : cd";
            // The literal begins at index before and holds a colon at before + 1; the colon that
            // separates stands at before + 4. A path that loses the quote state at the edge would
            // count 3.
            EXPECT_EQ(basic::count_statements(quoted, path), 2);
            EXPECT_EQ(split(quoted, path),
                      (std::vector<std::string>{quoted.substr(0, before + 3), "cd", "answer 2"}));
            // Positions count from 1 here, so before + 2 is the colon inside the literal and
            // before + 4 the space behind it.
            EXPECT_TRUE(basic::in_quotes(quoted, uint16_t(before + 2), path));
            EXPECT_FALSE(basic::in_quotes(quoted, uint16_t(before + 4), path));
        }
    }
}

TEST(ScanPaths, ByteScansAgree) {
    const auto lines = tricky_lines();
    for (Path path : simd::paths()) {
        SCOPED_TRACE(simd::path_name(path));
        for (const std::string &line : lines) {
            SCOPED_TRACE(line.size());
            const uint8_t *p = bytes_of(line);
            // 'z' occurs in none of the lines and covers the case of a byte that is not found.
            for (uint8_t b : {uint8_t{'"'}, uint8_t{':'}, uint8_t{0}, uint8_t{0x80}, uint8_t{0xff},
                              uint8_t{'\t'}, uint8_t{'z'}}) {
                ASSERT_EQ(simd::count(p, line.size(), b, path),
                          simd::count(p, line.size(), b, Path::scalar));
                ASSERT_EQ(simd::last_plus_one(p, line.size(), b, path),
                          simd::last_plus_one(p, line.size(), b, Path::scalar));
            }
            // equal_mask is given no length, so only lines with a full block of 64 bytes are
            // passed to it.
            if (line.size() >= 64) {
                ASSERT_EQ(simd::equal_mask(path)(p, ':'), simd::equal_mask(Path::scalar)(p, ':'));
            }
        }
    }
}

TEST(ScanPaths, TabExpansionAgrees) {
    auto lines = tricky_lines();
    // These put a tab first, between letters, in a run longer than 16 bytes, and after the first
    // 64-byte block.
    for (const std::string &base : {std::string("\t"), std::string("a\tb"), std::string(20, '\t'),
                                    std::string(70, 'x') + '\t'})
        lines.push_back(base);
    for (Path path : simd::paths()) {
        SCOPED_TRACE(simd::path_name(path));
        for (const std::string &line : lines) {
            // Skipping the longest lines bounds the output: 5000 tabs at a width of 200 already
            // need 1000000 bytes.
            if (line.size() > 5000) continue;
            const uint8_t *p = bytes_of(line);
            // Counted on the scalar path, so the expected size does not rest on the path being
            // tested.
            const size_t tabs = simd::count(p, line.size(), '\t', Path::scalar);
            for (size_t width : {0, 1, 3, 16, 17, 200}) {
                // Each tab is taken out and width bytes come in: "a\tb" at width 3 gives 3 - 1 + 3
                // = 5, and at width 0 gives 2.
                const size_t n = line.size() - tabs + tabs * width;
                std::vector<uint8_t> want(n), got(n);
                ASSERT_TRUE(
                    simd::expand(p, line.size(), '\t', width, want.data(), n, Path::scalar));
                ASSERT_TRUE(simd::expand(p, line.size(), '\t', width, got.data(), n, path));
                ASSERT_EQ(got, want) << line.size() << " " << width;
                // One byte short or one too many: refused, nothing written past the end.
                if (n > 0) {
                    // The buffer has exactly n - 1 bytes, so a write of the full result would
                    // leave it. The test for n above 0 keeps n - 1 from wrapping.
                    std::vector<uint8_t> short_out(n - 1);
                    ASSERT_FALSE(
                        simd::expand(p, line.size(), '\t', width, short_out.data(), n - 1, path));
                }
                // The size given must be exact: room for one byte more is refused as well.
                std::vector<uint8_t> long_out(n + 1);
                ASSERT_FALSE(
                    simd::expand(p, line.size(), '\t', width, long_out.data(), n + 1, path));
            }
        }
    }
}

} // namespace

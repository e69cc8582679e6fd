// The line reader: lines handed out with their ends and numbers, whole
// where they stand in the buffer and across its refills.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "input.hpp"

namespace tarnock::cli {
namespace {

struct Got {
    std::string text, end;
    size_t number;
    bool too_long, first_piece, last_piece;
    bool operator==(const Got &) const = default;
};

std::vector<Got> read_all(const std::string &bytes) {
    char name[] = "/tmp/tarnock-input-XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    std::vector<Got> got;
    LineReader reader;
    EXPECT_TRUE(reader.open(name));
    Line line;
    while (reader.next(line))
        got.push_back(Got{std::string(line.text), std::string(line.end), line.number, line.too_long,
                          line.first_piece, line.last_piece});
    EXPECT_EQ(reader.error(), "");
    ::unlink(name);
    return got;
}

TEST(LineReader, EndsNumbersAndTheLastLine) {
    const std::vector<Got> want = {
        {"a", "\r\n", 1, false, true, true},  {"", "\n", 2, false, true, true},
        {"\r", "\r\n", 3, false, true, true}, {"b\rc", "\n", 4, false, true, true},
        {"", "\r\n", 5, false, true, true},   {"last", "", 6, false, true, true}};
    EXPECT_EQ(read_all("a\r\n\n\r\r\nb\rc\n\r\nlast"), want);
    // The byte-order mark is no text.
    EXPECT_EQ(read_all("\xEF\xBB\xBFx\n"), (std::vector<Got>{{"x", "\n", 1, false, true, true}}));
}

// Lines that the end of the first megabyte cuts, a CR before the cut and
// the LF after it; a line over 65535 bytes; a line longer than the buffer in
// pieces, the rest of the lines numbered after it.
TEST(LineReader, AcrossRefillsAndLongLines) {
    const size_t mb = size_t{1} << 20;
    std::string bytes(mb - 1 - 3, 'x');
    bytes += "\nab\r\nc"; // "ab" ends at the cut: its CR is the buffer's last byte
    std::vector<Got> got = read_all(bytes);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].number, 1u);
    EXPECT_TRUE(got[0].too_long);
    EXPECT_EQ(got[1], (Got{"ab", "\r\n", 2, false, true, true}));
    EXPECT_EQ(got[2], (Got{"c", "", 3, false, true, true}));

    got = read_all(std::string(mb + 10, 'y') + "\r\nz\n");
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text.size(), mb);
    EXPECT_TRUE(got[0].too_long && got[0].first_piece && !got[0].last_piece);
    EXPECT_EQ(got[1], (Got{std::string(10, 'y'), "\r\n", 1, true, false, true}));
    EXPECT_EQ(got[2], (Got{"z", "\n", 2, false, true, true}));
}

} // namespace
} // namespace tarnock::cli

// The quick name test of the find command: never false where a name matches
// with ASCII letters in either case, on every alignment of the vector loop.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tarnock/basic.hpp"
#include "tarnock/vb.hpp"
#include "tarnock/vb/name_scan.hpp"

namespace {

using tarnock::vb::may_hold_comment;
using tarnock::vb::may_hold_name;
using tarnock::vb::may_hold_word;

// The plain reference: the name at some index, bytes compared with 0x20 set.
bool reference(std::string_view text, std::string_view name) {
    if (name.empty()) return true;
    for (size_t i = 0; i + name.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < name.size() && (static_cast<unsigned char>(text[i + k]) | 0x20) ==
                                      (static_cast<unsigned char>(name[k]) | 0x20))
            ++k;
        if (k == name.size()) return true;
    }
    return false;
}

TEST(NameScan, Cases) {
    const struct {
        const char *text, *name;
        bool held;
    } cases[] = {
        {"Set rs = Nothing", "rs", true},
        {"SET RS = NOTHING", "rs", true},
        {"x = rS!Name", "Rs", true},
        {"Dim r As Long, s As Long", "rs", false},
        {"", "rs", false},
        {"r", "rs", false},
        {"rs", "rs", true},
        {"anything", "", true},
        // Bit 0x20 set on both sides: '@' passes for '`', the full test decides.
        {"@x", "`x", true},
        {"\xC0\xC1", "\xE0\xE1", true},
        {"\xC0\xC1", "\xC0\xC2", false},
        // Long enough for the vector loop, the name only in the tail or only
        // straddling two blocks.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaars", "rs", true},
        {"aaaaaaaaaaaaaaaRSaaaaaaaaaaaaaaaaaaaaaaaaa", "rs", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaar", "rs", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaacustomerid", "CustomerID", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaacustomeri", "CustomerID", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(may_hold_name(c.text, c.name), c.held) << c.text << " / " << c.name;
}

// Every place and case of the name in texts of every length up to past four
// blocks, with near misses around it, against the reference.
TEST(NameScan, AgreesWithReference) {
    std::mt19937 rng(7);
    const std::string alphabet = "rsRSxX_@`. \xC0\xE0";
    const char *names[] = {"r", "rs", "rsx", "Xr_s", "s@r`x"};
    for (int round = 0; round < 20000; ++round) {
        std::string text(rng() % 80, ' ');
        for (char &c : text)
            c = alphabet[rng() % alphabet.size()];
        const std::string_view name = names[rng() % 5];
        ASSERT_EQ(may_hold_name(text, name), reference(text, name)) << text << " / " << name;
    }
}

// The whole-word test never says no where the matcher finds the name, in
// code, comments or strings: lines of name bytes, numbers (&H, exponents,
// digits run into names), members, suffixes, quotes and apostrophes.
TEST(NameScan, WordTestNeverMissesAMatch) {
    const struct {
        const char *text, *name;
        bool held;
    } cases[] = {
        {"For i = 1 To n", "i", true},
        {"Dim x As Integer: If x Then Exit Sub", "i", false},
        {"Private Sub Init()", "i", false},
        {"a(i%) = rs!I", "i", true},
        {"x = 12i", "i", false}, // one number token
        {"x = &HFFi + _i", "i", false},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.I", "i", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa_I", "i", false},
        {"\xC0rs = rs\xC1", "rs", false},
        {"\x80rs\xBF", "rs", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(may_hold_word(c.text, c.name), c.held) << c.text << " / " << c.name;

    std::mt19937 rng(5);
    const std::string alphabet = "iIrsRS0129_&hHeE+.!%\"' \xC0\xAA";
    const char *names[] = {"i", "rs", "rsi", "s1"};
    const tarnock::vb::MatchOptions everywhere{true, true}, code{false, false};
    size_t matched = 0;
    for (int round = 0; round < 40000; ++round) {
        std::string text(rng() % 70, ' ');
        for (char &c : text)
            c = alphabet[rng() % alphabet.size()];
        const std::string_view name = names[rng() % 4];
        const auto none = [](size_t, size_t) {};
        const size_t found = tarnock::vb::for_each_match(text, name, everywhere, none) +
                             tarnock::vb::for_each_match(text, name, code, none);
        matched += found != 0 ? 1 : 0;
        if (found != 0) {
            ASSERT_TRUE(may_hold_word(text, name)) << text << " / " << name;
        }
        if (may_hold_word(text, name)) {
            ASSERT_TRUE(may_hold_name(text, name)) << text << " / " << name;
        }
    }
    EXPECT_GT(matched, 2000u); // the random lines do hold the names
}

// The first place where a block of lines may hold the name as a whole word,
// or where a line may go on in the next, against a plain reference, on texts
// long enough for the vector loop and with the places at every alignment.
TEST(NameScan, WordStopAgreesWithReference) {
    using tarnock::vb::NameCharSet;
    using tarnock::vb::word_stop;
    const auto reference_stop = [](std::string_view text, std::string_view name) {
        if (name.empty()) return size_t{0};
        const auto name_byte = [&](size_t i) {
            return NameCharSet[static_cast<unsigned char>(text[i])];
        };
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '_' && i + 1 < text.size() &&
                (text[i + 1] == '\r' || text[i + 1] == '\n'))
                return i;
            if (i + name.size() <= text.size() && reference(text.substr(i, name.size()), name) &&
                (i == 0 || !name_byte(i - 1)) &&
                (i + name.size() == text.size() || !name_byte(i + name.size())))
                return i;
        }
        return text.size();
    };
    EXPECT_EQ(word_stop("x = 1\nrs = 2\n", "rs"), 6u);
    EXPECT_EQ(word_stop("users = 1\nrsx = 2\n", "rs"), 18u); // no whole word
    EXPECT_EQ(word_stop("a = b _\r\nrs\n", "rs"), 6u);       // the line goes on first
    EXPECT_EQ(word_stop("a_b = 1\nc = d_\n", "zz"), 13u);
    EXPECT_EQ(word_stop("anything", ""), 0u);
    std::mt19937 rng(19);
    const std::string alphabet = "rsRS_x\r\n \xC0";
    const char *names[] = {"r", "rs", "rsx", "s_r"};
    for (int round = 0; round < 40000; ++round) {
        std::string text(rng() % 90, ' ');
        for (char &c : text)
            c = alphabet[rng() % alphabet.size()];
        const std::string_view name = names[rng() % 4];
        ASSERT_EQ(word_stop(text, name), reference_stop(text, name)) << text << " / " << name;
    }
}

// Wherever the comment strip changes a line, the quick test says that the
// line can hold a comment: lines of quotes, colons, apostrophes and the
// letters of REM in either case.
TEST(NameScan, CommentTestNeverMissesAComment) {
    EXPECT_FALSE(may_hold_comment("x = 1: y = 2"));
    EXPECT_FALSE(may_hold_comment("Premium = Remainder"));
    EXPECT_TRUE(may_hold_comment("x = 1 ' set"));
    EXPECT_TRUE(may_hold_comment("x = 1 REM set"));
    EXPECT_TRUE(may_hold_comment("rEm"));
    EXPECT_TRUE(may_hold_comment(""));
    std::mt19937 rng(11);
    const std::string alphabet = "remREM '\":x";
    size_t changed = 0;
    for (int round = 0; round < 20000; ++round) {
        std::string line(rng() % 40, ' ');
        for (char &c : line)
            c = alphabet[rng() % alphabet.size()];
        const auto stripped = tarnock::basic::strip_comment(line);
        const bool whole = stripped && stripped->size() == line.size();
        changed += whole ? 0 : 1;
        if (!whole) {
            ASSERT_TRUE(may_hold_comment(line)) << line;
        }
    }
    EXPECT_GT(changed, 1000u); // the random lines do hold comments
}

} // namespace

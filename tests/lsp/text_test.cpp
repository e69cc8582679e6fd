// Positions of the protocol and the bytes of a document, both ways.
#include <gtest/gtest.h>

#include "text.hpp"
#include "transport.hpp"
#include "uri.hpp"

namespace tarnock::lsp {
namespace {

struct Case {
    const char *utf8;    // the editor's text
    size_t line, column; // a byte column of the Windows-1252 line
    size_t utf16, utf8_units;
};

// "é" is byte 0xE9 (2 UTF-8 bytes), "€" byte 0x80 (3), "😀" has no byte
// ("?", 2 UTF-16 units, 4 UTF-8 bytes); a tab is one character; the CR of a
// CRLF is no part of its line, a lone CR is.
const Case kCases[] = {
    {"abc", 0, 2, 2, 2},       {"é€x", 0, 2, 2, 5},      {"é€x", 0, 3, 3, 6},
    {"a😀b", 0, 2, 3, 5},       {"a😀b", 0, 3, 4, 6},      {"\tx", 0, 1, 1, 1},
    {"ab\r\ncd", 0, 2, 2, 2},  {"ab\r\ncd", 0, 3, 2, 2}, // on the CR: the line's end
    {"ab\r\nc€d", 1, 2, 2, 4}, {"a\rb\nc", 0, 3, 3, 3},  {"", 0, 0, 0, 0},
    {"x\n", 1, 0, 0, 0},
};

TEST(Positions, ByteColumnsToPositions) {
    for (const Case &c : kCases) {
        Document d;
        d.set_utf8(c.utf8);
        SCOPED_TRACE(std::string(c.utf8) + " col " + std::to_string(c.column));
        EXPECT_EQ(d.position(c.line, c.column, Encoding::utf16), (Position{c.line, c.utf16}));
        EXPECT_EQ(d.position(c.line, c.column, Encoding::utf8), (Position{c.line, c.utf8_units}));
        // And back, but where the column is past the line's characters.
        const size_t end = std::min(c.column, d.line(c.line).size());
        EXPECT_EQ(d.offset({c.line, c.utf16}, Encoding::utf16), d.line_start(c.line) + end);
        EXPECT_EQ(d.offset({c.line, c.utf8_units}, Encoding::utf8), d.line_start(c.line) + end);
    }
}

TEST(Positions, OutOfRangeAndInsideCharacters) {
    Document d;
    d.set_utf8("a😀€\r\nz");
    EXPECT_EQ(d.bytes(), std::string_view("a?\x80\r\nz"));
    EXPECT_EQ(d.offset({0, 2}, Encoding::utf16), 1u); // inside the pair: its start
    EXPECT_EQ(d.offset({0, 3}, Encoding::utf16), 2u);
    EXPECT_EQ(d.offset({0, 6}, Encoding::utf8), 2u);   // inside the € bytes
    EXPECT_EQ(d.offset({0, 99}, Encoding::utf16), 3u); // before the CR
    EXPECT_EQ(d.offset({7, 0}, Encoding::utf16), d.bytes().size());
    EXPECT_EQ(d.position(4, Encoding::utf16), (Position{0, 4})); // on the LF
    EXPECT_EQ(d.position(99, Encoding::utf16), (Position{1, 1}));
}

TEST(Positions, EditsKeepTheReplacedCharacters) {
    Document d;
    d.set_utf8("😀a😀\r\nb");
    // Split the CRLF: a LF typed before the CR, then the CR removed.
    d.apply({{0, 5}, {0, 5}}, "\n", Encoding::utf16);
    EXPECT_EQ(d.bytes(), std::string_view("?a?\n\r\nb"));
    EXPECT_EQ(d.line_count(), 3u);
    EXPECT_EQ(d.line(1), "");
    d.apply({{0, 0}, {0, 3}}, "é", Encoding::utf16); // the first 😀 and the a
    EXPECT_EQ(d.bytes(), std::string_view("\xE9?\n\r\nb"));
    EXPECT_EQ(d.position(0, 2, Encoding::utf16), (Position{0, 3}));
    EXPECT_EQ(d.position(0, 2, Encoding::utf8), (Position{0, 6}));
    d.apply({{2, 1}, {0, 1}}, "", Encoding::utf16); // given end first
    EXPECT_EQ(d.bytes(), std::string_view("\xE9"));
    d.apply({{9, 9}, {9, 9}}, "x", Encoding::utf16); // past the end: appended
    EXPECT_EQ(d.bytes(), std::string_view("\xE9x"));
}

TEST(Text, ByteOrderMarkAndWindows1252) {
    Document d;
    d.set_file("\xEF\xBB\xBF"
               "caf\xC3\xA9");
    EXPECT_EQ(d.bytes(), std::string_view("caf\xE9"));
    d.set_file("caf\xE9\x81");
    EXPECT_EQ(cp1252_to_utf8(d.bytes()), "café\xC2\x81");
    EXPECT_EQ(cp1252_byte(U'€'), 0x80);
    EXPECT_EQ(cp1252_byte(U'\u0080'), -1);
}

TEST(Uri, PercentEncodingBothWays) {
    EXPECT_EQ(uri_to_path("file:///a%20b/c%C3%A9.bas"), "/a b/c\xC3\xA9.bas");
    EXPECT_EQ(uri_to_path("file://localhost/x#frag"), "/x");
    EXPECT_EQ(uri_to_path("untitled:1"), std::nullopt);
    EXPECT_EQ(uri_to_path("file://host/x"), std::nullopt);
    EXPECT_EQ(uri_to_path("file:///a%00b"), std::nullopt);
    EXPECT_EQ(path_to_uri("/a b/#%.bas"), "file:///a%20b/%23%25.bas");
    EXPECT_EQ(uri_to_path(path_to_uri("/x y/\xE9\x01")), "/x y/\xE9\x01");
}

TEST(Framing, MessagesAndRefusals) {
    std::string big = "Content-Length: " + std::to_string(kMaxBody + 1) + "\r\n\r\n";
    big.append(kMaxBody + 1, ' ');
    const std::string input = "\r\nContent-Length: 2\r\n\r\n{}"
                              "content-length:  3 \nX: y\n\n[1]"
                              "Content-Length: 2\r\nContent-Length: 3\r\n\r\n" +
                              big + "Content-Length: 5\r\n\r\nab";
    MemorySource source(input);
    Framer framer(source);
    std::string body;
    EXPECT_EQ(framer.next(body), Frame::message);
    EXPECT_EQ(body, "{}");
    EXPECT_EQ(framer.next(body), Frame::message);
    EXPECT_EQ(body, "[1]");
    EXPECT_EQ(framer.next(body), Frame::bad_header);
    EXPECT_EQ(framer.next(body), Frame::body_too_big);
    EXPECT_EQ(framer.next(body), Frame::truncated);
}

TEST(Framing, Kinds) {
    EXPECT_EQ(parse_message(R"({"jsonrpc":"2.0","id":1,"method":"m"})").kind, MessageKind::request);
    EXPECT_EQ(parse_message(R"({"jsonrpc":"2.0","method":"m","params":[]})").kind,
              MessageKind::notification);
    EXPECT_EQ(parse_message(R"({"jsonrpc":"2.0","id":"a","result":null})").kind,
              MessageKind::response);
    EXPECT_EQ(parse_message(R"({"jsonrpc":"2.0","id":null,"method":"m"})").kind,
              MessageKind::invalid_request);
    EXPECT_EQ(parse_message("{\"jsonrpc\":\"2.0\",\"method\":\"\xC3\"}").kind,
              MessageKind::parse_error);
}

} // namespace
} // namespace tarnock::lsp

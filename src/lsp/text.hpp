// The text of a document as the VB model reads it: Windows-1252 bytes, with
// a line index, and the conversions between those bytes and the positions of
// the Language Server Protocol (a line and a character counted in UTF-16 code
// units, or in UTF-8 bytes where the client takes that).
//
// Lines end at LF; a CR just before the LF is not part of the line. A CR
// anywhere else is an ordinary character, as the VB reader has it.
//
// Editors send UTF-8. Each character that Windows-1252 has becomes its byte
// (the five bytes 1252 leaves undefined stand for U+0081, U+008D, U+008F,
// U+0090 and U+009D, as Windows maps them). A character that 1252 lacks
// becomes "?", the byte Windows writes for it when a file is saved in the
// ANSI code page, and the document remembers which character it was, so that
// every position the server hands back still counts that character as the
// editor does (two UTF-16 units for one outside the BMP).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarnock::lsp {

enum class Encoding : uint8_t { utf16, utf8 };

struct Position {
    size_t line = 0;
    size_t character = 0;
    friend bool operator==(const Position &, const Position &) = default;
};

struct Range {
    Position start, end;
    friend bool operator==(const Range &, const Range &) = default;
};

// The Unicode character that a Windows-1252 byte stands for.
char32_t cp1252_char(uint8_t byte);
// The Windows-1252 byte of a character, or -1 when 1252 has none.
int cp1252_byte(char32_t c);
// Windows-1252 bytes as UTF-8.
std::string cp1252_to_utf8(std::string_view bytes);

// A character of the editor's text that Windows-1252 lacks: "?" at `offset`
// of the bytes stands for it.
struct Replaced {
    size_t offset = 0;
    char32_t character = 0;
};

// UTF-8 to Windows-1252, appending to `out` and `replaced` (offsets counted
// from `base`). A byte that is not part of a well-formed UTF-8 sequence is
// taken as the 1252 byte it is.
void utf8_to_cp1252(std::string_view utf8, std::string &out, std::vector<Replaced> &replaced,
                    size_t base = 0);

class Document {
  public:
    // The editor's text (UTF-8).
    void set_utf8(std::string_view utf8);
    // The bytes of a file on disk: Windows-1252, or UTF-8 after a byte-order
    // mark (which is dropped).
    void set_file(std::string bytes);

    // Replaces `range` with the editor's `utf8` text; positions out of the
    // document are clamped to it, and a range given end first is taken in
    // order.
    void apply(const Range &range, std::string_view utf8, Encoding encoding);

    std::string_view bytes() const { return bytes_; }
    size_t line_count() const { return starts_.size(); }
    // Line `line` (0-based) without its line end; empty past the last.
    std::string_view line(size_t line) const;
    size_t line_start(size_t line) const;

    // The byte offset of a position: a line past the last is the end of the
    // document, a character past the line's end is its end, and a position
    // inside a character is that character's start.
    size_t offset(Position position, Encoding encoding) const;
    // The position of a byte offset; an offset inside the line end is the
    // line's end.
    Position position(size_t offset, Encoding encoding) const;
    // The position of byte column `column` (0-based) of line `line`.
    Position position(size_t line, size_t column, Encoding encoding) const;
    // The 0-based line of a byte offset.
    size_t line_of(size_t offset) const;

  private:
    void index_lines();
    // The width of the character at byte `at`, in the encoding's units.
    size_t width(size_t at, Encoding encoding, const Replaced *&next, const Replaced *end) const;
    const Replaced *first_replaced(size_t offset) const;

    std::string bytes_;
    std::vector<size_t> starts_{0};
    std::vector<Replaced> replaced_; // by offset
};

} // namespace tarnock::lsp

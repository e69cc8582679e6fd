/*
 * Keeps a document as Windows-1252 bytes, one per character, and translates between byte offsets
 * and client positions counted in UTF-8 or UTF-16 units. A character with no 1252 byte is stored
 * as '?' and remembered with its offset, so that widths are still counted from the real character.
 * Whole-text loads and range edits go through the same conversion and end by rebuilding the line
 * index. The position lookups rely on the bytes, the replaced list, sorted by offset, and the line
 * starts agreeing with one another.
 */
#include "text.hpp"

#include <algorithm>
#include <array>

namespace tarnock::lsp {
namespace {

// 0x80-0x9F; the bytes 1252 leaves undefined stand for the C1 control of
// their own number.
constexpr std::array<char16_t, 32> kHigh{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

size_t utf8_length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }
size_t utf16_length(char32_t c) { return c < 0x10000 ? 1 : 2; }

// The lead byte carries the top bits and each following byte six more: U+20AC becomes E2 82 AC.
void put_utf8(std::string &out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The well-formed UTF-8 sequence at `s[i]`: its character and length, or
// length 0.
size_t decode(std::string_view s, size_t i, char32_t &c) {
    const auto b = [&](size_t k) { return static_cast<uint8_t>(s[i + k]); };
    const uint8_t lead = b(0);
    size_t n;
    char32_t min;
    if (lead < 0x80) {
        c = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // Leads 0xC0 and 0xC1 are left out because they could only begin overlong forms of ASCII.
        n = 2, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        n = 3, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        n = 4, c = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input counts as ill-formed, and this test keeps b(k)
    // within the view.
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(k) & 0xC0) != 0x80) return 0;
        c = (c << 6) | (b(k) & 0x3F);
    }
    // The lead byte alone can't rule out overlong forms such as E0 80 80, surrogates, or F4
    // sequences above U+10FFFF.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return n;
}

} // namespace

char32_t cp1252_char(uint8_t byte) {
    return byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : char32_t{byte};
}

int cp1252_byte(char32_t c) {
    // U+0080 to U+009F must go through the table: U+0081 is found there as byte 0x81, but U+0080
    // is not, since byte 0x80 is the euro sign, and gives -1.
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (size_t i = 0; i < kHigh.size(); ++i)
        if (kHigh[i] == c) return static_cast<int>(0x80 + i);
    return -1;
}

std::string cp1252_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char b : bytes)
        put_utf8(out, cp1252_char(static_cast<uint8_t>(b)));
    return out;
}

// Appends to `out` without clearing it. `base` is the offset that the first converted byte will
// have in the document, so the recorded offsets need no later adjustment.
void utf8_to_cp1252(std::string_view utf8, std::string &out, std::vector<Replaced> &replaced,
                    size_t base) {
    const size_t start = out.size();
    for (size_t i = 0; i < utf8.size();) {
        char32_t c;
        const size_t n = decode(utf8, i, c);
        if (n == 0) {
            // An ill-formed byte is kept as it stands and decoding resumes at the next one, so a
            // lone 0xE9 stays a 1252 e-acute.
            out += utf8[i++];
            continue;
        }
        i += n;
        const int byte = cp1252_byte(c);
        if (byte >= 0) {
            out += static_cast<char>(byte);
        } else {
            // Recorded before the '?' is appended, so the offset is that of the '?' itself;
            // entries come out in ascending order.
            replaced.push_back({base + out.size() - start, c});
            out += '?';
        }
    }
}

void Document::set_utf8(std::string_view utf8) {
    bytes_.clear();
    replaced_.clear();
    utf8_to_cp1252(utf8, bytes_, replaced_);
    index_lines();
}

void Document::set_file(std::string bytes) {
    // A byte order mark marks the file as UTF-8 and is dropped; other files are taken as 1252
    // unchanged.
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        set_utf8(std::string_view(bytes).substr(3));
        return;
    }
    bytes_ = std::move(bytes);
    replaced_.clear();
    index_lines();
}

// There is at least one line, even in empty text, and a final newline opens an empty last one:
// "a\nb\n" gives 0, 2, 4.
void Document::index_lines() {
    starts_.assign(1, 0);
    for (size_t at = bytes_.find('\n'); at != std::string::npos; at = bytes_.find('\n', at + 1))
        starts_.push_back(at + 1);
}

std::string_view Document::line(size_t n) const {
    if (n >= starts_.size()) return {};
    const size_t begin = starts_[n];
    size_t end = n + 1 < starts_.size() ? starts_[n + 1] - 1 : bytes_.size();
    // A '\r' is dropped only where a '\n' follows; at the end of the text it remains part of the
    // line.
    if (end < bytes_.size() && end > begin && bytes_[end - 1] == '\r') --end;
    return std::string_view(bytes_).substr(begin, end - begin);
}

size_t Document::line_start(size_t n) const {
    return n < starts_.size() ? starts_[n] : bytes_.size();
}

// Finds the first start beyond the offset and steps back one. The start at 0 keeps this from going
// below zero.
size_t Document::line_of(size_t offset) const {
    return static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end(), offset) -
                               starts_.begin()) -
           1;
}

// The result may be one past the last entry, so compare it with the end before reading it.
const Replaced *Document::first_replaced(size_t offset) const {
    const auto at = std::lower_bound(replaced_.begin(), replaced_.end(), offset,
                                     [](const Replaced &r, size_t o) { return r.offset < o; });
    return replaced_.data() + (at - replaced_.begin());
}

// `next` is a cursor that only moves forward, so callers must pass ascending offsets. It also
// tells a typed '?' from a replaced character: U+1F600 is one byte here but counts as 2 UTF-16 or
// 4 UTF-8 units.
size_t Document::width(size_t at, Encoding encoding, const Replaced *&next,
                       const Replaced *end) const {
    while (next != end && next->offset < at)
        ++next;
    char32_t c;
    if (next != end && next->offset == at)
        c = next->character;
    else
        c = cp1252_char(static_cast<uint8_t>(bytes_[at]));
    return encoding == Encoding::utf16 ? utf16_length(c) : utf8_length(c);
}

size_t Document::offset(Position p, Encoding encoding) const {
    if (p.line >= starts_.size()) return bytes_.size();
    const std::string_view text = line(p.line);
    const size_t begin = starts_[p.line];
    const Replaced *next = first_replaced(begin);
    const Replaced *end = replaced_.data() + replaced_.size();
    size_t units = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t w = width(begin + i, encoding, next, end);
        // A position inside a character falls back to its start: with UTF-8 units, character 1 on
        // a line beginning with a two-unit character gives the line's start.
        if (units + w > p.character) return begin + i;
        units += w;
    }
    // A character past the end of the line stops before the line break.
    return begin + text.size();
}

Position Document::position(size_t line, size_t column, Encoding encoding) const {
    // The end of the text lies on an existing line, so this call doesn't come back here.
    if (line >= starts_.size()) return position(bytes_.size(), encoding);
    const std::string_view text = this->line(line);
    const size_t begin = starts_[line];
    // A column within the line break is brought back to the end of the line's text.
    const size_t stop = std::min(column, text.size());
    const Replaced *next = first_replaced(begin);
    const Replaced *end = replaced_.data() + replaced_.size();
    size_t units = 0;
    for (size_t i = 0; i < stop; ++i)
        units += width(begin + i, encoding, next, end);
    return {line, units};
}

Position Document::position(size_t offset, Encoding encoding) const {
    offset = std::min(offset, bytes_.size());
    const size_t line = line_of(offset);
    return position(line, offset - starts_[line], encoding);
}

void Document::apply(const Range &range, std::string_view utf8, Encoding encoding) {
    // Both ends are resolved before anything changes, as they refer to the text before the edit.
    size_t from = offset(range.start, encoding);
    size_t to = offset(range.end, encoding);
    if (to < from) std::swap(from, to);
    std::string inserted;
    std::vector<Replaced> added;
    utf8_to_cp1252(utf8, inserted, added, from);
    bytes_.replace(from, to - from, inserted);
    // The replaced characters: those before the edit stay, those in it go,
    // the edit's own come in, and those after it move.
    const auto first = std::lower_bound(replaced_.begin(), replaced_.end(), from,
                                        [](const Replaced &r, size_t o) { return r.offset < o; });
    const auto last = std::lower_bound(first, replaced_.end(), to,
                                       [](const Replaced &r, size_t o) { return r.offset < o; });
    // Subtracting `to` first can't underflow, since these offsets are at least `to`. Replacing
    // bytes 2 to 5 with one byte moves offset 7 to 5. This must precede the erase, which
    // invalidates `last`.
    for (auto it = last; it != replaced_.end(); ++it)
        it->offset = it->offset - to + from + inserted.size();
    const auto at = replaced_.erase(first, last);
    // Inserting where the old entries were keeps the list sorted for the binary searches.
    replaced_.insert(at, added.begin(), added.end());
    index_lines();
}

} // namespace tarnock::lsp

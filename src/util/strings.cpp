// Field walking, character count and reverse search, exact match, tab
// expansion and trailing backslashes, over byte views.
#include <algorithm>

#include "tarnock/util.hpp"
#include "util/scan.hpp"

namespace tarnock::util {
namespace {

std::string_view clamp(std::string_view s) { return s.substr(0, std::min(s.size(), kMaxLength)); }

uint8_t byte(char c) { return static_cast<uint8_t>(c); }

const uint8_t *data(std::string_view s) { return reinterpret_cast<const uint8_t *>(s.data()); }

} // namespace

FieldStep next_field(std::string_view text, std::string_view delimiters, uint16_t position) {
    text = clamp(text);
    const size_t n = text.size();
    if (n == 0 || delimiters.empty()) return {false, {}, 0};
    if (position > n) return {false, {}, position};

    std::array<bool, 256> is_delimiter{};
    for (char c : delimiters)
        is_delimiter[byte(c)] = true;

    // `at` is the index of the rest's first byte; it is also the value the
    // position variable holds while delimiters are passed over.
    size_t at = position == 0 ? 0 : size_t{position} - 1;
    for (size_t pass = 0; pass < n; ++pass) {
        size_t f = at;
        while (f < n && !is_delimiter[byte(text[f])])
            ++f;
        if (f == n) return {true, text.substr(at), 0};
        if (f > at) {
            // The 1-based position of the byte after the delimiter.
            size_t next = f + 2;
            return {true, text.substr(at, f - at), next > n ? uint16_t{0} : uint16_t(next)};
        }
        ++at; // the rest begins with a delimiter: pass it over
    }
    return {false, {}, 0};
}

uint16_t count_byte(std::string_view text, std::string_view ch) {
    if (ch.empty()) return 0;
    text = clamp(text);
    return static_cast<uint16_t>(scan::count(data(text), text.size(), byte(ch[0])));
}

uint16_t last_position(std::string_view text, std::string_view ch) {
    if (ch.empty()) return 0;
    text = clamp(text);
    return static_cast<uint16_t>(scan::last_plus_one(data(text), text.size(), byte(ch[0])));
}

bool exact_match(std::string_view element, std::string_view sought) {
    if (element.size() != sought.size()) return false;
    for (size_t i = 0; i < sought.size(); ++i)
        if (element[i] != sought[i]) return false;
    return true;
}

IndexRange search_range(int16_t start, int16_t count) {
    if (count <= 0) return {};
    int32_t last = std::min<int32_t>(int32_t{start} + count - 1, INT16_MAX);
    return {start, last};
}

size_t tab_count(std::string_view line) {
    line = clamp(line);
    return scan::count(data(line), line.size(), kTab);
}

std::optional<uint16_t> expanded_length(std::string_view line, int16_t width) {
    line = clamp(line);
    const size_t t = tab_count(line);
    if (t == 0 || width < 0) return std::nullopt;
    const int64_t length =
        static_cast<int64_t>(line.size()) + static_cast<int64_t>(t) * (width - 1);
    if (length > static_cast<int64_t>(kMaxLength)) return std::nullopt;
    return static_cast<uint16_t>(length);
}

bool expand_tabs(std::string_view line, int16_t width, std::span<uint8_t> out) {
    if (width < 0) return false;
    line = clamp(line);
    return scan::expand(data(line), line.size(), kTab, static_cast<size_t>(width), out.data(),
                        out.size());
}

uint16_t add_slash_length(std::string_view path) {
    path = clamp(path);
    const size_t n = path.size();
    if (n == 0) return 0;
    if (byte(path.back()) == kBackslash || n == kMaxLength) return static_cast<uint16_t>(n);
    return static_cast<uint16_t>(n + 1);
}

bool add_slash(std::string_view path, std::span<uint8_t> out) {
    path = clamp(path);
    if (out.size() != add_slash_length(path)) return false;
    std::copy(path.begin(), path.end(), out.begin());
    if (out.size() > path.size()) out[path.size()] = kBackslash;
    return true;
}

uint16_t no_slash_length(std::string_view path) {
    path = clamp(path);
    const size_t n = path.size();
    if (n >= 4 && byte(path.back()) == kBackslash) return static_cast<uint16_t>(n - 1);
    return static_cast<uint16_t>(n);
}

} // namespace tarnock::util

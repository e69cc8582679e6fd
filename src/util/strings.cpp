// Field walking, character count and reverse search, exact match, tab
// expansion and trailing backslashes, over byte views.
#include <algorithm>

#include "simd/bytes.hpp"
#include "tarnock/util.hpp"

namespace tarnock::util {
namespace {

const uint8_t *data(std::string_view s) { return reinterpret_cast<const uint8_t *>(s.data()); }

} // namespace

FieldStep next_field(std::string_view text, std::string_view delimiters, uint16_t position) {
    text = clip(text);
    const size_t n = text.size();
    if (n == 0 || delimiters.empty()) return {false, {}, 0};
    if (position > n) return {false, {}, position};

    std::array<bool, 256> is_delimiter{};
    for (char c : delimiters)
        is_delimiter[byte(c)] = true;

    // `rest` is the index of the rest's first byte; it is also the value the
    // position variable holds while delimiters are passed over.
    size_t rest = position == 0 ? 0 : size_t{position} - 1;
    // At most n passes, n being the whole text's length wherever the walk
    // starts. When only delimiters are left, a walk from the first byte spends
    // every pass on them and gives no field, while one from a later byte has a
    // pass to spare, reaches the end and gives an empty field: ",,," gives
    // null from position 1 but "" from position 2.
    for (size_t pass = 0; pass < n; ++pass) {
        size_t f = rest;
        while (f < n && !is_delimiter[at(text, f)])
            ++f;
        if (f == n) return {true, text.substr(rest), 0};
        if (f > rest) {
            // The 1-based position of the byte after the delimiter.
            size_t next = f + 2;
            return {true, text.substr(rest, f - rest), next > n ? uint16_t{0} : uint16_t(next)};
        }
        ++rest; // the rest begins with a delimiter: pass it over
    }
    return {false, {}, 0};
}

uint16_t count_byte(std::string_view text, std::string_view ch) {
    if (ch.empty()) return 0;
    text = clip(text);
    return static_cast<uint16_t>(simd::count(data(text), text.size(), byte(ch[0])));
}

uint16_t last_position(std::string_view text, std::string_view ch) {
    if (ch.empty()) return 0;
    text = clip(text);
    return static_cast<uint16_t>(simd::last_plus_one(data(text), text.size(), byte(ch[0])));
}

IndexRange search_range(int16_t start, int16_t count) {
    if (count <= 0) return {};
    int32_t last = std::min<int32_t>(int32_t{start} + count - 1, INT16_MAX);
    return {start, last};
}

size_t tab_count(std::string_view line) {
    line = clip(line);
    return simd::count(data(line), line.size(), kTab);
}

std::optional<uint16_t> expanded_length(std::string_view line, int16_t width) {
    line = clip(line);
    const size_t t = tab_count(line);
    if (t == 0 || width < 0) return std::nullopt;
    const int64_t length =
        static_cast<int64_t>(line.size()) + static_cast<int64_t>(t) * (width - 1);
    if (length > static_cast<int64_t>(kMaxLength)) return std::nullopt;
    return static_cast<uint16_t>(length);
}

bool expand_tabs(std::string_view line, int16_t width, std::span<uint8_t> out) {
    if (width < 0) return false;
    line = clip(line);
    return simd::expand(data(line), line.size(), kTab, static_cast<size_t>(width), out.data(),
                        out.size());
}

uint16_t add_slash_length(std::string_view path) {
    path = clip(path);
    const size_t n = path.size();
    if (n == 0) return 0;
    if (byte(path.back()) == kBackslash || n == kMaxLength) return static_cast<uint16_t>(n);
    return static_cast<uint16_t>(n + 1);
}

bool add_slash(std::string_view path, std::span<uint8_t> out) {
    path = clip(path);
    if (out.size() != add_slash_length(path)) return false;
    std::copy(path.begin(), path.end(), out.begin());
    if (out.size() > path.size()) out[path.size()] = kBackslash;
    return true;
}

uint16_t no_slash_length(std::string_view path) {
    path = clip(path);
    const size_t n = path.size();
    if (n >= 4 && byte(path.back()) == kBackslash) return static_cast<uint16_t>(n - 1);
    return static_cast<uint16_t>(n);
}

} // namespace tarnock::util

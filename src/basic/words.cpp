// Words of a line of BASIC source: the identifier scanner and the token test.
#include <cstdint>
#include <string_view>

#include "tarnock/basic.hpp"

namespace tarnock::basic {
namespace {

constexpr WordStep none() { return {}; }

// The length of the word that begins at window index i (an IdentStartSet byte,
// or the point in front of a digit). A "!" from the word's third byte on
// joins it only when an IdentCharSet byte follows inside the window.
size_t word_length(std::string_view w, size_t i) {
    const size_t r = w.size();
    size_t length = 1;
    while (i + length < r && IdentCharSet[at(w, i + length)]) {
        ++length;
        const size_t next = i + length;
        if (next < r && at(w, next) == '!' && (next + 1 == r || !IdentCharSet[at(w, next + 1)]))
            break;
    }
    return length;
}

// The length of the string literal that opens at window index i: up to its
// closing quote, doubled quotes left inside; an unclosed one runs to the end.
size_t literal_length(std::string_view w, size_t i) {
    const size_t r = w.size();
    size_t j = i + 1;
    while (j < r) {
        if (at(w, j) != kQuote) {
            ++j;
        } else if (j == r - 1 || at(w, j + 1) != kQuote) {
            return j - i + 1;
        } else {
            j += 2;
        }
    }
    // Unclosed: up to the last byte that is not a trailing space.
    size_t end = r;
    while (end > i + 1 && at(w, end - 1) == kSpace)
        --end;
    return end - i;
}

bool is_rem(std::string_view w, size_t i) {
    auto is = [&](size_t k, uint8_t lower) { return ascii_lower(at(w, i + k)) == lower; };
    return is(0, 'r') && is(1, 'e') && is(2, 'm');
}

// ASCII letters fold only; a byte of 0x80-0xFF reaches rcase() as a negative
// number, which comes back as it was.
constexpr int16_t widen(uint8_t b) { return static_cast<int16_t>(static_cast<int8_t>(b)); }

} // namespace

WordStep next_word(std::string_view line, uint16_t position) {
    line = clip(line);
    const size_t n = line.size();
    if (n == 0 || position > n) return none();
    const size_t b = position == 0 ? 0 : position - 1u;
    // The window: the line from b on, less its trailing spaces. A space is no
    // word byte, so a word or literal found in the window is the same whether
    // the trailing spaces are cut off or not; the window's end is looked for
    // only where it decides something (an unclosed literal, and whether
    // anything follows a word), so that a walk over a line ending in many
    // spaces does not pass over them once per word.
    const std::string_view w = line.substr(b);
    const size_t r = w.size();

    size_t i = 0, length = 0;
    while (true) {
        if (i >= r) return none();
        const uint8_t c = at(w, i);
        if (IdentStartSet[c]) {
            if (DigitSet[c] && i > 0 && at(w, i - 1) == '.') --i;
            length = word_length(w, i);
            if (length == 1 && at(w, i) == '&') {
                ++i;
                continue;
            }
            if (length == 3 && is_rem(w, i)) return none();
            break;
        }
        if (c == kQuote) {
            length = literal_length(w, i);
            break;
        }
        if (c == kApostrophe) return none();
        ++i;
    }

    // e: the 1-based position of the word's last byte.
    const size_t e = b + i + length;
    WordStep step{true, w.substr(i, length), 0};
    // At most one byte before the trailing spaces: the walk is over.
    size_t after = e + 1;
    while (after < n && at(line, after) == kSpace)
        ++after;
    if (after >= n)
        step.position = 0;
    else if (at(line, e) == kApostrophe)
        step.position = static_cast<uint16_t>(e + 1);
    else
        step.position = static_cast<uint16_t>(e + 2);
    return step;
}

bool has_token(std::string_view text, std::string_view token) {
    text = clip(text);
    token = clip(token);
    const size_t tl = token.size(), xl = text.size();
    if (tl == 0 || xl == 0) return false;
    const uint8_t first = at(token, 0);
    const auto swapped = static_cast<uint8_t>(rcase(widen(first)) & 0xFF);
    size_t from = 0;
    // Once no exact first byte is left from `from` on, none is left from any
    // later place: the swapped byte alone is searched from then on, so each
    // byte of the text is searched once.
    bool exact_left = true;
    while (true) {
        size_t k = std::string_view::npos;
        if (exact_left) {
            k = text.find(static_cast<char>(first), from);
            exact_left = k != std::string_view::npos;
        }
        if (!exact_left) k = text.find(static_cast<char>(swapped), from);
        if (k == std::string_view::npos) return false;
        if (xl - k < tl) return false;
        if (k == 0 || TokenDelimiterSet[at(text, k - 1)]) {
            size_t m = 1;
            while (m < tl) {
                const uint8_t x = at(text, k + m), t = at(token, m);
                if (x != t && widen(x) != rcase(widen(t))) break;
                ++m;
            }
            if (m == tl) return true;
        }
        from = k + 1;
        if (from >= xl) return false;
    }
}

} // namespace tarnock::basic

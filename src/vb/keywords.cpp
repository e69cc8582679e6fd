#include "tarnock/vb/keywords.hpp"

#include <algorithm>

#include "tarnock/bytes.hpp"

namespace tarnock::vb {
namespace {

static_assert(std::is_sorted(kKeywords.begin(), kKeywords.end()));

constexpr size_t kLongest = 10;

// The keywords by first letter: [kFirst[c - 'A'], kFirst[c - 'A' + 1]).
constexpr std::array<uint8_t, 27> kFirst = [] {
    std::array<uint8_t, 27> first{};
    size_t k = 0;
    for (size_t c = 0; c <= 26; ++c) {
        while (k < kKeywords.size() && static_cast<size_t>(kKeywords[k][0] - 'A') < c)
            ++k;
        first[c] = static_cast<uint8_t>(k);
    }
    return first;
}();

// For each first letter, the lengths its keywords have, as bits.
constexpr std::array<uint16_t, 26> kLengths = [] {
    std::array<uint16_t, 26> lengths{};
    for (std::string_view k : kKeywords)
        lengths[static_cast<size_t>(k[0] - 'A')] |= static_cast<uint16_t>(1u << k.size());
    return lengths;
}();

} // namespace

int keyword_id(std::string_view word) {
    if (word.size() < 2 || word.size() > kLongest) return -1;
    const uint8_t c = ascii_upper(static_cast<uint8_t>(word[0]));
    if (c < 'A' || c > 'Z' || (kLengths[c - 'A'] & (1u << word.size())) == 0) return -1;
    for (size_t k = kFirst[c - 'A']; k < kFirst[c - 'A' + 1u]; ++k) {
        const std::string_view key = kKeywords[k];
        if (key.size() != word.size()) continue;
        size_t i = 1;
        while (i < key.size() && ascii_upper(static_cast<uint8_t>(word[i])) == key[i])
            ++i;
        if (i == key.size()) return static_cast<int>(k);
    }
    return -1;
}

} // namespace tarnock::vb

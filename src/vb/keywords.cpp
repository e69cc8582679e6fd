#include "tarnock/vb/keywords.hpp"

#include <algorithm>

#include "tarnock/vb/lines.hpp"

namespace tarnock::vb {
namespace {

static_assert(std::is_sorted(kKeywords.begin(), kKeywords.end()));
// keyword_key() clears bit 0x20 of every byte, which tells a word from a
// keyword only if every keyword is upper-case letters alone.
static_assert(std::all_of(kKeywords.begin(), kKeywords.end(), [](std::string_view w) {
    return std::all_of(w.begin(), w.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}));
static_assert(kKeywords.size() < 255);

using detail::KeywordKey;
using detail::KeywordTable;

// The key of `n` bytes, byte(i) giving each; the same loads as keyword_key()
// makes with memcpy, so that the table can be made at compile time.
template <typename Byte> constexpr KeywordKey make_key(size_t n, Byte byte) {
    auto bytes = [&](size_t from, size_t count) {
        uint64_t v = 0;
        for (size_t i = 0; i < count; ++i)
            v |= uint64_t{byte(from + i)} << (8 * i);
        return v;
    };
    KeywordKey k;
    if (n < 4)
        k.head = bytes(0, 2) | bytes(n - 2, 2) << 16;
    else if (n <= 8)
        k.head = bytes(0, 4) | bytes(n - 4, 4) << 32;
    else {
        k.head = bytes(0, 8);
        k.tail = bytes(n - 2, 2);
    }
    k.tail |= uint64_t{n} << 16;
    return k;
}

// The multiplier puts no two keywords in one slot. It was found ahead of
// time, trying odd numbers in turn: too long a search for the compiler.
constexpr KeywordTable make_table() {
    KeywordTable t;
    t.multiplier = 0x6DCD0E2F76E00B31u;
    t.keys[0] = KeywordKey{~uint64_t{0}, ~uint64_t{0}};
    for (size_t k = 0; k < kKeywords.size(); ++k) {
        const std::string_view w = kKeywords[k];
        t.keys[k + 1] = make_key(w.size(), [w](size_t i) { return static_cast<uint8_t>(w[i]); });
        uint8_t &slot = t.slots[detail::keyword_slot(t.keys[k + 1], t.multiplier)];
        if (slot != 0) throw "two keywords in one slot";
        slot = static_cast<uint8_t>(k + 1);
    }
    return t;
}

} // namespace

constinit const KeywordTable detail::keyword_table = make_table();

} // namespace tarnock::vb

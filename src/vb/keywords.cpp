#include "tarnock/vb/keywords.hpp"

#include <algorithm>

#include "tarnock/vb/lines.hpp"

namespace tarnock::vb {
namespace {

static_assert(std::is_sorted(kKeywords.begin(), kKeywords.end()));

constexpr size_t kShortest = 2, kLongest = 10;

// A word of kShortest to kLongest bytes as two numbers: every byte is in
// `head` or `tail`, some twice, and the length is in `tail`, so that two
// words of the same length are equal exactly when their keys are.
struct Key {
    uint64_t head = 0, tail = 0;
    constexpr bool operator==(const Key &) const = default;
};

// The key of `n` bytes, byte(i) giving each; the same loads as key() below
// makes with memcpy, so that the table can be made at compile time.
template <typename Byte> constexpr Key make_key(size_t n, Byte byte) {
    auto bytes = [&](size_t from, size_t count) {
        uint64_t v = 0;
        for (size_t i = 0; i < count; ++i)
            v |= uint64_t{byte(from + i)} << (8 * i);
        return v;
    };
    Key k;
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

inline uint64_t load2(const char *p) {
    return uint64_t{static_cast<uint8_t>(p[0])} | uint64_t{static_cast<uint8_t>(p[1])} << 8;
}

// The key of a word of kShortest to kLongest bytes, its ASCII letters folded.
inline Key key(const char *p, size_t n) {
    Key k;
    if (n < 4)
        k.head = load2(p) | load2(p + n - 2) << 16;
    else if (n <= 8)
        k.head = detail::load4(p) | detail::load4(p + n - 4) << 32;
    else {
        k.head = detail::load8(p);
        k.tail = detail::fold8(load2(p + n - 2));
    }
    k.head = detail::fold8(k.head);
    k.tail |= uint64_t{n} << 16;
    return k;
}

constexpr unsigned kSlotBits = 9;
constexpr size_t kSlots = size_t{1} << kSlotBits;
static_assert(kKeywords.size() < 255 && kKeywords.size() * 3 < kSlots);

constexpr size_t slot_of(const Key &k) {
    return static_cast<size_t>(((k.head ^ (k.tail << 40) ^ k.tail) * 0x9E3779B97F4A7C15u) >>
                               (64 - kSlotBits));
}

constexpr std::array<Key, kKeywords.size()> kKeys = [] {
    std::array<Key, kKeywords.size()> keys{};
    for (size_t k = 0; k < kKeywords.size(); ++k) {
        const std::string_view w = kKeywords[k];
        keys[k] = make_key(w.size(), [w](size_t i) { return static_cast<uint8_t>(w[i]); });
    }
    return keys;
}();

// An open-addressed table of the keywords by key: each slot holds a
// keyword's number plus one, or 0; a keyword that finds its slot taken goes
// to the next free one.
constexpr std::array<uint8_t, kSlots> kTable = [] {
    std::array<uint8_t, kSlots> table{};
    for (size_t k = 0; k < kKeys.size(); ++k) {
        size_t s = slot_of(kKeys[k]);
        while (table[s] != 0)
            s = (s + 1) % kSlots;
        table[s] = static_cast<uint8_t>(k + 1);
    }
    return table;
}();

} // namespace

int keyword_id(std::string_view word) {
    const size_t n = word.size();
    if (n < kShortest || n > kLongest) return -1;
    const Key k = key(word.data(), n);
    for (size_t s = slot_of(k);; s = (s + 1) % kSlots) {
        const uint8_t e = kTable[s];
        if (e == 0) return -1;
        if (kKeys[e - 1u] == k) return e - 1;
    }
}

} // namespace tarnock::vb

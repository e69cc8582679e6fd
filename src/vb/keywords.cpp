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

// The keywords' keys, from 1; 0 holds a key no word has.
constexpr std::array<Key, kKeywords.size() + 1> kKeys = [] {
    std::array<Key, kKeywords.size() + 1> keys{};
    keys[0] = Key{~uint64_t{0}, ~uint64_t{0}};
    for (size_t k = 0; k < kKeywords.size(); ++k) {
        const std::string_view w = kKeywords[k];
        keys[k + 1] = make_key(w.size(), [w](size_t i) { return static_cast<uint8_t>(w[i]); });
    }
    return keys;
}();

// Buckets of two slots, each the number of a key in kKeys or 0: every
// keyword is in the bucket its key's hash names, so that a word is looked
// for in one bucket, both slots at once. The multiplier is the first that
// puts no more than two keywords in any bucket.
constexpr unsigned kBucketBits = 9;
constexpr size_t kBuckets = size_t{1} << kBucketBits;
static_assert(kKeywords.size() < 255);

struct Table {
    uint64_t multiplier = 0;
    std::array<uint8_t, 2 * kBuckets> slots{};
};

constexpr size_t bucket(const Key &k, uint64_t multiplier) {
    return static_cast<size_t>(((k.head ^ (k.tail << 40) ^ k.tail) * multiplier) >>
                               (64 - kBucketBits));
}

constexpr Table kTable = [] {
    for (uint64_t m = 0x9E3779B97F4A7C15u;; m += 0x5851F42D4C957F2Eu) {
        Table t;
        t.multiplier = m | 1;
        bool fits = true;
        for (size_t k = 1; k < kKeys.size() && fits; ++k) {
            const size_t b = 2 * bucket(kKeys[k], t.multiplier);
            if (t.slots[b] == 0)
                t.slots[b] = static_cast<uint8_t>(k);
            else if (t.slots[b + 1] == 0)
                t.slots[b + 1] = static_cast<uint8_t>(k);
            else
                fits = false;
        }
        if (fits) return t;
    }
}();

bool same_key(const Key &a, const Key &b) { return ((a.head ^ b.head) | (a.tail ^ b.tail)) == 0; }

} // namespace

int keyword_id(std::string_view word) {
    const size_t n = word.size();
    if (n < kShortest || n > kLongest) return -1;
    const Key k = key(word.data(), n);
    const size_t b = 2 * bucket(k, kTable.multiplier);
    const uint8_t first = kTable.slots[b], second = kTable.slots[b + 1];
    const int found = same_key(kKeys[first], k) ? first - 1 : -1;
    return same_key(kKeys[second], k) ? second - 1 : found;
}

} // namespace tarnock::vb

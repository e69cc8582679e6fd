#include "tarnock/vb/index.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tarnock/bytes.hpp"
#include "tarnock/vb/lines.hpp"
#include "tarnock/vb/threads.hpp"

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

namespace tarnock::vb {

#if defined(_WIN32)
// Without mmap the blocks come from the heap, in pages of the usual size.
void *Pages::map(size_t bytes, bool, bool) { return std::malloc(bytes); }

void Pages::Unmap::operator()(void *p) const { std::free(p); }
#else
void *Pages::map(size_t bytes, bool huge, bool whole) {
    // Where huge, mapped a huge page larger, then cut to its boundaries.
    const size_t extra = huge ? kHuge : 0;
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
    if (whole && !huge) flags |= MAP_POPULATE;
#else
    (void)whole;
#endif
    void *p = mmap(nullptr, bytes + extra, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    if (!huge) return p;
    char *const at = static_cast<char *>(p);
    const size_t head = (kHuge - reinterpret_cast<uintptr_t>(at) % kHuge) % kHuge;
    if (head != 0) munmap(at, head);
    munmap(at + head + bytes, kHuge - head);
#ifdef MADV_HUGEPAGE
    madvise(at + head, bytes, MADV_HUGEPAGE);
#endif
    return at + head;
}

void Pages::Unmap::operator()(void *p) const {
    if (p != nullptr) munmap(p, bytes);
}
#endif

std::string_view Arena::copy(std::string_view bytes) {
    if (bytes.empty()) return {};
    if (bytes.size() > left_) {
        const size_t size = std::max(kBlock, bytes.size());
        blocks_.push_back(std::make_unique<char[]>(size));
        at_ = blocks_.back().get();
        left_ = size;
    }
    std::memcpy(at_, bytes.data(), bytes.size());
    const std::string_view out(at_, bytes.size());
    at_ += bytes.size();
    left_ -= bytes.size();
    return out;
}

namespace {

// The bytes at p, n of them (under 8), as a little-endian number, read in
// pieces that may overlap and never past the end.
uint64_t load_short(const char *p, size_t n) {
    if (n >= 4) return detail::load4(p) | detail::load4(p + n - 4) << (8 * (n - 4));
    if (n == 0) return 0;
    return uint64_t{static_cast<uint8_t>(p[0])} |
           uint64_t{static_cast<uint8_t>(p[n / 2])} << (8 * (n / 2)) |
           uint64_t{static_cast<uint8_t>(p[n - 1])} << (8 * (n - 1));
}

uint64_t load8(const char *p) { return detail::load8(p); }

constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;

// Whether the names `a` and `b`, their heads equal, are the same name: only
// the bytes past the head are left to compare.
bool same_past_head(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.size() <= 16 || vb::same_name(a.substr(16), b.substr(16)));
}

// NameHead::of() and hash(), inline where a line's names are taken at once.
[[gnu::always_inline]] inline NameHead head_of(std::string_view s) {
    using vb::detail::fold8;
    const char *p = s.data();
    const size_t n = s.size();
    NameHead h;
    if (n >= 16) {
        h.word[0] = fold8(load8(p));
        h.word[1] = fold8(load8(p + 8));
    } else if (n >= 8) {
        // The second word's bytes read from the last eight, the ones of the
        // first word shifted out (all of them where n is 8).
        h.word[0] = fold8(load8(p));
        h.word[1] = fold8(load8(p + n - 8)) >> (8 * (16 - n) - 1) >> 1;
    } else {
        h.word[0] = fold8(load_short(p, n));
    }
    return h;
}

// The length and head mixed, then eight bytes at a time past the head.
[[gnu::always_inline]] inline uint64_t hash_of(const NameHead &head, std::string_view s) {
    using vb::detail::fold8;
    const uint64_t *const word = head.word;
    uint64_t h = (s.size() * kMul) ^ word[0];
    h *= kMul;
    h ^= h >> 32;
    h = (h ^ word[1]) * kMul;
    if (s.size() > 16) {
        const char *p = s.data() + 16;
        size_t n = s.size() - 16;
        for (; n >= 8; n -= 8, p += 8) {
            h ^= h >> 32;
            h = (h ^ fold8(load8(p))) * kMul;
        }
        h ^= h >> 32;
        h = (h ^ fold8(load_short(p, n))) * kMul;
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return h ^ (h >> 32);
}

// Whether a and b are the same bytes: names and scopes are short, and a call
// to memcmp() for each costs more than comparing them eight bytes at a time.
inline bool same_bytes(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const char *p = a.data(), *q = b.data();
    if (n < 8) return load_short(p, n) == load_short(q, n);
    for (size_t i = 0; i + 8 < n; i += 8)
        if (load8(p + i) != load8(q + i)) return false;
    return load8(p + n - 8) == load8(q + n - 8);
}

// Bit k set where byte k of the first 16 of `s` is a lower-case letter a-z
// (for under 16 bytes, in the layout of head_of()'s words): two spellings of
// one head and length up to 16 are the same bytes where their bits are.
[[gnu::always_inline]] inline uint16_t case_bits(std::string_view s) {
    using vb::detail::fold8;
    const char *p = s.data();
    const size_t n = s.size();
    uint64_t w0 = 0, w1 = 0;
    if (n >= 8) {
        w0 = load8(p);
        w1 = load8(p + std::min<size_t>(n, 16) - 8);
    } else {
        w0 = load_short(p, n);
    }
    // Each lower-case letter's 0x20 bit gathered into the top byte.
    const auto gather = [](uint64_t x) {
        return static_cast<uint16_t>(((x ^ fold8(x)) >> 5) * 0x0102040810204080ull >> 56);
    };
    return static_cast<uint16_t>(gather(w0) | gather(w1) << 8);
}

} // namespace

NameHead NameHead::of(std::string_view s) { return head_of(s); }

uint64_t NameHead::hash(std::string_view s) const { return hash_of(*this, s); }

uint64_t folded_hash(std::string_view s) { return NameHead::of(s).hash(s); }

namespace {

// Every view of a Definition is recorded; a new field must be recorded too.
struct DefinitionFields {
    std::string_view name;
    Kind kind;
    Access access;
    std::string_view module;
    Kind module_kind;
    std::string_view parent;
    Kind parent_kind;
    std::string_view lib;
    size_t line, column;
    std::string_view text;
    bool continued;
};
static_assert(sizeof(Definition) == sizeof(DefinitionFields),
              "every field of Definition is recorded");

} // namespace

FileIndex::FileIndex(bool places, bool texts) : places_on_(places), texts_on_(texts), slots_(256) {}

void FileIndex::clear() {
    store_.clear();
    // The slots as large as the largest file has needed: a smaller file's
    // are emptied one by one, each found as intern() found it.
    if (names_.size() * 8 >= slots_.size()) {
        std::fill(slots_.begin(), slots_.end(), 0u);
    } else {
        const size_t mask = slots_.size() - 1;
        for (uint32_t id = 0; id < names_.size(); ++id) {
            size_t k = names_[id].hash & mask;
            while (slots_[k] != id + 1)
                k = (k + 1) & mask;
            slots_[k] = 0;
        }
    }
    names_.clear();
    defs_.clear();
    places_.clear();
    module_ = parent_ = {};
    grouped_ = false;
}

FileIndex::Span FileIndex::keep(std::string_view bytes) {
    // Every empty span is the same, so that equal spans tell equal bytes.
    if (bytes.empty()) return Span{};
    const Span s{static_cast<uint32_t>(store_.size()), static_cast<uint32_t>(bytes.size())};
    store_.append(bytes);
    return s;
}

// The name's id in the file; a new name's spelling is `*kept` if given,
// else kept now.
uint32_t FileIndex::intern(std::string_view spelling, const Span *kept) {
    const NameHead head = head_of(spelling);
    return intern(spelling, head, hash_of(head, spelling), kept);
}

// The same for a name whose head and hash are made.
uint32_t FileIndex::intern(std::string_view spelling, const NameHead &head, uint64_t hash,
                           const Span *kept) {
    size_t mask = slots_.size() - 1;
    size_t k = hash & mask;
    for (; slots_[k] != 0; k = (k + 1) & mask) {
        const Name &n = names_[slots_[k] - 1];
        if (n.head == head && n.spelling.size == spelling.size() &&
            (spelling.size() <= 16 || same_past_head(view(n.spelling), spelling)))
            return slots_[k] - 1;
    }
    if ((names_.size() + 1) * 2 > slots_.size()) {
        slots_.assign(slots_.size() * 2, 0u);
        mask = slots_.size() - 1;
        for (uint32_t id = 0; id < names_.size(); ++id) {
            size_t j = names_[id].hash & mask;
            while (slots_[j] != 0)
                j = (j + 1) & mask;
            slots_[j] = id + 1;
        }
        for (k = hash & mask; slots_[k] != 0; k = (k + 1) & mask) {
        }
    }
    const auto id = static_cast<uint32_t>(names_.size());
    Name n;
    n.hash = hash;
    n.head = head;
    n.spelling = kept != nullptr ? *kept : keep(spelling);
    names_.push_back(n);
    slots_[k] = id + 1;
    return id;
}

void FileIndex::definition(const Definition &d) {
    // Made where it is kept; its views are rebuilt from the spans.
    Def &rec = defs_.emplace_back();
    rec.def.kind = d.kind;
    rec.def.access = d.access;
    rec.def.module_kind = d.module_kind;
    rec.def.parent_kind = d.parent_kind;
    rec.def.line = d.line;
    rec.def.column = d.column;
    rec.def.continued = d.continued;
    rec.spelling = keep(d.name);
    rec.name = intern(d.name, &rec.spelling);
    rec.case_bits = case_bits(d.name);
    Name &n = names_[rec.name];
    if (n.last_def != UINT32_MAX) {
        const Def::Fields &last = defs_[n.last_def].def;
        rec.goes_back = d.line < last.line || (d.line == last.line && d.column < last.column);
    }
    n.last_def = static_cast<uint32_t>(defs_.size() - 1);
    // A file's definitions mostly share their module and parent.
    if (!same_bytes(d.module, view(module_))) module_ = keep(d.module);
    if (!same_bytes(d.parent, view(parent_))) parent_ = keep(d.parent);
    rec.module = module_;
    rec.parent = parent_;
    if (!d.lib.empty()) rec.lib = keep(d.lib);
    if (texts_on_ && !d.text.empty()) rec.text = keep(d.text);
}

void FileIndex::use(const Use &u) { add_use(intern(u.name, nullptr), u.member, u.line); }

inline void FileIndex::add_use(uint32_t id, bool member, uint64_t line) {
    Name &n = names_[id];
    ++n.uses;
    if (!places_on_) return;
    if (n.last_place != UINT32_MAX && places_[n.last_place].line == line) {
        Place &last = places_[n.last_place];
        last.member = last.member && member;
        return;
    }
    n.last_place = static_cast<uint32_t>(places_.size());
    places_.push_back(Place{id, member, line});
}

// intern() where uses() finds no name at the first slot, out of line so that
// its loop stays small.
[[gnu::noinline]] uint32_t FileIndex::intern_out_of_line(std::string_view spelling, uint64_t low,
                                                         uint64_t high, uint64_t hash) {
    NameHead head;
    head.word[0] = low;
    head.word[1] = high;
    return intern(spelling, head, hash, nullptr);
}

void FileIndex::uses(const Use *list, size_t n) {
    // In runs of a fixed size, so that the heads and hashes stay on the
    // stack however long the line; the arrays are not filled beforehand.
    constexpr size_t kRun = 32;
    uint64_t low[kRun], high[kRun], hashes[kRun];
    for (size_t at = 0; at < n; at += kRun) {
        const size_t run = std::min(kRun, n - at);
        const Use *const u = list + at;
        for (size_t k = 0; k < run; ++k) {
            const NameHead head = head_of(u[k].name);
            low[k] = head.word[0];
            high[k] = head.word[1];
            hashes[k] = hash_of(head, u[k].name);
        }
        // The tables as they stand, taken again after intern(), which may
        // add a name and grow them.
        const uint32_t *slots = slots_.data();
        size_t mask = slots_.size() - 1;
        for (size_t k = 0; k < run; ++k) {
            // Mostly the first slot probed holds the name, and its head
            // tells it whole: the name is no longer than 16 bytes.
            const std::string_view name = u[k].name;
            const uint32_t s = slots[hashes[k] & mask];
            uint32_t id;
            if (s != 0 && name.size() <= 16 && names_[s - 1].head.word[0] == low[k] &&
                names_[s - 1].head.word[1] == high[k] &&
                names_[s - 1].spelling.size == name.size()) {
                id = s - 1;
            } else {
                id = intern_out_of_line(name, low[k], high[k], hashes[k]);
                slots = slots_.data();
                mask = slots_.size() - 1;
            }
            add_use(id, u[k].member, u[k].line);
        }
    }
}

Index::Index(bool places, bool texts, unsigned shard_bits, uint64_t most_places)
    : places_on_(places), texts_on_(texts), shard_bits_(std::min(shard_bits, kShardBits)),
      most_places_(std::min(most_places, kMostPlaces)), shards_(size_t{1} << shard_bits_) {
    // A shard's last segment is resident whole in huge pages: one such is
    // little, one for each of many shards is not.
    shards_[0].huge_pages = shards_.size() == 1;
    if (shards_[0].huge_pages) shards_[0].def_bits = kHugeDefBlockBits;
}

// A slot holds the name's number + 1 in its low half and the high half of
// its hash in the other, so that most probes need not look at the name.
inline size_t Index::Shard::slot(std::string_view spelling, const NameHead &head,
                                 uint64_t hash) const {
    const size_t mask = slots.size() - 1;
    const auto tag = static_cast<uint32_t>(hash >> 32);
    for (size_t k = hash & mask;; k = (k + 1) & mask) {
        const uint64_t s = slots[k];
        if (s == 0) return k;
        if (static_cast<uint32_t>(s >> 32) != tag) continue;
        const Name &n = names[static_cast<uint32_t>(s) - 1];
        if (n.head == head && same_past_head(n.spelling, spelling)) return k;
    }
}

// The name whose slot is the first the hash probes, if the slot's half of
// the hash is the hash's; null otherwise.
static const Index::Name *first_probed(const std::vector<uint64_t> &slots,
                                       const std::vector<Index::Name> &names, uint64_t hash) {
    const uint64_t s = slots[hash & (slots.size() - 1)];
    if (s == 0 || static_cast<uint32_t>(s >> 32) != static_cast<uint32_t>(hash >> 32))
        return nullptr;
    return &names[static_cast<uint32_t>(s) - 1];
}

void Index::Shard::ask_name(uint64_t hash) const {
    if (const Name *n = first_probed(slots, names, hash)) __builtin_prefetch(n);
}

void Index::Shard::ask_place(uint32_t id) const {
    const Name &n = names[id];
    if (n.room != 0)
        __builtin_prefetch(pool(n.last_block) + block_size(n.blocks - 1) - n.room + 1, 1);
}

void Index::Shard::grow() {
    std::vector<uint64_t> old(slots.size() * 2);
    old.swap(slots);
    const size_t mask = slots.size() - 1;
    for (uint64_t s : old) {
        if (s == 0) continue;
        const Name &n = names[static_cast<uint32_t>(s) - 1];
        size_t k = n.head.hash(n.spelling) & mask;
        while (slots[k] != 0)
            k = (k + 1) & mask;
        slots[k] = s;
    }
}

// Inline where a file's names are taken; a new name out of line.
[[gnu::always_inline]] inline uint32_t Index::Shard::intern(std::string_view spelling,
                                                            const NameHead &head, uint64_t hash) {
    const size_t k = slot(spelling, head, hash);
    if (slots[k] != 0) return static_cast<uint32_t>(slots[k]) - 1;
    return add_name(spelling, head, hash, k);
}

// The name intern() did not find, for the empty slot k.
[[gnu::noinline]] uint32_t Index::Shard::add_name(std::string_view spelling, const NameHead &head,
                                                  uint64_t hash, size_t k) {
    if ((names.size() + 1) * 2 > slots.size()) {
        grow();
        k = slot(spelling, head, hash);
    }
    const auto id = static_cast<uint32_t>(names.size());
    Name n;
    n.spelling = arena.copy(spelling);
    n.head = head;
    n.case_bits = case_bits(spelling);
    names.push_back(n);
    slots[k] = (hash >> 32 << 32) | (id + 1u);
    return id;
}

void Index::take(uint32_t file, const FileIndex &from) { take_names(kShards, file, from); }

void Index::take_shard(unsigned shard, uint32_t file, const FileIndex &from) {
    take_names(shard, file, from);
}

void Index::group(FileIndex &file) const {
    FileIndex::Grouped &g = file.grouped;
    const size_t shards = shards_.size();
    // A counting sort of each list by the shard of its names.
    std::vector<uint8_t> &shard_of = g.shard_of;
    shard_of.resize(file.names_.size());
    uint32_t counts[3][FileIndex::kMostShards + 1] = {};
    for (size_t k = 0; k < file.names_.size(); ++k) {
        shard_of[k] = static_cast<uint8_t>(shard_index(file.names_[k].hash));
        ++counts[0][shard_of[k] + 1];
    }
    for (const FileIndex::Def &d : file.defs_)
        ++counts[1][shard_of[d.name] + 1];
    for (const FileIndex::Place &p : file.places_)
        ++counts[2][shard_of[p.name] + 1];
    for (size_t s = 0; s < shards; ++s) {
        for (auto &c : counts)
            c[s + 1] += c[s];
    }
    for (size_t s = 0; s <= shards; ++s) {
        g.name_at[s] = counts[0][s];
        g.def_at[s] = counts[1][s];
        g.place_at[s] = counts[2][s];
    }
    g.names.resize(file.names_.size());
    g.defs.resize(file.defs_.size());
    g.places.resize(file.places_.size());
    for (uint32_t k = 0; k < file.names_.size(); ++k)
        g.names[counts[0][shard_of[k]]++] = k;
    for (uint32_t k = 0; k < file.defs_.size(); ++k)
        g.defs[counts[1][shard_of[file.defs_[k].name]]++] = k;
    for (uint32_t k = 0; k < file.places_.size(); ++k)
        g.places[counts[2][shard_of[file.places_[k].name]]++] = file.places_[k];
    file.grouped_ = true;
}

void Index::take_names(unsigned only, uint32_t file, const FileIndex &from) {
    constexpr uint32_t kOther = UINT32_MAX; // a name of another shard
    std::vector<uint32_t> &local = only == kShards ? local_ : shards_[only].local;
    local.resize(from.names_.size());
    // The file's names in the order it met them, so that a name keeps the
    // spelling of the first file that has it.
    const auto take_name = [&](uint32_t k, unsigned s) __attribute__((always_inline)) {
        const FileIndex::Name &n = from.names_[k];
        Shard &shard = shards_[s];
        const uint32_t id = shard.intern(from.view(n.spelling), n.head, n.hash);
        shard.names[id].uses += n.uses;
        local[k] = id << shard_bits_ | s;
    };
    const uint32_t shard_mask = static_cast<uint32_t>(shards_.size() - 1);
    // Place k of the file is kept if it is among the first most_places_ of
    // the index.
    const uint64_t before = shards_[only == kShards ? 0 : only].places_before;
    const uint64_t room = most_places_ - std::min(before, most_places_);
    const auto take_place = [&](uint32_t k) {
        const FileIndex::Place &p = from.places_[k];
        const uint32_t name = local[p.name];
        Shard &shard = shards_[name & shard_mask];
        if (k >= room)
            shard.full = true;
        else
            shard.add_place(name >> shard_bits_, file, p.line, p.member);
    };
    if (only == kShards) {
        for (Shard &s : shards_)
            s.places_before += from.places_.size();
    } else {
        shards_[only].places_before += from.places_.size();
    }
    // The names and places are mostly out of the cache: what each reads is
    // asked for some way ahead of it (ask_slot() and the rest).
    constexpr uint32_t kAhead = 8;
    constexpr unsigned kSteps = 2;
    // Places that all go to one shard, every one of them kept, each as it
    // stands.
    const auto take_all = [&](Shard &shard, const FileIndex::Place *places, uint32_t count) {
        for (uint32_t k = 0; k < count; ++k) {
            if (k + kAhead < count) shard.ask_place(local[places[k + kAhead].name] >> shard_bits_);
            const FileIndex::Place &p = places[k];
            shard.add_place(local[p.name] >> shard_bits_, file, p.line, p.member);
        }
    };
    const auto ask_name = [&](uint32_t k, unsigned s, unsigned step) {
        const uint64_t hash = from.names_[k].hash;
        if (step == 2)
            shards_[s].ask_slot(hash);
        else
            shards_[s].ask_name(hash);
    };
    if (only != kShards && from.grouped_) {
        // Only the shard's own, sorted out beforehand.
        const FileIndex::Grouped &g = from.grouped;
        const uint32_t names_end = g.name_at[only + 1];
        for (uint32_t k = g.name_at[only]; k < names_end; ++k) {
            for (unsigned step = 1; step <= kSteps; ++step)
                if (k + step * kAhead < names_end) ask_name(g.names[k + step * kAhead], only, step);
            take_name(g.names[k], only);
        }
        for (uint32_t k = g.def_at[only]; k < g.def_at[only + 1]; ++k) {
            const FileIndex::Def &rec = from.defs_[g.defs[k]];
            take_def(local[rec.name], file, from, rec);
        }
        if (!places_on_) return;
        if (from.places_.size() <= room) {
            take_all(shards_[only], g.places.data() + g.place_at[only],
                     g.place_at[only + 1] - g.place_at[only]);
            return;
        }
        // Some of the file's places are left out: which, the order of the
        // file's places tells.
        for (uint32_t k = 0; k < from.places_.size(); ++k) {
            if (g.shard_of[from.places_[k].name] == only) take_place(k);
        }
        return;
    }
    const auto names_end = static_cast<uint32_t>(from.names_.size());
    for (uint32_t k = 0; k < names_end; ++k) {
        for (unsigned step = 1; step <= kSteps; ++step) {
            const uint32_t j = k + step * kAhead;
            if (j >= names_end) break;
            const unsigned s = shard_index(from.names_[j].hash);
            if (only == kShards || s == only) ask_name(j, s, step);
        }
        const unsigned s = shard_index(from.names_[k].hash);
        if (only != kShards && s != only)
            local[k] = kOther;
        else
            take_name(k, s);
    }
    for (const FileIndex::Def &rec : from.defs_) {
        if (local[rec.name] != kOther) take_def(local[rec.name], file, from, rec);
    }
    if (!places_on_) return;
    const auto places_end = static_cast<uint32_t>(from.places_.size());
    if (shards_.size() == 1 && places_end <= room) {
        take_all(shards_[0], from.places_.data(), places_end);
        return;
    }
    for (uint32_t k = 0; k < places_end; ++k) {
        if (k + kAhead < places_end) {
            const uint32_t name = local[from.places_[k + kAhead].name];
            if (name != kOther) shards_[name & shard_mask].ask_place(name >> shard_bits_);
        }
        if (local[from.places_[k].name] != kOther) take_place(k);
    }
}

void Index::take_def(uint32_t name, uint32_t file, const FileIndex &from,
                     const FileIndex::Def &rec) {
    Shard &shard = shards_[name & (shards_.size() - 1)];
    Arena &arena = shard.arena;
    const FileIndex::Def::Fields &d = rec.def;
    if ((shard.def_count & shard.def_mask()) == 0)
        shard.def_blocks.push_back(
            map_array<StoredDef>(size_t{1} << shard.def_bits, shard.huge_pages, true));
    StoredDef &def = shard.def(shard.def_count);
    def.name = name;
    def.extra = kNoExtra;
    def.file = file;
    const bool long_field = d.line >= kLongField || d.column >= kLongField;
    def.line = long_field ? kLongField : static_cast<uint32_t>(d.line);
    def.column = long_field ? kLongField : static_cast<uint32_t>(d.column);
    def.kind = d.kind;
    def.parent_kind = d.parent_kind;
    def.module_kind = d.module_kind;
    def.access = d.access;
    def.continued = d.continued;
    // A file's definitions go back and forth between a few scopes (the
    // module's, each procedure's): the same spans of the file's store as a
    // scope met before in the file are that scope, without comparing bytes.
    Shard::RecentScope &recent =
        shard.recent_scopes[(rec.parent.at * 0x9E3779B1u ^ rec.module.at) >>
                            (32 - Shard::kRecentScopeBits)];
    if (!recent.is(file, rec.module, rec.parent)) {
        // Else the last scope's bytes, where they are the same, are shared.
        const std::string_view module = from.view(rec.module), parent = from.view(rec.parent);
        const Scope *last = shard.scopes.empty() ? nullptr : &shard.scopes.back();
        const bool same_module = last != nullptr && same_bytes(module, last->module);
        const bool same_parent = last != nullptr && same_bytes(parent, last->parent);
        if (!same_module || !same_parent) {
            Scope scope;
            scope.module = same_module ? last->module : arena.copy(module);
            scope.parent = same_parent ? last->parent : arena.copy(parent);
            shard.scopes.push_back(scope);
        }
        recent = {file, rec.module, rec.parent, static_cast<uint32_t>(shard.scopes.size() - 1)};
    }
    def.scope = recent.scope;
    const uint32_t in_shard = name >> shard_bits_;
    Name &n = shard.names[in_shard];
    // Most definitions are spelled as their name is and have no lib or text.
    // The spelling has the name's head and length.
    const bool same_spelling = rec.spelling.size <= 16 ? rec.case_bits == n.case_bits
                                                       : from.view(rec.spelling) == n.spelling;
    const std::string_view text = texts_on_ ? from.view(rec.text) : std::string_view();
    if (!same_spelling || rec.lib.size != 0 || !text.empty() || long_field) {
        DefExtra extra;
        extra.spelling = same_spelling ? n.spelling : arena.copy(from.view(rec.spelling));
        extra.lib = arena.copy(from.view(rec.lib));
        extra.text = arena.copy(text);
        extra.line = d.line;
        extra.column = d.column;
        def.extra = static_cast<uint32_t>(shard.extras.size());
        shard.extras.push_back(extra);
    }
    // The files come in order, so only a file can put a name's definitions
    // out of order.
    if (rec.goes_back) n.defs_in_order = false;
    ++n.defs;
    ++shard.def_count;
}

// A new block for the name, at the end of the last segment if it fits
// there: a block never crosses the end of a segment, nor starts past it.
// False, the shard full, where the pool can hold no more.
[[gnu::noinline]] bool Index::Shard::new_block(Name &n) {
    const uint32_t size = block_size(n.blocks) + 1;
    constexpr uint64_t kSegment = uint64_t{1} << kSegmentBits;
    if (uint64_t{pool_end} + size > segments.size() * kSegment) {
        if (segments.size() == kMaxSegments) {
            full = true;
            return false;
        }
        segments.push_back(map_array<uint64_t>(kSegment, huge_pages));
        pool_end = static_cast<uint32_t>(segments.size() - 1) << kSegmentBits;
    }
    const uint32_t at = pool_end;
    pool_end += size;
    pool(at)[0] = kNoBlock;
    if (n.last_block == kNoBlock)
        n.first_block = at;
    else
        pool(n.last_block)[0] = at;
    n.last_block = at;
    n.room = static_cast<uint16_t>(size - 1);
    n.blocks += n.blocks < UINT8_MAX ? 1 : 0;
    return true;
}

// Inline where a file's places are taken; a new block out of line.
[[gnu::always_inline]] inline void Index::Shard::add_place(uint32_t id, uint32_t file,
                                                           uint64_t line, bool member) {
    Name &n = names[id];
    if (n.room == 0 && !new_block(n)) return;
    const uint64_t pooled = line >= kLongLine ? kLongLine : line;
    if (pooled == kLongLine) long_lines[static_cast<uint64_t>(id) << 32 | n.places] = line;
    pool(n.last_block)[block_size(n.blocks - 1) - n.room + 1] =
        static_cast<uint64_t>(file) << 32 | pooled << 1 | (member ? 1u : 0u);
    --n.room;
    ++n.places;
}

void Index::finish(unsigned threads) {
    size_t total = 0;
    for (const Shard &s : shards_)
        total += s.names.size();
    // Sorted by the folded first 16 bytes (the head's two words, each with
    // its first byte made the highest, both in the key so that a name is
    // read only where another folds to the same 16), then by the rest; two
    // names never fold to the same bytes, so the order does not depend on
    // the shards. The zeros past a name's end sort it before the longer
    // names it begins.
    struct Key {
        uint64_t first, second;
        uint32_t id;
    };
    std::vector<Key> keys;
    keys.reserve(total);
    for (uint32_t s = 0; s < shards_.size(); ++s) {
        for (uint32_t k = 0; k < shards_[s].names.size(); ++k) {
            const NameHead &head = shards_[s].names[k].head;
            keys.push_back({__builtin_bswap64(head.word[0]), __builtin_bswap64(head.word[1]),
                            k << shard_bits_ | s});
        }
    }
    std::sort(keys.begin(), keys.end(), [this](const Key &a, const Key &b) {
        if (a.first != b.first) return a.first < b.first;
        if (a.second != b.second) return a.second < b.second;
        const std::string_view x = name(a.id).spelling, y = name(b.id).spelling;
        const size_t n = std::min(x.size(), y.size());
        for (size_t i = 16; i < n; ++i) {
            const uint8_t p = ascii_upper(static_cast<uint8_t>(x[i]));
            const uint8_t q = ascii_upper(static_cast<uint8_t>(y[i]));
            if (p != q) return p < q;
        }
        return x.size() < y.size();
    });
    sorted_.resize(keys.size());
    for (size_t k = 0; k < keys.size(); ++k)
        sorted_[k] = keys[k].id;
    std::vector<Key>().swap(keys);
    lay_out_definitions(threads);
}

void Index::lay_out_definitions(unsigned threads) {
    // Each name's run starts where the runs of the names sorted before it
    // end; the runs are filled reading each shard's definitions in the order
    // taken in, each put at the next place of its name's run.
    size_t total = 0;
    std::vector<std::vector<uint32_t>> next(shards_.size());
    for (size_t s = 0; s < shards_.size(); ++s) {
        next[s].resize(shards_[s].names.size());
        total += shards_[s].def_count;
    }
    // On one shard the run is made whole in huge pages, as the shard's own
    // blocks are; on several, the threads that fill it fault its small pages
    // in as they go (making huge pages there cost more than the filling).
    const bool huge = shards_[0].huge_pages && total * sizeof(LaidDef) >= Pages::kHuge;
    laid_ = map_array<LaidDef>(total, huge, huge);
    uint32_t start = 0;
    for (uint32_t id : sorted_) {
        const uint32_t s = id & static_cast<uint32_t>(shards_.size() - 1);
        Name &n = shards_[s].names[id >> shard_bits_];
        n.first_def = next[s][id >> shard_bits_] = start;
        start += n.defs;
    }
    // Each shard writes only the runs of its own names, so the shards are
    // laid out on as many threads as are given, each taking the next.
    each_index(shards_.size(), threads, [&](size_t s) { lay_out_shard(s, next[s]); });
}

void Index::lay_out_shard(size_t s, std::vector<uint32_t> &next_of) {
    {
        Shard &shard = shards_[s];
        for (uint32_t k = 0; k < shard.def_count; ++k) {
            const StoredDef &d = shard.def(k);
            LaidDef &l = laid_[next_of[d.name >> shard_bits_]++];
            l.file = d.file;
            l.line = d.line;
            l.column = d.column;
            l.scope = d.scope;
            l.extra = d.extra;
            l.kind = d.kind;
            l.parent_kind = d.parent_kind;
            l.module_kind = d.module_kind;
            l.access = d.access;
            l.continued = d.continued;
        }
        // A name's definitions in the order of their files and places,
        // however they were taken in; the files come in order, so only a
        // name whose definitions went back within a file needs sorting.
        for (const Name &n : shard.names) {
            if (n.defs_in_order) continue;
            std::stable_sort(laid_.get() + n.first_def, laid_.get() + n.first_def + n.defs,
                             [&shard](const LaidDef &x, const LaidDef &y) {
                                 if (x.file != y.file) return x.file < y.file;
                                 const auto place = [&shard](const LaidDef &d) {
                                     if (d.line != kLongField)
                                         return std::pair<uint64_t, uint64_t>(d.line, d.column);
                                     const DefExtra &e = shard.extras[d.extra];
                                     return std::pair<uint64_t, uint64_t>(e.line, e.column);
                                 };
                                 return place(x) < place(y);
                             });
        }
        // Only a name without uses can have definitions that are not shown.
        for (uint32_t k = 0; k < shard.names.size(); ++k) {
            Name &n = shard.names[k];
            n.shown = n.defs;
            if (n.uses != 0) continue;
            for_each_definition(k << shard_bits_ | static_cast<uint32_t>(s),
                                [&](const Def &d) { n.shown -= shown(d) ? 0 : 1; });
        }
    }
}

bool Index::full() const {
    return std::any_of(shards_.begin(), shards_.end(), [](const Shard &s) { return s.full; });
}

// Every definition is shown, line numbers too whether or not anything jumps
// to them (Erl reads them).
bool Index::shown(const Def &) const { return true; }

bool Index::find(std::string_view spelling, uint32_t &id) const {
    const NameHead head = NameHead::of(spelling);
    const uint64_t hash = head.hash(spelling);
    const unsigned s = shard_index(hash);
    const Shard &shard = shards_[s];
    const size_t k = shard.slot(spelling, head, hash);
    if (shard.slots[k] == 0) return false;
    id = (static_cast<uint32_t>(shard.slots[k]) - 1) << shard_bits_ | s;
    return true;
}

} // namespace tarnock::vb

// tarnock xref over the workspace: each name's declarations, each followed by
// the uses bound to it, then the uses that bind to no declaration of the
// workspace (builtin, external, unresolved) under their own name.
#include "xref/bound.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tarnock/bytes.hpp"
#include "tarnock/vb/index.hpp"
#include "tarnock/vb/keywords.hpp"
#include "tarnock/vb/reader.hpp"
#include "tarnock/vb/threads.hpp"
#include "tarnock/vb/workspace.hpp"
#include "xref/parallel.hpp"

namespace tarnock::cli::xref {
namespace {

using vb::FileId;
using vb::kNone;

// The first eight bytes of a name folded, the first the highest, zeros after
// a shorter name: where two differ, they order the names as
// their bytes folded do, a shorter name before a longer.
uint64_t folded_prefix(std::string_view s) {
    uint64_t v = 0;
    for (size_t i = 0; i < 8; ++i)
        v = v << 8 | (i < s.size() ? ascii_upper(static_cast<uint8_t>(s[i])) : 0);
    return v;
}

// A keyword's place (--keywords): keywords name nothing and bind to nothing.
struct Keyword {
    FileId file;
    uint32_t line, column;
    std::string spelling;
};

// What is listed: the names in groups, each with its declarations (each with
// the uses bound to it), then its unbound uses and its keywords. Every list
// is in file-name order, then in the order of the file. What a line prints
// is kept with it as the lists are made, while each file is at hand: the
// lists are written in the order they are kept.
struct Listing {
    // The source files in name order. The file at position k numbers its
    // declarations from first_decl[k] (one more entry, the total).
    std::vector<FileId> files;
    std::vector<uint32_t> position; // of each file id, or kNone
    std::vector<uint32_t> first_decl;

    // A use as its line prints it: a Place and its file's position; for a
    // use too far down or along for a Place, place 0 and `file` its number
    // in `far`.
    struct Use {
        uint32_t place, file;
    };
    struct Far {
        uint64_t line, column;
        uint32_t file;
        vb::Target::Kind kind;
        vb::Role role;
    };
    std::vector<Far> far;
    // A declaration as its line prints it.
    struct Decl {
        const char *parent = nullptr; // the name of its scope's declaration, or none
        uint32_t parent_length = 0;
        uint32_t file = 0, line = 0, column = 0;
        vb::Kind kind{}, scope_kind{};
        vb::Access access{};
    };

    struct Group {
        std::string_view spelling;
        size_t uses = 0;
    };
    std::vector<Group> groups;
    // A group's declarations: decls[decls_at[g] .. decls_at[g + 1]].
    std::vector<uint32_t> decls_at;
    std::vector<Decl> decls;
    // The uses bound to decls[i]: bound[bound_at[i] .. bound_at[i + 1]].
    std::vector<uint32_t> bound_at;
    std::unique_ptr<Use[]> bound;
    // A group's uses bound to no declaration:
    // unbound[unbound_at[g] .. unbound_at[g + 1]].
    std::vector<uint32_t> unbound_at;
    std::unique_ptr<Use[]> unbound;
    // A group's keywords: keyword_list[keywords_at[g] .. keywords_at[g + 1]].
    std::vector<uint32_t> keywords_at, keyword_list;
    std::vector<Keyword> keywords;
    std::vector<uint32_t> sorted; // group numbers in the order written
};

// A use's line and column and its binding's kind and role in 32 bits: the
// column in 10 bits, the line in 16, then the kind and the role in 3 each
// (VB6 itself keeps a module under 65,536 lines of 1,023 characters). 0 for
// a use beyond them.
struct Place {
    static uint32_t pack(uint64_t line, uint64_t column, const vb::Target &t) {
        if (line > 0xFFFF || column > 1023) return 0;
        return static_cast<uint32_t>(column | line << 10) | uint32_t{t.kind} << 26 |
               uint32_t{static_cast<uint8_t>(t.role)} << 29;
    }
    static uint32_t column(uint32_t v) { return v & 1023; }
    static uint32_t line(uint32_t v) { return v >> 10 & 0xFFFF; }
    static vb::Target::Kind kind(uint32_t v) { return static_cast<vb::Target::Kind>(v >> 26 & 7); }
    static vb::Role role(uint32_t v) { return static_cast<vb::Role>(v >> 29 & 7); }
};

// A packed place's "LINE:COLUMN": the line's digits counted by comparison
// (it is below 65,536), the column's (below 1,024) taken from a table whose
// four bytes are written whole, the bytes past its digits written over by
// what follows.
struct PlaceDigits {
    std::array<std::array<char, 4>, 1024> column{};
    std::array<uint8_t, 1024> length{};
    std::array<char, 200> pairs{};
};
constexpr PlaceDigits kPlaceDigits = [] {
    PlaceDigits t;
    for (unsigned c = 0; c < 1024; ++c) {
        char d[4] = {};
        unsigned n = 0;
        for (unsigned v = c;; v /= 10) {
            d[n++] = static_cast<char>('0' + v % 10);
            if (v < 10) break;
        }
        for (unsigned i = 0; i < n; ++i)
            t.column[c][i] = d[n - 1 - i];
        t.length[c] = static_cast<uint8_t>(n);
    }
    for (unsigned v = 0; v < 100; ++v) {
        t.pairs[2 * v] = static_cast<char>('0' + v / 10);
        t.pairs[2 * v + 1] = static_cast<char>('0' + v % 10);
    }
    return t;
}();

char *put_place(char *at, uint32_t place) {
    uint32_t n = Place::line(place);
    const size_t digits = n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : 5;
    char *const end = at + digits;
    char *p = end;
    while (n >= 100) {
        p -= 2;
        std::memcpy(p, kPlaceDigits.pairs.data() + 2 * (n % 100), 2);
        n /= 100;
    }
    if (n >= 10)
        std::memcpy(p - 2, kPlaceDigits.pairs.data() + 2 * n, 2);
    else
        p[-1] = static_cast<char>('0' + n);
    *end = ':';
    const uint32_t column = Place::column(place);
    std::memcpy(end + 1, kPlaceDigits.column[column].data(), 4);
    return end + 1 + kPlaceDigits.length[column];
}

// The same for a name in any case, eight bytes at a time.
uint32_t fold_hash(std::string_view s) { return static_cast<uint32_t>(vb::folded_hash(s)); }

// Names to numbers, the same name in any case one: open addressing, each
// slot a name's hash and its number, the names themselves the caller's
// (name_of(number)).
class GroupMap {
  public:
    // The number of `name`, else `number` given it; and whether it was added.
    template <typename NameOf>
    std::pair<uint32_t, bool> find_or_add(std::string_view name, uint32_t hash, uint32_t number,
                                          const NameOf &name_of) {
        if (2 * (count_ + 1) > slots_.size()) grow();
        const size_t mask = slots_.size() - 1;
        for (size_t at = hash & mask;; at = (at + 1) & mask) {
            const uint64_t slot = slots_[at];
            if (slot == 0) {
                slots_[at] = uint64_t{hash} << 32 | (uint64_t{number} + 1);
                ++count_;
                return {number, true};
            }
            if (static_cast<uint32_t>(slot >> 32) != hash) continue;
            const auto found = static_cast<uint32_t>(slot) - 1;
            const std::string_view other = name_of(found);
            if (other == name || vb::same_name(other, name)) return {found, false};
        }
    }
    // Adds `by` to every number.
    void shift(uint32_t by) {
        for (uint64_t &slot : slots_)
            if (slot != 0) slot += by;
    }

  private:
    void grow() {
        std::vector<uint64_t> old(std::max<size_t>(16, 2 * slots_.size()), 0);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const uint64_t slot : old) {
            if (slot == 0) continue;
            size_t at = (slot >> 32) & mask;
            while (slots_[at] != 0)
                at = (at + 1) & mask;
            slots_[at] = slot;
        }
    }
    std::vector<uint64_t> slots_; // hash << 32 | number + 1, 0 for none
    size_t count_ = 0;
};

// The groups are made in shards by the top bits of the name's hash, each
// shard on any free thread: a shard's names are grouped over the files in
// their order, so that every list keeps the order of the files. A name's key
// is its hash until its shard gives it a group, then the shard and the
// group's number in it: the shard bits stay where they were.
struct Shards {
    uint32_t bits = 0; // one shard for none
    uint32_t count() const { return 1u << bits; }
    uint32_t of(uint32_t key) const { return bits == 0 ? 0 : key >> (32 - bits); }
    uint32_t in_shard(uint32_t key) const { return bits == 0 ? key : key & limit(); }
    uint32_t key(uint32_t shard, uint32_t group) const {
        return bits == 0 ? group : shard << (32 - bits) | group;
    }
    // The groups a shard may number.
    uint32_t limit() const { return bits == 0 ? UINT32_MAX : (1u << (32 - bits)) - 1; }
};

// A name of a file's unbound uses, once: where its first use is, and its key.
struct Unbound {
    uint32_t offset, key;
    uint16_t length;
};

// After every 1024th file whose lists were let go: the pages of what was let
// go lie in small pieces all over the heap and go back to the system, so
// that what is made next does not come on top of them.
void trim_after(size_t file) {
#ifdef __GLIBC__
    if (file % 1024 == 1023) malloc_trim(0);
#else
    (void)file;
#endif
}

// Frees a container's memory (assigning {} would keep it).
template <typename T> void free_all(T &v) { T().swap(v); }

// counts[key(i) + 1] counted for i from 0 to n - 1, summed into where each
// key's items begin (counts has one more entry than there are keys).
template <typename Key> void count_into(std::vector<uint32_t> &counts, size_t n, Key &&key) {
    for (size_t i = 0; i < n; ++i)
        ++counts[key(i) + 1];
    for (size_t k = 1; k < counts.size(); ++k)
        counts[k] += counts[k - 1];
}

// `from` into `to` in shards, stably: the items of shard s at [at[s],
// at[s + 1]) (at zeroed, `shards` + 1 entries).
template <typename T, typename Shard>
void in_shards(const std::vector<T> &from, std::vector<T> &to, uint32_t *at, uint32_t shards,
               Shard &&shard) {
    for (const T &x : from)
        ++at[shard(x) + 1];
    for (uint32_t s = 1; s <= shards; ++s)
        at[s] += at[s - 1];
    to.resize(from.size());
    for (const T &x : from)
        to[at[shard(x)]++] = x;
    for (uint32_t s = shards; s > 0; --s)
        at[s] = at[s - 1];
    at[0] = 0;
}

// After items were placed at at[key]++, each at[key] is where the next key
// begins: back to where each begins.
void unshift(std::vector<uint32_t> &at) {
    for (size_t k = at.size() - 1; k > 0; --k)
        at[k] = at[k - 1];
    at[0] = 0;
}

class Builder {
  public:
    Builder(vb::Workspace &ws, Listing &l) : ws_(ws), l_(l) {}

    // Groups the workspace's names and lets go of its uses and bindings.
    // False when the
    // sources hold too many declarations, uses or names to number.
    bool build(std::vector<Keyword> keywords, bool defs, unsigned threads) {
        std::vector<FileId> &files = l_.files;
        for (FileId f = 0; f < ws_.file_limit(); ++f)
            if (ws_.has_file(f)) files.push_back(f);
        std::stable_sort(files.begin(), files.end(),
                         [&](FileId a, FileId b) { return ws_.model(a).name < ws_.model(b).name; });
        // Global declaration numbers, in the files' order, and the uses counted:
        // each must be numbered in 32 bits.
        l_.position.assign(ws_.file_limit(), kNone);
        decl_base_.assign(ws_.file_limit(), 0);
        uint64_t decls = 0, uses = 0;
        for (uint32_t k = 0; k < files.size(); ++k) {
            const vb::FileModel &m = ws_.model(files[k]);
            l_.position[files[k]] = k;
            l_.first_decl.push_back(static_cast<uint32_t>(decls));
            decl_base_[files[k]] = static_cast<uint32_t>(decls);
            decls += m.decls.size();
            uses += m.uses.size();
            if (decls >= UINT32_MAX || uses >= UINT32_MAX) return false;
        }
        const auto total = static_cast<uint32_t>(decls);
        l_.first_decl.push_back(total);
        // Two shards or so for each thread: each reads every file's keys.
        while (shards_.bits < kShardBits && shards_.count() < 2 * threads)
            ++shards_.bits;
        const uint32_t shards = shards_.count();

        // Each file's declarations' names hashed, then its uses taken as
        // their lines print them, each under the shard of what it binds to
        // or of its name, and its uses and bindings let go, on the threads.
        const unsigned file_threads =
            std::min<unsigned>(threads, std::max<size_t>(files.size() / 16, 1));
        decl_key_.resize(total);
        uses_.resize(files.size());
        vb::each_index(files.size(), file_threads, [&](size_t k) {
            const vb::FileModel &m = ws_.model(files[k]);
            uint32_t *keys = decl_key_.data() + l_.first_decl[k];
            std::vector<uint32_t> decls(m.decls.size());
            for (uint32_t d = 0; d < m.decls.size(); ++d) {
                keys[d] = fold_hash(m.decls[d].name);
                decls[d] = d;
            }
            uses_[k].at.assign(size_t{4} * (shards + 1), 0);
            in_shards(decls, uses_[k].decls_order, uses_[k].decls_at(), shards,
                      [&](uint32_t d) { return shards_.of(keys[d]); });
        });
        far_.resize(files.size());
        vb::each_index(files.size(), file_threads, [&](size_t k) {
            uses_of(static_cast<uint32_t>(k));
            trim_after(k);
        });
#ifdef __GLIBC__
        // The uses let go lie in small pieces all over the heap: their pages
        // go back to the system rather than stay resident.
        malloc_trim(0);
#endif
        // The group of each declaration and unbound name, numbered in each
        // shard, then in all, shard after shard.
        std::vector<std::vector<std::string_view>> spellings(shards);
        std::atomic<bool> too_many{false};
        maps_.assign(shards, {});
        vb::each_index(shards, threads, [&](size_t s) {
            GroupMap &map = maps_[s];
            std::vector<std::string_view> &spelled = spellings[s];
            const auto settle = [&](uint32_t &slot, std::string_view name) {
                std::atomic_ref<uint32_t> key(slot);
                const uint32_t hash = key.load(std::memory_order_relaxed);
                const auto [number, added] =
                    map.find_or_add(name, hash, static_cast<uint32_t>(spelled.size()),
                                    [&](uint32_t n) { return spelled[n]; });
                if (added) spelled.push_back(name);
                key.store(shards_.key(static_cast<uint32_t>(s), number), std::memory_order_relaxed);
            };
            for (size_t k = 0; k < files.size(); ++k) {
                const vb::FileModel &m = ws_.model(files[k]);
                FileUses &fu = uses_[k];
                uint32_t *keys = decl_key_.data() + l_.first_decl[k];
                for (uint32_t i = fu.decls_at()[s]; i < fu.decls_at()[s + 1]; ++i) {
                    const uint32_t d = fu.decls_order[i];
                    settle(keys[d], m.decls[d].name);
                }
                for (uint32_t i = fu.names_at()[s]; i < fu.names_at()[s + 1]; ++i) {
                    Unbound &x = fu.names[fu.names_order[i]];
                    settle(x.key, std::string_view(m.text).substr(x.offset, x.length));
                }
            }
            if (spelled.size() > shards_.limit()) too_many = true;
        });
        if (too_many) return false;
        base_.assign(shards + 1, 0);
        for (uint32_t s = 0; s < shards; ++s) {
            base_[s + 1] = base_[s] + static_cast<uint32_t>(spellings[s].size());
            maps_[s].shift(base_[s]);
        }
        groups_ = base_[shards];
        l_.groups.resize(groups_);
        for (uint32_t s = 0; s < shards; ++s)
            for (size_t i = 0; i < spellings[s].size(); ++i)
                l_.groups[base_[s] + i].spelling = spellings[s][i];
        free_all(spellings);
        // The keywords' groups, a name of keywords alone a group of its own.
        l_.keywords = std::move(keywords);
        std::vector<uint32_t> keyword_group(l_.keywords.size());
        for (uint32_t k = 0; k < l_.keywords.size(); ++k)
            keyword_group[k] = group(l_.keywords[k].spelling);
        free_all(maps_);
        const uint32_t groups = groups_;

        // Each group's declarations, keywords and unbound uses, in the
        // order of the files (counting sorts, stable).
        l_.decls_at.assign(size_t{groups} + 1, 0);
        count_into(l_.decls_at, total, [&](size_t d) { return group_of(decl_key_[d]); });
        decl_pos_.resize(total);
        for (uint32_t d = 0; d < total; ++d)
            decl_pos_[d] = l_.decls_at[group_of(decl_key_[d])]++;
        unshift(l_.decls_at);
        l_.keywords_at.assign(size_t{groups} + 1, 0);
        count_into(l_.keywords_at, keyword_group.size(),
                   [&](size_t k) { return keyword_group[k]; });
        l_.keyword_list.resize(keyword_group.size());
        for (uint32_t k = 0; k < keyword_group.size(); ++k)
            l_.keyword_list[l_.keywords_at[keyword_group[k]]++] = k;
        unshift(l_.keywords_at);
        // The uses too far for a Place, all together in the files' order.
        far_base_.assign(files.size() + 1, 0);
        for (size_t k = 0; k < files.size(); ++k)
            far_base_[k + 1] = far_base_[k] + static_cast<uint32_t>(far_[k].size());
        l_.far.reserve(far_base_.back());
        for (auto &list : far_)
            l_.far.insert(l_.far.end(), list.begin(), list.end());
        free_all(far_);

        // The uses of each declaration and the unbound uses of each group:
        // counted, then placed, shard by shard on the threads (a shard's
        // declarations and groups lie together in the lists); with `defs`
        // the bound uses are counted alone.
        l_.bound_at.assign(size_t{total} + 1, 0);
        l_.unbound_at.assign(size_t{groups} + 1, 0);
        vb::each_index(shards, threads, [&](size_t s) {
            for (const FileUses &fu : uses_) {
                for (uint32_t i = fu.bound_at()[s]; i < fu.bound_at()[s + 1]; ++i)
                    ++l_.bound_at[decl_pos_[fu.bound[i].decl] + 1];
                for (uint32_t i = fu.unbound_at()[s]; i < fu.unbound_at()[s + 1]; ++i)
                    ++l_.unbound_at[group_of(fu.names[fu.unbound[i].name].key) + 1];
            }
        });
        for (size_t i = 1; i <= total; ++i)
            l_.bound_at[i] += l_.bound_at[i - 1];
        for (size_t g = 1; g <= groups; ++g)
            l_.unbound_at[g] += l_.unbound_at[g - 1];
        // Placed in one pass over the files: each of `placers` threads takes
        // every placers-th shard, and a file's lists are let go once every
        // thread has passed it, so that few are held beside the lists made.
        if (!defs) l_.bound = std::make_unique_for_overwrite<Listing::Use[]>(l_.bound_at.back());
        l_.unbound = std::make_unique_for_overwrite<Listing::Use[]>(l_.unbound_at.back());
        const unsigned placers = std::max(1u, std::min<unsigned>(threads, shards));
        std::vector<std::atomic<uint32_t>> passes(uses_.size());
        for (std::atomic<uint32_t> &p : passes)
            p.store(placers, std::memory_order_relaxed);
        vb::each_index(placers, placers, [&](size_t first) {
            for (uint32_t k = 0; k < uses_.size(); ++k) {
                const FileUses &fu = uses_[k];
                const auto place = [&](Listing::Use u) {
                    if (u.place == 0) u.file += far_base_[k];
                    return u;
                };
                for (size_t s = first; s < shards; s += placers) {
                    if (!defs)
                        for (uint32_t i = fu.bound_at()[s]; i < fu.bound_at()[s + 1]; ++i)
                            l_.bound[l_.bound_at[decl_pos_[fu.bound[i].decl]]++] =
                                place(fu.bound[i].use);
                    for (uint32_t i = fu.unbound_at()[s]; i < fu.unbound_at()[s + 1]; ++i)
                        l_.unbound[l_.unbound_at[group_of(fu.names[fu.unbound[i].name].key)]++] =
                            place(fu.unbound[i].use);
                }
                if (passes[k].fetch_sub(1, std::memory_order_acq_rel) == 1) {
                    uses_[k] = FileUses();
                    trim_after(k);
                }
            }
        });
        if (!defs) unshift(l_.bound_at);
        unshift(l_.unbound_at);
        free_all(uses_);
#ifdef __GLIBC__
        malloc_trim(0);
#endif
        // The declarations' lines, made once the uses are let go.
        l_.decls.resize(total);
        vb::each_index(files.size(), threads,
                       [&](size_t k) { decls_of(static_cast<uint32_t>(k)); });
        free_all(decl_key_);
        free_all(decl_pos_);
        for (uint32_t g = 0; g < groups; ++g) {
            Listing::Group &group = l_.groups[g];
            group.uses += l_.bound_at[l_.decls_at[g + 1]] - l_.bound_at[l_.decls_at[g]];
            group.uses += l_.unbound_at[g + 1] - l_.unbound_at[g];
            group.uses += l_.keywords_at[g + 1] - l_.keywords_at[g];
            if (defs && l_.decls_at[g] == l_.decls_at[g + 1]) continue;
            l_.sorted.push_back(g);
        }
        // Sorted by each name folded, kept together in one block: as a word
        // its first eight bytes, then the rest; the same folded, as written.
        std::vector<size_t> at(l_.sorted.size() + 1, 0);
        for (size_t i = 0; i < l_.sorted.size(); ++i)
            at[i + 1] = at[i] + l_.groups[l_.sorted[i]].spelling.size();
        std::string folded(at.back(), '\0');
        struct Key {
            uint64_t prefix;
            uint32_t at, group;
        };
        std::vector<Key> order(l_.sorted.size());
        vb::each_index(
            order.size(), std::min<unsigned>(threads, std::max<size_t>(order.size() / 4096, 1)),
            [&](size_t i) {
                const std::string_view name = l_.groups[l_.sorted[i]].spelling;
                char *to = folded.data() + at[i];
                for (size_t c = 0; c < name.size(); ++c)
                    to[c] = static_cast<char>(ascii_upper(static_cast<uint8_t>(name[c])));
                order[i] = {folded_prefix(name), static_cast<uint32_t>(i), l_.sorted[i]};
            });
        std::sort(order.begin(), order.end(), [&](const Key &a, const Key &b) {
            if (a.prefix != b.prefix) return a.prefix < b.prefix;
            const std::string_view x(folded.data() + at[a.at], at[a.at + 1] - at[a.at]),
                y(folded.data() + at[b.at], at[b.at + 1] - at[b.at]);
            if (x != y) return x < y;
            return l_.groups[a.group].spelling < l_.groups[b.group].spelling;
        });
        for (size_t i = 0; i < order.size(); ++i)
            l_.sorted[i] = order[i].group;
        return true;
    }

  private:
    static constexpr uint32_t kShardBits = 6;

    // A use as its line prints it, with the global number of the
    // declaration it binds to, or the number of its name in its file's
    // names. A use too far for a Place has its number in its file's far_.
    struct BoundUse {
        Listing::Use use;
        uint32_t decl;
    };
    struct UnboundUse {
        Listing::Use use;
        uint32_t name;
    };
    // A file's listed uses, by shard: those of shard s at [at[s], at[s + 1]).
    struct FileUses {
        std::vector<BoundUse> bound;
        std::vector<UnboundUse> unbound;
        std::vector<Unbound> names; // of its unbound uses, each once
        // The numbers of its declarations and of its names.
        std::vector<uint32_t> decls_order, names_order;
        // Where each shard's part of each list begins: four runs of one
        // more than the shards, for the bound and unbound uses, the
        // declarations and the names.
        std::vector<uint32_t> at;
        uint32_t *bound_at() { return at.data(); }
        uint32_t *unbound_at() { return at.data() + at.size() / 4; }
        uint32_t *decls_at() { return at.data() + at.size() / 2; }
        uint32_t *names_at() { return at.data() + at.size() / 4 * 3; }
        const uint32_t *bound_at() const { return at.data(); }
        const uint32_t *unbound_at() const { return at.data() + at.size() / 4; }
        const uint32_t *decls_at() const { return at.data() + at.size() / 2; }
        const uint32_t *names_at() const { return at.data() + at.size() / 4 * 3; }
    };

    // The group of a key after the shards are joined.
    uint32_t group_of(uint32_t key) const { return base_[shards_.of(key)] + shards_.in_shard(key); }

    // A file's listed uses by shard; then its uses and bindings let go.
    void uses_of(uint32_t k) {
        const FileId f = l_.files[k];
        const vb::FileModel &m = ws_.model(f);
        const vb::Bindings &b = ws_.bindings(f);
        FileUses &fu = uses_[k];
        std::vector<BoundUse> bound;
        std::vector<UnboundUse> unbound;
        bound.reserve(m.uses.size());
        const std::vector<uint32_t> &starts = m.line_start;
        size_t line = 0; // of the last use: the uses come in the order of the text
        GroupMap local;  // name to its number in fu.names
        for (uint32_t u = 0; u < m.uses.size(); ++u) {
            const vb::Target t = b[u];
            if (t.kind == vb::Target::none) continue;
            const vb::NameUse &use = m.uses[u];
            if (use.offset < starts[line])
                line =
                    static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), use.offset) -
                                        starts.begin() - 1);
            while (line + 1 < starts.size() && starts[line + 1] <= use.offset)
                ++line;
            const uint64_t column = use.offset - starts[line] + uint64_t{1};
            Listing::Use at{Place::pack(line + 1, column, t), k};
            if (at.place == 0) {
                at.file = static_cast<uint32_t>(far_[k].size());
                far_[k].push_back({line + 1, column, k, t.kind, t.role});
            }
            if (t.kind == vb::Target::declaration) {
                bound.push_back({at, decl_base_[t.file] + t.decl});
                continue;
            }
            const std::string_view name = m.use_name(use);
            const uint32_t hash = fold_hash(name);
            const auto [number, added] = local.find_or_add(
                name, hash, static_cast<uint32_t>(fu.names.size()), [&](uint32_t n) {
                    const Unbound &x = fu.names[n];
                    return std::string_view(m.text).substr(x.offset, x.length);
                });
            if (added) fu.names.push_back({use.offset, hash, use.length});
            unbound.push_back({at, number});
        }
        fu.names.shrink_to_fit();
        // Each list in shards, stable.
        const uint32_t shards = shards_.count();
        in_shards(bound, fu.bound, fu.bound_at(), shards,
                  [&](const BoundUse &x) { return shards_.of(decl_key_[x.decl]); });
        in_shards(unbound, fu.unbound, fu.unbound_at(), shards,
                  [&](const UnboundUse &x) { return shards_.of(fu.names[x.name].key); });
        std::vector<uint32_t> names(fu.names.size());
        for (uint32_t n = 0; n < names.size(); ++n)
            names[n] = n;
        in_shards(names, fu.names_order, fu.names_at(), shards,
                  [&](uint32_t n) { return shards_.of(fu.names[n].key); });
        ws_.release_uses(f);
        ws_.release_bindings(f);
    }

    // The lines of a file's declarations, each where its group lists it;
    // a group's first declaration gives it its spelling.
    void decls_of(uint32_t k) {
        const vb::FileModel &m = ws_.model(l_.files[k]);
        const uint32_t *pos = decl_pos_.data() + l_.first_decl[k];
        const uint32_t *keys = decl_key_.data() + l_.first_decl[k];
        for (uint32_t d = 0; d < m.decls.size(); ++d) {
            const vb::Declaration &decl = m.decls[d];
            Listing::Decl &r = l_.decls[pos[d]];
            r.file = k;
            r.line = decl.line;
            r.column = decl.column;
            r.kind = decl.kind;
            r.access = d == 0 ? vb::Access::public_ : decl.access;
            // A module is its own scope.
            if (d == 0 || decl.scope == kNone) {
                r.scope_kind = m.module_kind;
            } else {
                const vb::Declaration &p = m.decls[decl.scope];
                r.scope_kind = p.kind;
                r.parent = p.name.data();
                r.parent_length = static_cast<uint32_t>(p.name.size());
            }
            const uint32_t g = group_of(keys[d]);
            if (pos[d] == l_.decls_at[g]) l_.groups[g].spelling = decl.name;
        }
    }

    // The group of a name after the shards are joined (a keyword's).
    uint32_t group(std::string_view name) {
        const uint32_t hash = fold_hash(name);
        const auto [number, added] = maps_[shards_.of(hash)].find_or_add(
            name, hash, groups_, [&](uint32_t g) { return l_.groups[g].spelling; });
        if (added) {
            l_.groups.push_back({name, 0});
            ++groups_;
        }
        return number;
    }

    vb::Workspace &ws_;
    Listing &l_;
    std::vector<uint32_t> decl_base_; // the first global declaration number of each file id
    std::vector<uint32_t> decl_key_;  // each global declaration's hash, then its key
    std::vector<uint32_t> decl_pos_;  // where each global declaration is in l_.decls
    std::vector<FileUses> uses_;      // by position
    // The uses too far down or along for a Place, of each file, and where
    // each file's begin in l_.far.
    std::vector<std::vector<Listing::Far>> far_;
    std::vector<uint32_t> far_base_;
    std::vector<GroupMap> maps_;
    std::vector<uint32_t> base_; // each shard's first group
    Shards shards_;
    uint32_t groups_ = 0;
};

// Decimal digits two at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233"
    "34353637383940414243444546474849505152535455565758596061626364656667"
    "6869707172737475767778798081828384858687888990919293949596979899";
char *put_digits(char *at, uint64_t n) {
    char digits[20];
    size_t k = sizeof digits;
    while (n >= 100) {
        const size_t pair = static_cast<size_t>(n % 100) * 2;
        n /= 100;
        digits[--k] = kDigitPairs[pair + 1];
        digits[--k] = kDigitPairs[pair];
    }
    if (n >= 10) {
        digits[--k] = kDigitPairs[n * 2 + 1];
        digits[--k] = kDigitPairs[n * 2];
    } else {
        digits[--k] = static_cast<char>('0' + n);
    }
    std::memcpy(at, digits + k, sizeof digits - k);
    return at + (sizeof digits - k);
}

void number(uint64_t n, std::string &to) {
    char digits[24];
    to.append(digits, static_cast<size_t>(put_digits(digits, n) - digits));
}

char *put(char *at, std::string_view s) {
    std::memcpy(at, s.data(), s.size());
    return at + s.size();
}

class Writer {
  public:
    Writer(const vb::Workspace &ws, const Listing &l, bool json, bool defs, bool utf8)
        : ws_(ws), l_(l), json_(json), defs_(defs), utf8_(utf8) {
        // Each file's part of a place: "FILE:" in the text, `{"file": FILE,
        // "line": ` in JSON.
        prefix_.reserve(l.files.size());
        for (const FileId f : l.files) {
            std::string p;
            if (json) {
                p = "{\"file\": ";
                json_name(ws.model(f).name, p);
                p += ", \"line\": ";
            } else {
                p = ws.model(f).name;
                p += ':';
            }
            prefix_.push_back(std::move(p));
            module_.push_back(ws.model(f).module_name());
        }
        // What follows a use's column in the text: ": ROLE[, KIND]\n", as
        // run number kind | role << 3 (a Place's top six bits).
        size_t end_size = 0;
        for (size_t role = 0; role < 8; ++role)
            for (size_t kind = 0; kind < 8; ++kind) {
                std::string s;
                if (kind < kKinds && role < vb::kRoles) {
                    s = ": ";
                    s += vb::role_name(static_cast<vb::Role>(role));
                    if (kind != vb::Target::declaration) {
                        s += ", ";
                        s += vb::target_name(static_cast<vb::Target::Kind>(kind));
                    }
                    s += '\n';
                }
                end_size = std::max(end_size, s.size());
                ends_.add({s});
            }
        size_t prefix_size = 0;
        for (const std::string &p : prefix_) {
            prefixes_.add({p});
            prefix_size = std::max(prefix_size, p.size());
        }
        // Two numbers and a colon, each run with its slack.
        longest_use_ = prefix_size + end_size + 41 + 2 * PaddedRuns::kSlack;
    }

    // The items of a name's listing from `from` to `to`. In the text: its
    // NAME line, then each declaration's line followed by the lines of the
    // uses bound to it, then the unbound uses and the keywords. In JSON: the
    // entry up to its places, then each place; the last item closes the
    // entry. A part of the output may begin and end anywhere in a name.
    void items(uint32_t g, bool first_name, size_t from, size_t to, Buffer &out,
               std::string &s) const {
        size_t at = 0; // the next item
        if (from == 0) {
            s.clear();
            head(g, first_name, s);
            out.append(s);
        }
        ++at;
        const uint32_t decls_end = l_.decls_at[g + 1];
        for (uint32_t i = l_.decls_at[g]; i < decls_end && at < to; ++i) {
            const Listing::Decl &d = l_.decls[i];
            if (i + kAhead < decls_end) __builtin_prefetch(l_.decls[i + kAhead].parent);
            if (!json_) {
                if (at >= from && !utf8_) {
                    declaration_line(d, out);
                } else if (at >= from) {
                    s.clear();
                    declaration(d, s);
                    out.append(s);
                }
                ++at;
            }
            if (defs_) continue;
            const size_t n = l_.bound_at[i + 1] - l_.bound_at[i];
            if (at + n <= from) {
                at += n;
                continue;
            }
            // In JSON each use binds to `d`: its place, once.
            if (json_) {
                s.clear();
                s += prefix_[d.file];
                number(d.line, s);
                s += ", \"column\": ";
                number(d.column, s);
                s += "}}";
            }
            uses(l_.bound.get() + l_.bound_at[i], n, s, at, from, to, out);
        }
        if (!defs_) {
            const size_t n = l_.unbound_at[g + 1] - l_.unbound_at[g];
            uses(l_.unbound.get() + l_.unbound_at[g], n, {}, at, from, to, out);
            for (uint32_t i = l_.keywords_at[g]; i < l_.keywords_at[g + 1] && at < to; ++i, ++at)
                if (at >= from) keyword(l_.keywords[l_.keyword_list[i]], at, out);
        }
        if (json_ && to >= weight(g)) out.append(defs_ ? "}" : "]}");
    }

    // Asks memory for what a name's lines read, a few names ahead of them:
    // its spelling and declarations, then (`near`, once those have come)
    // the scope names its declarations point to.
    void prefetch(uint32_t g, bool near) const {
        const uint32_t first = l_.decls_at[g],
                       last = std::min<uint32_t>(l_.decls_at[g + 1], first + kAhead);
        if (!near) {
            __builtin_prefetch(l_.groups[g].spelling.data());
            for (uint32_t i = first; i < last; i += 2)
                __builtin_prefetch(&l_.decls[i]);
            return;
        }
        for (uint32_t i = first; i < last; ++i)
            __builtin_prefetch(l_.decls[i].parent);
    }

    // The number of items of a name's listing.
    size_t weight(uint32_t g) const {
        return 1 + (json_ ? 0 : l_.decls_at[g + 1] - l_.decls_at[g]) +
               (defs_ ? 0 : l_.groups[g].uses);
    }

  private:
    static constexpr size_t kKinds = vb::Target::none + 1;
    static constexpr uint32_t kAhead = 8; // declarations asked for ahead of their lines

    // NAME: N definitions, M uses; or the JSON entry up to its places.
    void head(uint32_t g, bool first_name, std::string &to) const {
        const Listing::Group &group = l_.groups[g];
        const size_t decls = l_.decls_at[g + 1] - l_.decls_at[g];
        if (!json_) {
            append_source_text(group.spelling, utf8_, to);
            to += ": ";
            count(decls, "definition", to);
            to += ", ";
            count(group.uses, "use", to);
            to += '\n';
            return;
        }
        to += first_name ? "{\"names\": [\n  {\"name\": " : ",\n  {\"name\": ";
        json_text(group.spelling, to);
        to += ", \"uses\": ";
        number(group.uses, to);
        to += ", \"definitions\": [";
        for (uint32_t i = l_.decls_at[g]; i < l_.decls_at[g + 1]; ++i) {
            if (i > l_.decls_at[g]) to += ", ";
            json_declaration(l_.decls[i], to);
        }
        to += ']';
        if (!defs_) to += ", \"places\": [";
    }

    // FILE:LINE:COLUMN: KIND, SCOPE, ACCESS
    void declaration(const Listing::Decl &d, std::string &to) const {
        to += prefix_[d.file];
        number(d.line, to);
        to += ':';
        number(d.column, to);
        to += ": ";
        to += vb::kind_name(d.kind);
        to += ", ";
        to += vb::kind_name(d.scope_kind);
        to += ' ';
        append_source_text(module_[d.file], utf8_, to);
        if (d.parent_length != 0) {
            to += '.';
            append_source_text(std::string_view(d.parent, d.parent_length), utf8_, to);
        }
        to += ", ";
        to += vb::access_name(d.access);
        to += '\n';
    }

    // declaration()'s line, its bytes as they stand, made in room for it.
    void declaration_line(const Listing::Decl &d, Buffer &out) const {
        const std::string_view kind = vb::kind_name(d.kind), scope = vb::kind_name(d.scope_kind),
                               module = module_[d.file], access = vb::access_name(d.access),
                               parent(d.parent, d.parent_length);
        char *p = out.room(prefixes_.size(d.file) + PaddedRuns::kSlack + 48 + kind.size() +
                           scope.size() + module.size() + parent.size() + access.size());
        p = prefixes_.put(p, d.file);
        p = put_number(p, d.line);
        *p++ = ':';
        p = put_number(p, d.column);
        p = put_bytes(p, ": ");
        p = put_bytes(p, kind);
        p = put_bytes(p, ", ");
        p = put_bytes(p, scope);
        *p++ = ' ';
        p = put_bytes(p, module);
        if (!parent.empty()) {
            *p++ = '.';
            p = put_bytes(p, parent);
        }
        p = put_bytes(p, ", ");
        p = put_bytes(p, access);
        *p++ = '\n';
        out.commit(p);
    }

    // The uses list[0 .. n] as items `at` on, those from `from` to `to`;
    // `at` moves past them all.
    void uses(const Listing::Use *list, size_t n, std::string_view binds, size_t &at, size_t from,
              size_t to, Buffer &out) const {
        const size_t first = from > at ? std::min(from - at, n) : 0;
        const size_t last = to > at ? std::min(to - at, n) : 0;
        if (json_) {
            for (size_t u = first; u < last; ++u)
                use(list[u], binds, at + u, out);
        } else if (first < last) {
            use_lines(list + first, last - first, out);
        }
        at += n;
    }

    // The lines of n uses: FILE:LINE:COLUMN: ROLE[, KIND], made in room
    // for them all.
    void use_lines(const Listing::Use *list, size_t n, Buffer &out) const {
        char *p = out.room(n * longest_use_);
        for (size_t u = 0; u < n; ++u) {
            const Listing::Use r = list[u];
            if (r.place != 0) [[likely]] {
                p = prefixes_.put(p, r.file);
                p = put_place(p, r.place);
                p = ends_.put(p, r.place >> 26);
            } else {
                const Listing::Far &far = l_.far[r.file];
                p = prefixes_.put(p, far.file);
                p = put_number(p, far.line);
                *p++ = ':';
                p = put_number(p, far.column);
                p = ends_.put(p,
                              uint32_t{far.kind} | uint32_t{static_cast<uint8_t>(far.role)} << 3);
            }
        }
        out.commit(p);
    }

    // A use's JSON place (item 1 is a name's first place); `binds` the
    // JSON of the declaration a bound use binds to.
    void use(const Listing::Use &r, std::string_view binds, size_t item, Buffer &out) const {
        uint64_t line, column;
        uint32_t file;
        vb::Target::Kind kind;
        vb::Role role;
        if (r.place != 0) {
            line = Place::line(r.place);
            column = Place::column(r.place);
            kind = Place::kind(r.place);
            role = Place::role(r.place);
            file = r.file;
        } else {
            const Listing::Far &far = l_.far[r.file];
            line = far.line;
            column = far.column;
            kind = far.kind;
            role = far.role;
            file = far.file;
        }
        const std::string &prefix = prefix_[file];
        const std::string_view role_text = vb::role_name(role);
        const std::string_view target =
            kind == vb::Target::declaration ? std::string_view() : vb::target_name(kind);
        char *p = out.room(prefix.size() + role_text.size() + target.size() + binds.size() + 128);
        if (item > 1) p = put(p, ", ");
        p = put(p, prefix);
        p = put_digits(p, line);
        p = put(p, ", \"column\": ");
        p = put_digits(p, column);
        p = put(p, ", \"role\": \"");
        p = put(p, role_text);
        p = put(p, "\", \"binds\": ");
        if (kind == vb::Target::declaration) {
            p = put(p, binds);
        } else {
            *p++ = '"';
            p = put(p, target);
            p = put(p, "\"}");
        }
        out.commit(p);
    }

    // FILE:LINE:COLUMN: keyword (--keywords)
    void keyword(const Keyword &w, size_t item, Buffer &out) const {
        const std::string &prefix = prefix_[l_.position[w.file]];
        char *p = out.room(prefix.size() + 128);
        if (!json_) {
            p = put(p, prefix);
            p = put_digits(p, w.line);
            *p++ = ':';
            p = put_digits(p, w.column);
            p = put(p, ": keyword\n");
            out.commit(p);
            return;
        }
        if (item > 1) p = put(p, ", ");
        p = put(p, prefix);
        p = put_digits(p, w.line);
        p = put(p, ", \"column\": ");
        p = put_digits(p, w.column);
        p = put(p, ", \"role\": \"keyword\", \"binds\": \"keyword\"}");
        out.commit(p);
    }

    static void count(size_t n, const char *word, std::string &to) {
        number(n, to);
        to += ' ';
        to += word;
        if (n != 1) to += 's';
    }
    void json_declaration(const Listing::Decl &d, std::string &to) const {
        const std::string_view module = module_[d.file];
        to += "{\"kind\": \"";
        to += vb::kind_name(d.kind);
        to += "\", \"module\": ";
        json_text(module, to);
        to += ", \"scope_kind\": \"";
        to += vb::kind_name(d.scope_kind);
        to += "\", \"scope\": ";
        std::string scope(module);
        if (d.parent_length != 0) scope.append(".").append(d.parent, d.parent_length);
        json_text(scope, to);
        to += ", \"access\": \"";
        to += vb::access_name(d.access);
        to += "\", \"file\": ";
        json_name(ws_.model(l_.files[d.file]).name, to);
        to += ", \"line\": ";
        number(d.line, to);
        to += ", \"column\": ";
        number(d.column, to);
        to += '}';
    }

    const vb::Workspace &ws_;
    const Listing &l_;
    bool json_, defs_, utf8_;
    std::vector<std::string> prefix_;      // by position
    std::vector<std::string_view> module_; // each file's module name, by position
    PaddedRuns prefixes_;                  // prefix_ as runs
    PaddedRuns ends_;                      // what follows a use's column, by a Place's top six bits
    size_t longest_use_ = 0;
};

// The keywords of a file's code lines (not of its designer block and
// Attribute lines), for --keywords.
void keywords_of(FileId file, std::string_view text, std::vector<Keyword> &to) {
    vb::CodeLines code;
    vb::for_each_logical_line(text, [&](const vb::LogicalLine &l) {
        if (code.line(l.text()) != vb::CodeLines::code) return;
        vb::Scanner s(l.text());
        vb::Token t;
        while (s.next(t) && t.kind != vb::TokenKind::comment) {
            if (t.kind != vb::TokenKind::name || t.member) continue;
            const std::string_view word = t.text(l.text());
            if (!vb::is_keyword(word)) continue;
            const vb::Place p = l.place(t.offset);
            to.push_back({file, static_cast<uint32_t>(p.line), static_cast<uint32_t>(p.column),
                          std::string(word)});
        }
    });
}

} // namespace

int run_bound_xref(const LineArgs &args, const SourceOptions &sources, const BoundOptions &o) {
    int status = 0;
    // The files as the walk finds them, and then the projects named on the
    // command line: their references and the project each module belongs to
    // decide what a name binds to. The walk's faults stand in their place.
    size_t files = 0;
    const auto produce = [&](const auto &push) {
        each_source(args.files, sources, push);
        for (const std::string &p : args.files)
            if (p.size() > 4 && vb::same_name(std::string_view(p).substr(p.size() - 4), ".vbp"))
                push(SourceItem{p, false, {}, 0});
    };
    // Each file read on a worker as the walk goes on, into its model for the
    // workspace (and its keywords for --keywords), taken in the files' order
    // with its messages, as one thread would read them.
    struct Read {
        std::string text, open_error, read_error;
        bool opened = false, left_out = false;
        vb::Workspace::Prepared file;
        std::vector<Keyword> keywords;
    };
    const bool want_keywords = o.keywords && !o.defs;
    const auto is_project = [](std::string_view name) {
        return name.size() > 4 && vb::same_name(name.substr(name.size() - 4), ".vbp");
    };
    std::vector<vb::Workspace::Prepared> read;
    // --keywords: their places, read from the texts on the workers (keywords
    // are not kept in the model).
    std::vector<std::pair<std::string, std::vector<Keyword>>> keywords;
    const unsigned readers = most_threads();
    // Room for the workers to read well ahead of the file taken, so that one
    // slow to read into its model seldom keeps the others waiting.
    std::vector<Read> slots(size_t{readers} * 16);
    in_order_stream<SourceItem>(
        readers, 8, slots, produce,
        [&](size_t, const SourceItem &item, Read &r) {
            const std::string &name = item.file;
            r = Read{};
            if (item.fault) return;
            LineReader reader;
            if (!reader.open(name)) {
                r.open_error = reader.error();
                return;
            }
            r.opened = true;
            if (read_as_binary(reader, name, args.read.text) && !is_project(name)) {
                r.left_out = true;
            } else {
                // Room for the whole file at once: the workspace keeps the
                // text, and a string grown line by line holds up to twice
                // its size.
                std::error_code ec;
                const uintmax_t size = name == "-" ? 0 : std::filesystem::file_size(name, ec);
                if (!ec && size < (uintmax_t{1} << 32)) r.text.reserve(static_cast<size_t>(size));
                Line l;
                while (reader.next(l)) {
                    r.text.append(l.text);
                    if (l.last_piece) r.text.append(l.end);
                }
                if (want_keywords && !is_project(name) &&
                    !(name.size() > 4 &&
                      vb::same_name(std::string_view(name).substr(name.size() - 4), ".vbg")))
                    keywords_of(0, r.text, r.keywords);
                r.file = vb::Workspace::prepare(name, std::move(r.text));
            }
            r.read_error = reader.error();
        },
        [&](size_t, const SourceItem &item, Read &r) {
            if (item.fault) {
                error_line(item.line);
                status = std::max(status, item.status);
                return;
            }
            const std::string &name = item.file;
            ++files;
            if (!r.opened) {
                error_line(name + ": " + r.open_error);
                status = std::max(status, kError);
                return;
            }
            if (r.left_out) {
                report_binary(name);
                status = std::max(status, kLeftOut);
            } else {
                read.push_back(std::move(r.file));
                if (want_keywords && !r.keywords.empty())
                    keywords.emplace_back(name, std::move(r.keywords));
            }
            if (!r.read_error.empty()) {
                error_line(name + ": " + r.read_error);
                status = std::max(status, kError);
            }
        });
    vb::Workspace ws;
    for (const vb::Error &e : ws.load_prepared(std::move(read), worker_threads(files, 16)))
        error_line(e.file + (e.line ? ":" + std::to_string(e.line) : "") + ": " + e.message);
    std::vector<Keyword> places;
    for (auto &[name, list] : keywords) {
        const std::optional<FileId> f = ws.find_file(name);
        if (!f) continue;
        for (Keyword &k : list) {
            k.file = *f;
            places.push_back(std::move(k));
        }
    }

    Listing listing;
    if (!Builder(ws, listing).build(std::move(places), o.defs, worker_threads(SIZE_MAX, 1))) {
        error_line("too many declarations or uses to list");
        return kError;
    }
    std::vector<uint32_t> chosen;
    if (!o.name.empty()) {
        const std::string_view bare = vb::bare_name(o.name);
        const std::string_view want = bare.empty() ? std::string_view(o.name) : bare;
        for (const uint32_t g : listing.sorted)
            if (vb::same_name(listing.groups[g].spelling, want)) chosen.push_back(g);
    } else {
        chosen = std::move(listing.sorted);
    }

    const Writer writer(ws, listing, o.json, o.defs, !o.json && out().utf8());
    // Parts of kPartItems items (lines, or places in JSON), cut anywhere in a
    // name, made on threads and written in order.
    constexpr size_t kPartItems = 1024;
    struct Cut {
        size_t name, item;
    };
    std::vector<Cut> cuts{{0, 0}};
    size_t in_part = 0;
    for (size_t k = 0; k < chosen.size(); ++k) {
        const size_t items = writer.weight(chosen[k]);
        size_t at = 0;
        while (in_part + (items - at) > kPartItems) {
            at += kPartItems - in_part;
            cuts.push_back({k, at});
            in_part = 0;
        }
        in_part += items - at;
    }
    cuts.push_back({chosen.size(), 0});
    const size_t parts = cuts.size() - 1;
    if (parts > 16) out().widen_pipe();
    write_parts(parts, worker_threads(parts, 1), [&](size_t part, Buffer &to) {
        const Cut first = cuts[part], last = cuts[part + 1];
        std::string scratch;
        for (size_t k = first.name; k < chosen.size() && k <= last.name; ++k) {
            const size_t from = k == first.name ? first.item : 0;
            if (k + 8 < chosen.size()) writer.prefetch(chosen[k + 8], false);
            if (k + 4 < chosen.size()) writer.prefetch(chosen[k + 4], true);
            const size_t end = k == last.name ? last.item : writer.weight(chosen[k]);
            if (from < end) writer.items(chosen[k], k == 0, from, end, to, scratch);
        }
    });
    if (o.json) out().write(chosen.empty() ? "{\"names\": []}\n" : "\n]}\n");
    if (status == 0 && !o.name.empty() && chosen.empty()) return 1;
    return status;
}

} // namespace tarnock::cli::xref

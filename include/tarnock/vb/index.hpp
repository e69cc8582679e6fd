// The index of xref and tags: every name interned once (grouped without
// regard to ASCII case), its definitions, and its uses as (file, line)
// places, so that the index grows with the names and places, not the text.
// Each file is first gathered into a FileIndex where it is read, and the
// index takes the FileIndexes in the order of the files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tarnock/vb/reader.hpp"

namespace tarnock::vb {

// The hash of a name with its ASCII letters folded.
uint64_t folded_hash(std::string_view s);

// A name's first 16 bytes with the ASCII letters folded, the first byte
// lowest, zero past its end: two names of the same length and no longer than
// 16 bytes are the same name exactly where their heads are equal, and longer
// ones mostly differ in them. The head is made once where a name is met and
// its hash made from it.
struct NameHead {
    uint64_t word[2] = {0, 0};
    static NameHead of(std::string_view s);
    bool operator==(const NameHead &) const = default;
    // The name's hash, as folded_hash(s) for the name `s` the head is of.
    uint64_t hash(std::string_view s) const;
};

// Memory mapped from the system, given back whole when freed. In huge pages
// (2 MB, aligned, the size rounded up to them) where asked and the system
// allows: a large array written through then faults once a huge page, not
// once a page. Else, where `whole`, every page is made resident at once: an
// array that will be written through then costs one call, not a fault a
// page.
struct Pages {
    static constexpr size_t kHuge = size_t{1} << 21;
    // Null if the system refused.
    static void *map(size_t bytes, bool huge, bool whole = false);
    struct Unmap {
        size_t bytes = 0; // as mapped
        void operator()(void *p) const;
    };
};
template <typename T> using PagesPtr = std::unique_ptr<T[], Pages::Unmap>;
// An array of n T, not filled.
template <typename T> PagesPtr<T> map_array(size_t n, bool huge, bool whole = false) {
    const size_t bytes = std::max<size_t>(n * sizeof(T), 1);
    const size_t size = huge ? (bytes + Pages::kHuge - 1) & ~(Pages::kHuge - 1) : bytes;
    void *p = Pages::map(size, huge, whole);
    if (p == nullptr) throw std::bad_alloc();
    return PagesPtr<T>(static_cast<T *>(p), Pages::Unmap{size});
}

// Bytes that live as long as the index, handed out in large blocks.
class Arena {
  public:
    std::string_view copy(std::string_view bytes);

  private:
    static constexpr size_t kBlock = 1 << 18;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char *at_ = nullptr;
    size_t left_ = 0;
};

// One file's definitions and uses: its names interned once, in the order
// first met, and each name's uses on one line a single place, so that the
// index takes in a file name by name and place by place.
class FileIndex : public Sink {
  public:
    // `places` and `texts` as for Index.
    FileIndex(bool places, bool texts);
    // Empty again, its memory kept for the next file.
    void clear();

    void definition(const Definition &def) override;
    void use(const Use &use) override;
    // A line's uses: their heads and hashes made first, then each interned.
    void uses(const Use *list, size_t n) override;

  private:
    friend class Index;
    struct Span {
        uint32_t at = 0, size = 0;
    };
    struct Name {
        uint64_t hash = 0;
        NameHead head;
        Span spelling; // as first met in the file
        uint32_t uses = 0;
        uint32_t last_place = UINT32_MAX;
        uint32_t last_def = UINT32_MAX;
    };
    struct Def {
        // The definition's fields but its views, which are the spans.
        struct Fields {
            uint64_t line = 0, column = 0;
            Kind kind = Kind::variable, module_kind = Kind::module, parent_kind = Kind::module;
            Access access = Access::public_;
            bool continued = false;
        } def;
        uint32_t name = 0;
        Span spelling, module, parent, lib, text;
        // It stands before the name's definition met before it in the file.
        bool goes_back = false;
        uint16_t case_bits = 0; // of the spelling, as Index::Name's
    };
    struct Place {
        uint32_t name = 0;
        bool member = false; // every use on the line is a member
        uint64_t line = 0;
    };
    std::string_view view(Span s) const { return std::string_view(store_).substr(s.at, s.size); }
    Span keep(std::string_view bytes);
    uint32_t intern(std::string_view spelling, const Span *kept);
    uint32_t intern(std::string_view spelling, const NameHead &head, uint64_t hash,
                    const Span *kept);
    uint32_t intern_out_of_line(std::string_view spelling, uint64_t low, uint64_t high,
                                uint64_t hash);
    void add_use(uint32_t id, bool member, uint64_t line);

    bool places_on_, texts_on_;
    std::string store_; // the bytes every Span points into
    std::vector<Name> names_;
    std::vector<uint32_t> slots_; // open addressing by hash: a name's id + 1, or 0
    std::vector<Def> defs_;
    std::vector<Place> places_;
    Span module_, parent_; // the last ones kept
    // After Index::group(): the names and definitions (by their numbers)
    // and the places (copied, so that a shard reads its own in a row) of
    // shard s from at[s] to at[s + 1], each list in its order.
    static constexpr unsigned kMostShards = 8;
    struct Grouped {
        std::vector<uint32_t> names, defs;
        std::vector<Place> places;
        std::vector<uint8_t> shard_of; // of each name
        uint32_t name_at[kMostShards + 1] = {}, def_at[kMostShards + 1] = {},
                                       place_at[kMostShards + 1] = {};
    };
    bool grouped_ = false;
    Grouped grouped;
};

class Index {
  public:
    // The shards a name is put in by its hash (the top bits): each holds its
    // names, their definitions and places, so that threads can take one file
    // into different shards at once.
    static constexpr unsigned kShardBits = 3;
    static constexpr unsigned kShards = 1u << kShardBits;
    static_assert(kShards <= FileIndex::kMostShards);

    // The places the index keeps at most: the first so many in the order of
    // the files (and in each file, in the order met). No shard's pool can
    // fill before: a place takes at most five entries of it (a block of
    // four and its link, for a name's first place).
    static constexpr uint64_t kMostPlaces = uint64_t{1} << 29;

    // With `places` false only definitions and the number of uses are kept;
    // with `texts` false the definitions' lines are not. `shard_bits` (at
    // most kShardBits) sets the shards to 2^shard_bits; `most_places` (at
    // most kMostPlaces) the places kept.
    Index(bool places, bool texts, unsigned shard_bits = kShardBits,
          uint64_t most_places = kMostPlaces);
    uint64_t most_places() const { return most_places_; }

    // A FileIndex that gathers a file for this index.
    FileIndex file_index() const { return FileIndex(places_on_, texts_on_); }

    // The files by number, named in advance; take() gives each its
    // definitions and uses, in the order of the files.
    void add_file(std::string name) { files_.push_back(std::move(name)); }
    const std::string &file(uint32_t id) const { return files_[id]; }
    size_t files() const { return files_.size(); }
    void take(uint32_t file, const FileIndex &from);
    // take() of the names in one shard only: taking every shard of each file,
    // each shard's files in their order, gives the index take() gives.
    // Different shards may be taken at once on different threads.
    unsigned shards() const { return static_cast<unsigned>(shards_.size()); }
    void take_shard(unsigned shard, uint32_t file, const FileIndex &from);
    // Sorts a file's names, definitions and places by shard beforehand (on
    // the thread that read it), so that take_shard() looks at its own only.
    void group(FileIndex &file) const;

    struct Def {
        uint32_t name = 0, file = 0;
        uint64_t line = 0, column = 0;
        Kind kind = Kind::variable, parent_kind = Kind::module, module_kind = Kind::module;
        Access access = Access::public_;
        bool continued = false;
        std::string_view spelling, module, parent, lib, text;
    };
    struct Place {
        uint32_t file = 0;
        bool member = false; // every use on the line is a member
        uint64_t line = 0;
    };
    // One cache line: taking in a file reads and writes a name's fields
    // together.
    struct alignas(64) Name {
        std::string_view spelling; // as first met
        NameHead head;             // of the spelling, so that a name is mostly found without it
        uint32_t uses = 0;
        uint32_t first_def = 0, defs = 0; // after finish(): a range of the laid definitions
        union {
            // Before finish(): bit k set where byte k of the spelling is a
            // lower-case letter (k < 16), so that a spelling of the same
            // head and length under 17 bytes is told equal without reading
            // it. After: the definitions shown.
            uint32_t case_bits = 0;
            uint32_t shown;
        };
        uint32_t places = 0;
        // The name's places in blocks of the shard's pool, linked in the
        // order taken in, each twice as large as the one before up to
        // kMaxBlock places.
        uint32_t first_block = kNoBlock, last_block = kNoBlock;
        uint16_t room = 0;  // free places in the last block
        uint8_t blocks = 0; // blocks so far, up to 255 (all past the sixth are as large)
        // Whether each definition came after the one before in file, line
        // and column.
        bool defs_in_order = true;
    };
    static_assert(sizeof(Name) == 64);

    // Groups the definitions by name (the places are grouped as they are
    // taken in) and sorts the names by their spelling with the ASCII letters
    // folded. Nothing is added after it. The definitions are laid out on up
    // to THREADS threads.
    void finish(unsigned threads = 1);
    const std::vector<uint32_t> &sorted_names() const { return sorted_; }
    const Name &name(uint32_t id) const { return shard_of(id).names[id >> shard_bits_]; }
    // Calls fn(const Def &) for each definition of the name, in the order met;
    // with `from` and `to`, for those of that range only.
    template <typename F> void for_each_definition(uint32_t id, F &&fn) const {
        for_each_definition(id, 0, UINT32_MAX, fn);
    }
    template <typename F>
    void for_each_definition(uint32_t id, uint32_t from, uint32_t to, F &&fn) const {
        const Shard &s = shard_of(id);
        const Name &n = s.names[id >> shard_bits_];
        to = std::min(to, n.defs);
        // The definitions lie in a row, the names' one after another in
        // their sorted order.
        const LaidDef *laid = laid_.get() + n.first_def;
        // Each one's scope asked for some way ahead of it, and nearer the
        // bytes of that scope: the scopes lie in the order taken in, not in
        // the names' order (prefetch_scopes() asks for a name's first ones).
        constexpr uint32_t kAhead = 16, kTextsAhead = 8;
        for (uint32_t k = from; k < to; ++k) {
            if (k + kAhead < to) prefetch_line(&s.scopes[laid[k + kAhead].scope]);
            if (k + kTextsAhead < to) s.prefetch_texts(laid[k + kTextsAhead].scope);
            fn(s.definition(id, n, laid[k]));
        }
    }
    // Calls fn(const Place &) for each place of the name, in the order met;
    // with `from` and `to`, for those of that range only.
    template <typename F> void for_each_place(uint32_t id, F &&fn) const {
        for_each_place(id, 0, UINT32_MAX, fn);
    }
    template <typename F>
    void for_each_place(uint32_t id, uint32_t from, uint32_t to, F &&fn) const {
        const Shard &s = shard_of(id);
        const uint32_t local = id >> shard_bits_;
        const Name &n = s.names[local];
        to = std::min(to, n.places);
        uint32_t at = 0; // the places of the blocks before this one
        for (uint32_t b = n.first_block, k = 0; at < to; ++k) {
            const uint64_t *block = s.pool(b);
            // The next block asked for while this one is read.
            if (block[0] != kNoBlock) __builtin_prefetch(s.pool(static_cast<uint32_t>(block[0])));
            const uint32_t size = block_size(k);
            const uint32_t end = std::min(at + size, to);
            for (uint32_t i = std::max(at, from); i < end; ++i) {
                const uint64_t v = block[1 + i - at];
                const uint64_t line = v >> 1 & kLineMask;
                fn(Place{static_cast<uint32_t>(v >> 32), (v & 1) != 0,
                         line == kLongLine ? s.long_lines.at(uint64_t{local} << 32 | i) : line});
            }
            at += size;
            b = static_cast<uint32_t>(block[0]);
        }
    }
    // Asks for the name from memory ahead of reading it; then, with
    // `places`, for its first places.
    void prefetch(uint32_t id, bool places) const {
        const Shard &s = shard_of(id);
        const Name &n = s.names[id >> shard_bits_];
        if (!places)
            prefetch_line(&n);
        else if (n.first_block != kNoBlock)
            prefetch_line(s.pool(n.first_block));
    }
    // Asks for the scopes of the name's first few definitions (laid out by
    // finish()); with `texts`, for those scopes' bytes, the scopes being
    // asked for some time before.
    void prefetch_scopes(uint32_t id, bool texts) const {
        const Shard &s = shard_of(id);
        const Name &n = s.names[id >> shard_bits_];
        const LaidDef *laid = laid_.get() + n.first_def;
        for (uint32_t k = 0; k < std::min<uint32_t>(n.defs, kScopesAsked); ++k) {
            if (texts)
                s.prefetch_texts(laid[k].scope);
            else
                prefetch_line(&s.scopes[laid[k].scope]);
        }
    }
    // Whether places were left out, there being more than most_places().
    bool full() const;

    // Whether a definition is shown.
    bool shown(const Def &def) const;
    // The name's id, if the index has it.
    bool find(std::string_view spelling, uint32_t &id) const;

  private:
    // __builtin_prefetch, which GCC 12 leaves out of some callers (the
    // lambdas of std::function) where it is inlined.
    static void prefetch_line(const void *p) {
#if defined(__x86_64__)
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char *>(p)));
#else
        __builtin_prefetch(p);
#endif
    }
    static constexpr uint32_t kNoBlock = UINT32_MAX;
    static constexpr uint32_t kScopesAsked = 4; // by prefetch_scopes()
    // The line field of a pooled place; a line of kLongLine or more is
    // pooled as kLongLine and kept in long_lines.
    static constexpr uint64_t kLineMask = 0x7FFFFFFFu;
    static constexpr uint64_t kLongLine = kLineMask;
    static constexpr uint32_t kMaxBlock = 256;
    static constexpr uint32_t kSegmentBits = 18;
    // The pool is numbered in 32 bits, kNoBlock past its end.
    static constexpr size_t kMaxSegments = (size_t{1} << (32 - kSegmentBits)) - 1;
    static_assert(kMaxSegments * ((size_t{1} << kSegmentBits) - kMaxBlock - 1) >= 5 * kMostPlaces,
                  "a shard's pool holds the most places an index keeps");
    // The number of places the k-th block of a name holds.
    static uint32_t block_size(uint32_t k) { return k >= 6 ? kMaxBlock : 4u << k; }

    // A definition as a shard keeps it: its module and parent, and the
    // bytes few definitions have, kept apart.
    static constexpr uint32_t kNoExtra = UINT32_MAX;
    // A shard's definitions are kept in blocks of 2^kDefBlockBits, or of
    // 2^kHugeDefBlockBits (2 MB) where its pages are huge.
    static constexpr unsigned kDefBlockBits = 12, kHugeDefBlockBits = 16;
    // A definition's line and column in 32 bits each; where either does not
    // fit, both are kLongField and kept whole in its extra.
    static constexpr uint32_t kLongField = UINT32_MAX;
    // Its blocks are not filled before take_def() sets every field.
    struct StoredDef {
        uint32_t name, file; // name: the index's id
        uint32_t line, column;
        uint32_t scope; // in the shard's scopes
        uint32_t extra; // in the shard's extras, or kNoExtra
        Kind kind, parent_kind, module_kind;
        Access access;
        bool continued;
    };
    static_assert(sizeof(StoredDef) == 32);
    // A definition as finish() lays it out, so that a name's are read in a
    // row: a StoredDef without its name. Set field by field, never filled.
    struct LaidDef {
        uint32_t file;
        uint32_t line, column;
        uint32_t scope; // in the shard's scopes
        uint32_t extra; // in the shard's extras, or kNoExtra
        Kind kind, parent_kind, module_kind;
        Access access;
        bool continued;
    };
    static_assert(sizeof(LaidDef) == 28);
    struct Scope {
        std::string_view module, parent;
    };
    // A definition's spelling where it is not its name's, its lib and text,
    // and its line and column where they do not fit in 32 bits.
    struct DefExtra {
        std::string_view spelling, lib, text;
        uint64_t line = 0, column = 0;
    };

    // The names of one shard; a name's id is its number in the shard
    // << shard_bits_ | the shard.
    struct Shard {
        Arena arena;
        // Open addressing by the folded hash; 0 is an empty slot.
        std::vector<uint64_t> slots = std::vector<uint64_t>(1024);
        std::vector<Name> names;
        // The definitions, in blocks of 2^def_bits never moved and kept
        // until the index goes (unmapping each once laid out would stop every
        // thread of the process, which costs more than the blocks weigh), and
        // what they share: the module and parent of each run of a file's, and
        // the bytes few have.
        std::vector<PagesPtr<StoredDef>> def_blocks;
        uint32_t def_count = 0;
        std::vector<Scope> scopes;
        // Scopes definitions took, by a hash of the spans of the file's store
        // they came from: the file and those spans.
        struct RecentScope {
            uint32_t file = UINT32_MAX;
            FileIndex::Span module, parent;
            uint32_t scope = 0; // in scopes
            bool is(uint32_t f, FileIndex::Span m, FileIndex::Span p) const {
                return file == f && module.at == m.at && module.size == m.size &&
                       parent.at == p.at && parent.size == p.size;
            }
        };
        static constexpr unsigned kRecentScopeBits = 6;
        RecentScope recent_scopes[size_t{1} << kRecentScopeBits];
        std::vector<DefExtra> extras;
        // The pool of place blocks, in segments of 2^kSegmentBits entries
        // that no block crosses. A block: the next block's number (or
        // kNoBlock), then its places, each FILE << 32 | LINE << 1 | MEMBER
        // with LINE in 31 bits.
        std::vector<PagesPtr<uint64_t>> segments;
        uint32_t pool_end = 0;             // the first entry not yet handed out
        bool huge_pages = false;           // the segments and definitions mapped in huge pages
        unsigned def_bits = kDefBlockBits; // a definitions' block holds 2^def_bits
        bool full = false;
        // The places of the files taken so far, of every shard: each shard
        // counts them all, so that all shards agree on the places kept.
        uint64_t places_before = 0;
        // The lines of kLongLine or more, by the name's number << 32 | the
        // place's number.
        std::unordered_map<uint64_t, uint64_t> long_lines;
        std::vector<uint32_t> local; // take: the file's names as the index's

        uint32_t def_mask() const { return (1u << def_bits) - 1; }
        const StoredDef &def(uint32_t k) const { return def_blocks[k >> def_bits][k & def_mask()]; }
        StoredDef &def(uint32_t k) { return def_blocks[k >> def_bits][k & def_mask()]; }
        // A laid definition of the name `n` (its id `id`) as callers see it.
        Def definition(uint32_t id, const Name &n, const LaidDef &d) const {
            Def out;
            out.name = id;
            out.file = d.file;
            out.line = d.line;
            out.column = d.column;
            out.kind = d.kind;
            out.parent_kind = d.parent_kind;
            out.module_kind = d.module_kind;
            out.access = d.access;
            out.continued = d.continued;
            const Scope &scope = scopes[d.scope];
            out.module = scope.module;
            out.parent = scope.parent;
            if (d.extra == kNoExtra) {
                out.spelling = n.spelling;
            } else {
                const DefExtra &e = extras[d.extra];
                out.spelling = e.spelling;
                out.lib = e.lib;
                out.text = e.text;
                if (d.line == kLongField) {
                    out.line = e.line;
                    out.column = e.column;
                }
            }
            return out;
        }

        void prefetch_texts(uint32_t scope) const {
            const Scope &sc = scopes[scope];
            if (!sc.module.empty()) prefetch_line(sc.module.data());
            if (!sc.parent.empty()) prefetch_line(sc.parent.data());
        }
        const uint64_t *pool(uint32_t at) const {
            return segments[at >> kSegmentBits].get() + (at & ((1u << kSegmentBits) - 1));
        }
        uint64_t *pool(uint32_t at) {
            return segments[at >> kSegmentBits].get() + (at & ((1u << kSegmentBits) - 1));
        }
        // The slot of the name in slots, or of the empty slot where it goes.
        size_t slot(std::string_view spelling, const NameHead &head, uint64_t hash) const;
        void grow();
        // The name's number in the shard.
        uint32_t intern(std::string_view spelling, const NameHead &head, uint64_t hash);
        uint32_t add_name(std::string_view spelling, const NameHead &head, uint64_t hash, size_t k);
        void add_place(uint32_t local, uint32_t file, uint64_t line, bool member);
        bool new_block(Name &n);
        // What intern() of a name with this hash reads, asked for from
        // memory in two steps some names apart: its slot, then the name the
        // slot holds (its spelling is read only past the head).
        void ask_slot(uint64_t hash) const {
            __builtin_prefetch(&slots[hash & (slots.size() - 1)]);
        }
        void ask_name(uint64_t hash) const;
        // Where add_place() of the name writes next, asked for likewise.
        void ask_place(uint32_t local) const;
    };
    unsigned shard_index(uint64_t hash) const {
        return shard_bits_ == 0 ? 0u : static_cast<unsigned>(hash >> (64 - shard_bits_));
    }
    const Shard &shard_of(uint32_t id) const { return shards_[id & (shards_.size() - 1)]; }
    // take() of the shard `only`, or of every shard when it is kShards.
    void take_names(unsigned only, uint32_t file, const FileIndex &from);
    // A definition of the file, its name `name` (an id of the index).
    void take_def(uint32_t name, uint32_t file, const FileIndex &from, const FileIndex::Def &rec);

    bool places_on_, texts_on_;
    unsigned shard_bits_;
    uint64_t most_places_;
    std::vector<std::string> files_;
    std::vector<Shard> shards_;
    std::vector<uint32_t> local_; // take(): the file's names as the index's
    std::vector<uint32_t> sorted_;
    // After finish(): every definition, each name's in a row from its
    // first_def, the names in the order of sorted_.
    PagesPtr<LaidDef> laid_;
    // Lays out the definitions of each name in the order of sorted_.
    void lay_out_definitions(unsigned threads);
    void lay_out_shard(size_t shard, std::vector<uint32_t> &next);
};

} // namespace tarnock::vb

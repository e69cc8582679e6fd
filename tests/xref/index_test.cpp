// The index of xref and tags fed directly: places in blocks of the pool over
// segment ends, and line numbers past 32 bits kept whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tarnock/vb/index.hpp"

namespace {

using namespace tarnock::vb;

struct PlaceSeen {
    uint32_t file;
    uint64_t line;
    bool member;
    bool operator==(const PlaceSeen &) const = default;
};

std::vector<PlaceSeen> places_of(const Index &index, std::string_view name) {
    uint32_t id = 0;
    std::vector<PlaceSeen> seen;
    if (!index.find(name, id)) return seen;
    index.for_each_place(id, [&](const Index::Place &p) {
        seen.push_back({p.file, p.line, p.member});
    });
    return seen;
}

// Names used once each, one of them more often, and then new names: with
// `once` 52426 the pool's first segment (2^18 entries, a first block being 5)
// ends exactly where a block ends, and the next block must start a new
// segment. Every count around it, with every place read back.
TEST(Index, BlocksAroundTheEndOfASegment) {
    for (const uint32_t once : {52424u, 52425u, 52426u, 52427u, 52428u, 104856u}) {
        Index index(true, false);
        index.add_file("f.bas");
        FileIndex file = index.file_index();
        std::vector<std::string> names;
        for (uint32_t k = 0; k < once; ++k)
            names.push_back("a" + std::to_string(k));
        for (const char *name : {"b1", "b2", "b3"})
            names.push_back(name);
        uint64_t line = 0;
        for (const std::string &name : names) {
            file.use(Use{name, false, ++line, 1});
            if (name == "a0") {
                for (int k = 0; k < 4; ++k)
                    file.use(Use{name, k % 2 == 1, ++line, 1});
            }
        }
        index.take(0, file);
        index.finish();
        ASSERT_EQ(index.sorted_names().size(), names.size()) << once;
        EXPECT_EQ(places_of(index, "a0"),
                  (std::vector<PlaceSeen>{
                      {0, 1, false}, {0, 2, false}, {0, 3, true}, {0, 4, false}, {0, 5, true}}))
            << once;
        EXPECT_EQ(places_of(index, "b3"), (std::vector<PlaceSeen>{{0, line, false}})) << once;
        for (uint32_t k = 1; k < once; k += 997)
            EXPECT_EQ(places_of(index, names[k]), (std::vector<PlaceSeen>{{0, k + 5, false}}))
                << once << ' ' << k;
        EXPECT_FALSE(index.full());
    }
}

// Lines on either side of 2^31 and 2^32, in the places and the definitions,
// and one name's places over many blocks and files.
TEST(Index, LineNumbersPast32Bits) {
    const std::vector<uint64_t> lines = {1,
                                         (uint64_t{1} << 31) - 2,
                                         (uint64_t{1} << 31) - 1,
                                         (uint64_t{1} << 31) + 5,
                                         (uint64_t{1} << 32) + 7,
                                         (uint64_t{1} << 40) + 3,
                                         UINT64_MAX >> 1};
    Index index(true, true);
    std::vector<PlaceSeen> want;
    for (uint32_t f = 0; f < 3; ++f) {
        index.add_file("f" + std::to_string(f) + ".bas");
        FileIndex file = index.file_index();
        Definition def;
        def.name = "x";
        def.module = "m";
        def.line = lines[4 + f];
        def.column = (uint64_t{1} << 32) + f;
        file.definition(def);
        for (int round = 0; round < 60; ++round) {
            for (const uint64_t line : lines) {
                const uint64_t at = line + static_cast<uint64_t>(round);
                file.use(Use{"x", round % 3 == 0, at, 1});
                want.push_back({f, at, round % 3 == 0});
            }
        }
        index.take(f, file);
    }
    index.finish();
    EXPECT_EQ(places_of(index, "x"), want);
    uint32_t id = 0;
    ASSERT_TRUE(index.find("X", id));
    std::vector<std::pair<uint64_t, uint64_t>> defs;
    index.for_each_definition(id, [&](const Index::Def &d) { defs.push_back({d.line, d.column}); });
    EXPECT_EQ(defs,
              (std::vector<std::pair<uint64_t, uint64_t>>{{lines[4], uint64_t{1} << 32},
                                                          {lines[5], (uint64_t{1} << 32) + 1},
                                                          {lines[6], (uint64_t{1} << 32) + 2}}));
    // A range of the places, as the output takes them in parts.
    std::vector<PlaceSeen> part;
    index.for_each_place(id, 5, 12, [&](const Index::Place &p) {
        part.push_back({p.file, p.line, p.member});
    });
    EXPECT_EQ(part, std::vector<PlaceSeen>(want.begin() + 5, want.begin() + 12));
}

} // namespace

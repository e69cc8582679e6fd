// The index of xref and tags fed directly: places in blocks of the pool over
// segment ends, and line numbers past 32 bits kept whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tarnock/vb.hpp"
#include "tarnock/vb/index.hpp"
#include "tarnock/vb/tags.hpp"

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
// segment (one shard, so that every name is in its pool). Every count around
// it, with every place read back.
TEST(Index, BlocksAroundTheEndOfASegment) {
    for (const uint32_t once : {52424u, 52425u, 52426u, 52427u, 52428u, 104856u}) {
        Index index(true, false, 0);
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

// A definition keeps its own spelling where it differs from the name's first
// only in the case of one letter, at any place of a name of any length up to
// 40 (the spelling's first 16 bytes are told apart without reading them),
// and where it is spelled as first met.
TEST(Index, DefinitionSpellingInCase) {
    const std::string letters = "abcdefghijklmnopqrstuvwxyzabcdefghijklmn";
    for (const unsigned bits : {0u, Index::kShardBits}) {
        Index index(true, false, bits);
        std::vector<std::pair<std::string, std::string>> want; // name, spellings
        index.add_file("f0.bas");
        index.add_file("f1.bas");
        FileIndex first = index.file_index(), second = index.file_index();
        for (size_t n = 1; n <= letters.size(); ++n) {
            for (size_t at = 0; at <= n; ++at) {
                // `at` == n: the same spelling in both files.
                std::string name = letters.substr(0, n) + "_" + std::to_string(at);
                std::string other = name;
                if (at < n) other[at] = static_cast<char>(other[at] - 32);
                Definition def;
                def.name = name;
                def.module = "M";
                def.line = 1;
                first.definition(def);
                def.name = other;
                second.definition(def);
                want.emplace_back(name, name + ' ' + other);
            }
        }
        index.take(0, first);
        index.take(1, second);
        index.finish();
        for (const auto &[name, spellings] : want) {
            uint32_t id = 0;
            ASSERT_TRUE(index.find(name, id)) << name;
            std::string seen;
            index.for_each_definition(id, [&](const Index::Def &d) {
                seen += (seen.empty() ? "" : " ") + std::string(d.spelling);
            });
            EXPECT_EQ(seen, spellings) << bits;
        }
    }
}

// Names found and sorted by their first 16 bytes folded and their length:
// names of every length around 8 and 16 that differ only past those bytes,
// in case only, or in bit 0x20 of a byte that is no ASCII letter (digits
// against control bytes, 1252 letters of both cases), taken from two files
// in other cases, on one shard and on many; the later bytes of a word weigh
// less in the order than the earlier.
TEST(Index, NamesByTheirHeads) {
    const std::vector<std::string> names = {"a",
                                            "ab",
                                            "abc",
                                            "abcdefg",
                                            "abcdefgh",
                                            "abcdefghi",
                                            "abcdefghijklmno",
                                            "abcdefghijklmnop",
                                            "abcdefghijklmnopq",
                                            "abcdefghijklmnopr",
                                            "abcdefghijklmnopqrstuvwxyz0123456",
                                            "abcdefghijklmnopqrstuvwxyz0123457",
                                            "abcdefghzb",
                                            "abcdefghza",
                                            "abcdefghbz",
                                            "x0",
                                            std::string("x\x10", 2),
                                            "x\xC0",
                                            "x\xE0",
                                            std::string("ab\0", 3),
                                            "ab_",
                                            "ab\x7F"};
    const auto other_case = [](std::string s) {
        for (char &c : s)
            c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
        return s;
    };
    for (const unsigned bits : {0u, Index::kShardBits}) {
        Index index(true, false, bits);
        for (uint32_t f = 0; f < 2; ++f) {
            index.add_file("f" + std::to_string(f) + ".bas");
            FileIndex file = index.file_index();
            for (size_t k = 0; k < names.size(); ++k) {
                const std::string name = f == 0 ? names[k] : other_case(names[k]);
                for (size_t u = 0; u <= k % 3; ++u)
                    file.use(Use{name, false, 10 * f + u + 1, 1});
            }
            index.take(f, file);
        }
        index.finish();
        std::vector<std::string> want = names;
        std::sort(want.begin(), want.end(), [&](const std::string &a, const std::string &b) {
            return other_case(a) < other_case(b);
        });
        std::vector<std::string> seen;
        for (const uint32_t id : index.sorted_names())
            seen.emplace_back(index.name(id).spelling);
        EXPECT_EQ(seen, want) << bits;
        for (size_t k = 0; k < names.size(); ++k) {
            uint32_t id = 0;
            ASSERT_TRUE(index.find(other_case(names[k]), id)) << bits << ' ' << k;
            EXPECT_EQ(index.name(id).spelling, names[k]) << bits << ' ' << k;
            EXPECT_EQ(index.name(id).uses, 2 * (k % 3 + 1)) << bits << ' ' << k;
            EXPECT_EQ(places_of(index, names[k]).size(), 2 * (k % 3 + 1)) << bits << ' ' << k;
        }
        uint32_t id = 0;
        EXPECT_FALSE(index.find("abcdefghijklmnopqrstuvwxyz0123458", id));
        EXPECT_FALSE(index.find("abcd", id));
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
        // One going back within its file, past 32 bits: sorted by its
        // whole line and column.
        def.name = "y";
        def.line = lines[4 + f] - 1;
        def.column = 2;
        file.definition(def);
        def.line = lines[4 + f] - 1;
        def.column = 1;
        file.definition(def);
        def.line = lines[1];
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
    uint32_t y = 0;
    ASSERT_TRUE(index.find("y", y));
    defs.clear();
    index.for_each_definition(y, [&](const Index::Def &d) { defs.push_back({d.line, d.column}); });
    std::vector<std::pair<uint64_t, uint64_t>> want_y;
    for (uint32_t f = 0; f < 3; ++f) {
        want_y.push_back({lines[1], 1});
        want_y.push_back({lines[4 + f] - 1, 1});
        want_y.push_back({lines[4 + f] - 1, 2});
    }
    EXPECT_EQ(defs, want_y);
    // A range of the places, as the output takes them in parts.
    std::vector<PlaceSeen> part;
    index.for_each_place(id, 5, 12, [&](const Index::Place &p) {
        part.push_back({p.file, p.line, p.member});
    });
    EXPECT_EQ(part, std::vector<PlaceSeen>(want.begin() + 5, want.begin() + 12));
}

// One name's places over far more blocks than a name counts exactly (all
// past the sixth hold as many), every one read back in order, whole and in
// a range that starts and ends inside blocks.
TEST(Index, PlacesOverHundredsOfBlocks) {
    Index index(true, false, 0);
    index.add_file("f.bas");
    FileIndex file = index.file_index();
    std::vector<PlaceSeen> want;
    for (uint64_t line = 1; line <= 300 * 256; ++line) {
        file.use(Use{"x", line % 7 == 0, line, 1});
        file.use(Use{"y" + std::to_string(line % 5), false, line, 1});
        want.push_back({0, line, line % 7 == 0});
    }
    index.take(0, file);
    index.finish();
    EXPECT_EQ(places_of(index, "x"), want);
    uint32_t id = 0;
    ASSERT_TRUE(index.find("x", id));
    std::vector<PlaceSeen> part;
    index.for_each_place(id, 65000, 70001, [&](const Index::Place &p) {
        part.push_back({p.file, p.line, p.member});
    });
    EXPECT_EQ(part, std::vector<PlaceSeen>(want.begin() + 65000, want.begin() + 70001));
}

// Names with places in many files, from one to nine a file, each name's
// counts shifted from the others', so that files change at every place of a
// block, its last too, and some lines are past 2^30: every place read back
// with its file, whole and in ranges of a few places, on one shard and on
// many.
TEST(Index, PlacesOfManyFiles) {
    constexpr uint32_t kNames = 9;
    for (const unsigned bits : {0u, Index::kShardBits}) {
        Index index(true, false, bits);
        std::vector<std::vector<PlaceSeen>> want(kNames);
        for (uint32_t f = 0; f < 120; ++f) {
            index.add_file("f" + std::to_string(f) + ".bas");
            FileIndex file = index.file_index();
            for (uint32_t j = 0; j < kNames; ++j) {
                const uint64_t count = 1 + (f * 5 + f / 9 + j) % 9;
                for (uint64_t line = 1; line <= count; ++line) {
                    const uint64_t at = f % 7 == 3 ? (uint64_t{1} << 30) + line : 10 * line + f + j;
                    file.use(Use{"x" + std::to_string(j), (f + line) % 3 == 0, at, 1});
                    want[j].push_back({f, at, (f + line) % 3 == 0});
                }
            }
            index.take(f, file);
        }
        index.finish();
        for (uint32_t j = 0; j < kNames; ++j) {
            const std::string name = "x" + std::to_string(j);
            EXPECT_EQ(places_of(index, name), want[j]) << bits << ' ' << j;
            uint32_t id = 0;
            ASSERT_TRUE(index.find(name, id));
            const auto n = static_cast<uint32_t>(want[j].size());
            for (uint32_t from = 0; from < n; from += 7) {
                for (const uint32_t to : {from, from + 1, from + 13, n, n + 5}) {
                    std::vector<PlaceSeen> part;
                    index.for_each_place(id, from, to, [&](const Index::Place &p) {
                        part.push_back({p.file, p.line, p.member});
                    });
                    const auto end = want[j].begin() + std::min(to, n);
                    EXPECT_EQ(part, std::vector<PlaceSeen>(want[j].begin() + from, end))
                        << bits << ' ' << j << ' ' << from << ' ' << to;
                }
            }
        }
    }
}

// One FileIndex cleared and filled again for each file, a large file first
// (its slots then far more than a small file needs) and small ones after,
// gives the index fresh ones give: every name found again, none left over.
TEST(Index, FileIndexClearedForEachFile) {
    const auto fill = [](FileIndex &file, uint32_t f) {
        const uint32_t names = f == 0 ? 5000 : 3 + f % 5;
        for (uint32_t k = 0; k < names; ++k) {
            const std::string name = "n" + std::to_string((k * 7 + f) % 5003);
            file.use(Use{name, k % 3 == 0, k + 1, 1});
            file.use(Use{name, false, k + 2, 1});
        }
    };
    const auto dump = [](const Index &index) {
        std::string out;
        for (const uint32_t id : index.sorted_names()) {
            out += std::string(index.name(id).spelling) + ' ' +
                   std::to_string(index.name(id).uses) + ':';
            index.for_each_place(id, [&](const Index::Place &p) {
                out += ' ' + std::to_string(p.file) + ',' + std::to_string(p.line) +
                       (p.member ? "m" : "");
            });
            out += '\n';
        }
        return out;
    };
    Index reused(true, false, 0), fresh(true, false, 0);
    FileIndex file = reused.file_index();
    for (uint32_t f = 0; f < 40; ++f) {
        reused.add_file("f" + std::to_string(f));
        fresh.add_file("f" + std::to_string(f));
        file.clear();
        fill(file, f);
        reused.take(f, file);
        FileIndex once = fresh.file_index();
        fill(once, f);
        fresh.take(f, once);
    }
    reused.finish();
    fresh.finish();
    EXPECT_EQ(dump(reused), dump(fresh));
}

// Definitions of names taken in file after file, interleaved, in scopes that
// change within a file, one spelled another way and one going back within
// its file: each name's come out in a row, in the order of their files,
// lines and columns, each with its own module, parent and spelling.
TEST(Index, DefinitionsOfEachNameInOrder) {
    struct Taken {
        std::string name, module, parent;
        uint64_t line, column;
    };
    const std::vector<std::vector<Taken>> files = {
        {{"b", "M1", "", 1, 5}, {"a", "M1", "P", 2, 1}, {"B", "M1", "Q", 3, 1}},
        {{"a", "M2", "", 9, 1}, {"a", "M2", "R", 4, 2}, {"c", "M2", "R", 5, 1}},
        {{"b", "M3", "S", 1, 1}, {"a", "M3", "S", 4, 7}, {"a", "M3", "S", 4, 3}}};
    // One shard and eight, the eight laid out on one thread and on three.
    for (const auto &[bits, threads] : std::vector<std::pair<unsigned, unsigned>>{
             {0u, 1u}, {Index::kShardBits, 1u}, {Index::kShardBits, 3u}}) {
        Index index(true, false, bits);
        for (uint32_t f = 0; f < files.size(); ++f) {
            index.add_file("f" + std::to_string(f) + ".bas");
            FileIndex file = index.file_index();
            for (const Taken &t : files[f]) {
                Definition def;
                def.name = t.name;
                def.module = t.module;
                def.parent = t.parent;
                def.line = t.line;
                def.column = t.column;
                file.definition(def);
                file.use(Use{t.name, false, t.line, t.column});
            }
            index.take(f, file);
        }
        index.finish(threads);
        const auto defs_of = [&](std::string_view name, uint32_t from, uint32_t to) {
            std::string seen;
            uint32_t id = 0;
            if (!index.find(name, id)) return seen;
            index.for_each_definition(id, from, to, [&](const Index::Def &d) {
                seen += std::to_string(d.file) + ':' + std::to_string(d.line) + ':' +
                        std::to_string(d.column) + ' ' + std::string(d.spelling) + ' ' +
                        std::string(d.module) + '.' + std::string(d.parent) + ';';
            });
            return seen;
        };
        EXPECT_EQ(defs_of("A", 0, UINT32_MAX),
                  "0:2:1 a M1.P;1:4:2 a M2.R;1:9:1 a M2.;2:4:3 a M3.S;2:4:7 a M3.S;")
            << bits;
        EXPECT_EQ(defs_of("a", 1, 3), "1:4:2 a M2.R;1:9:1 a M2.;") << bits;
        EXPECT_EQ(defs_of("b", 0, UINT32_MAX), "0:1:5 b M1.;0:3:1 B M1.Q;2:1:1 b M3.S;") << bits;
        EXPECT_EQ(defs_of("c", 0, UINT32_MAX), "1:5:1 c M2.R;") << bits;
        std::string order;
        for (const uint32_t id : index.sorted_names())
            order += std::string(index.name(id).spelling) + std::to_string(index.name(id).shown);
        EXPECT_EQ(order, "a5b3c1") << bits << ' ' << threads;
    }
}

// A file's definitions going back and forth between its module and its
// procedures, in many procedures (more than the scopes remembered at once),
// and a second file laid out byte for byte as the first in another module:
// every definition keeps its own module and parent.
TEST(Index, ScopesMetAgainInAFile) {
    for (const unsigned bits : {0u, Index::kShardBits}) {
        Index index(true, false, bits);
        std::vector<std::string> want;
        for (uint32_t f = 0; f < 2; ++f) {
            index.add_file("f" + std::to_string(f) + ".bas");
            FileIndex file = index.file_index();
            const std::string module = f == 0 ? "One" : "Two";
            uint64_t line = 0;
            const auto define = [&](const std::string &name, const std::string &parent) {
                Definition def;
                def.name = name;
                def.module = module;
                def.parent = parent;
                def.line = ++line;
                def.column = 1;
                file.definition(def);
                want.push_back(std::to_string(f) + ':' + std::to_string(line) + ' ' + module + '.' +
                               parent);
            };
            define("m", "");
            for (int p = 0; p < 300; ++p) {
                const std::string proc = "P" + std::to_string(p % 150);
                define(proc, "");
                define("x", proc);
                define("y" + std::to_string(p % 7), proc);
                define("z", "");
            }
            index.take(f, file);
        }
        index.finish(1);
        std::vector<std::string> seen;
        for (const uint32_t id : index.sorted_names())
            index.for_each_definition(id, 0, UINT32_MAX, [&](const Index::Def &d) {
                seen.push_back(std::to_string(d.file) + ':' + std::to_string(d.line) + ' ' +
                               std::string(d.module) + '.' + std::string(d.parent));
            });
        std::sort(want.begin(), want.end());
        std::sort(seen.begin(), seen.end());
        EXPECT_EQ(seen, want) << bits;
    }
}

// Files taken shard by shard, the shards in any order against one another
// (each shard's files in their order), give what take() gives: the names'
// first spellings, their definitions and places in order, and the sorting.
TEST(Index, ShardsTakenInAnyOrder) {
    std::vector<FileIndex> files;
    const Index model(true, true);
    for (uint32_t f = 0; f < 5; ++f) {
        FileIndex file = model.file_index();
        for (uint32_t k = 0; k < 300; ++k) {
            // The same names in other cases from file to file.
            std::string name = "Name" + std::to_string(k * 7 % (100 + 40 * f));
            if ((k + f) % 3 == 0) name[0] = 'n';
            if ((k + f) % 4 == 0) name[1] = 'A';
            if (k % 9 == f) {
                const std::string module = "Mod" + std::to_string(f), text = "Dim " + name;
                Definition def;
                def.name = name;
                def.module = module;
                def.parent = k % 2 ? "P" : "";
                def.text = text;
                def.line = 1000 - k; // back within the file: sorted in finish()
                def.column = 5;
                file.definition(def);
            }
            file.use(Use{name, k % 5 == 0, k / 2 + 1, 1});
        }
        files.push_back(std::move(file));
    }
    const auto dump = [](const Index &index) {
        std::string out;
        for (const uint32_t id : index.sorted_names()) {
            const Index::Name &n = index.name(id);
            out += std::string(n.spelling) + ' ' + std::to_string(n.uses) + ' ' +
                   std::to_string(n.shown) + ':';
            index.for_each_definition(id, [&](const Index::Def &d) {
                out += ' ' + std::to_string(d.file) + '/' + std::to_string(d.line) + '/' +
                       std::string(d.spelling) + '/' + std::string(d.module) + '/' +
                       std::string(d.parent) + '/' + std::string(d.text);
            });
            index.for_each_place(id, [&](const Index::Place &p) {
                out += ' ' + std::to_string(p.file) + ',' + std::to_string(p.line) +
                       (p.member ? "m" : "");
            });
            out += '\n';
        }
        return out;
    };
    Index whole(true, true);
    for (uint32_t f = 0; f < files.size(); ++f) {
        whole.add_file("f" + std::to_string(f));
        whole.take(f, files[f]);
    }
    whole.finish();
    const std::string want = dump(whole);
    EXPECT_GT(std::count(want.begin(), want.end(), '\n'), 100);
    // The last shard first, then file by file the others backwards.
    Index sharded(true, true);
    ASSERT_EQ(sharded.shards(), Index::kShards);
    for (uint32_t f = 0; f < files.size(); ++f) {
        sharded.add_file("f" + std::to_string(f));
        sharded.take_shard(Index::kShards - 1, f, files[f]);
    }
    for (uint32_t f = 0; f < files.size(); ++f) {
        for (unsigned s = Index::kShards - 1; s-- > 0;)
            sharded.take_shard(s, f, files[f]);
    }
    sharded.finish(4); // the shards laid out on four threads
    EXPECT_EQ(dump(sharded), want);
    // The same with each file's names sorted out by shard beforehand.
    Index grouped(true, true);
    std::vector<FileIndex> copies = files;
    for (FileIndex &file : copies)
        grouped.group(file);
    for (uint32_t f = 0; f < files.size(); ++f) {
        grouped.add_file("f" + std::to_string(f));
        for (unsigned s = Index::kShards; s-- > 0;)
            grouped.take_shard(s, f, copies[f]);
    }
    grouped.finish();
    EXPECT_EQ(dump(grouped), want);
    // One shard alone gives the same.
    Index single(true, true, 0);
    ASSERT_EQ(single.shards(), 1u);
    for (uint32_t f = 0; f < files.size(); ++f) {
        single.add_file("f" + std::to_string(f));
        single.take_shard(0, f, files[f]);
    }
    single.finish();
    EXPECT_EQ(dump(single), want);
    uint32_t id = 0;
    ASSERT_TRUE(sharded.find("NAME7", id));
    EXPECT_TRUE(same_name(sharded.name(id).spelling, "name7"));
}

// An index that keeps at most N places keeps the first N in the order of
// the files (in each file in the order met, a name's uses on one line being
// one place), whether its shards take the files together, one by one in any
// order against one another, or sorted out beforehand; the uses are counted
// all the same.
TEST(Index, PlacesPastTheMost) {
    struct Seen {
        std::string name;
        PlaceSeen place;
    };
    std::vector<Seen> order; // every place, in the order they are kept
    std::vector<FileIndex> files;
    const Index model(true, false);
    for (uint32_t f = 0; f < 3; ++f) {
        FileIndex file = model.file_index();
        for (uint64_t line = 1; line <= 12; ++line) {
            const std::string name = "N" + std::to_string((line * 5 + f) % 17);
            file.use(Use{name, false, line, 1});
            order.push_back({name, {f, line, false}});
            // Once more on the same line: the same place.
            if (line % 4 == 0) file.use(Use{name, false, line, 9});
        }
        files.push_back(std::move(file));
    }
    const uint64_t total = order.size();
    for (const uint64_t most : {uint64_t{0}, uint64_t{1}, uint64_t{13}, total - 1, total, total + 5,
                                Index::kMostPlaces + 1}) {
        std::vector<Index> ways;
        for (int way = 0; way < 3; ++way)
            ways.emplace_back(true, false, Index::kShardBits, most);
        std::vector<FileIndex> grouped = files;
        for (uint32_t f = 0; f < files.size(); ++f) {
            for (Index &index : ways)
                index.add_file("f" + std::to_string(f));
            ways[0].take(f, files[f]);
            ways[2].group(grouped[f]);
            for (unsigned s = Index::kShards; s-- > 0;)
                ways[2].take_shard(s, f, grouped[f]);
        }
        for (unsigned s = 0; s < Index::kShards; ++s) {
            for (uint32_t f = 0; f < files.size(); ++f)
                ways[1].take_shard(s, f, files[f]);
        }
        for (int way = 0; way < 3; ++way) {
            Index &index = ways[way];
            index.finish();
            EXPECT_EQ(index.most_places(), std::min(most, Index::kMostPlaces));
            EXPECT_EQ(index.full(), most < total) << most << ' ' << way;
            size_t uses = 0;
            for (const uint32_t id : index.sorted_names()) {
                const std::string name(index.name(id).spelling);
                uses += index.name(id).uses;
                std::vector<PlaceSeen> want;
                for (size_t k = 0; k < order.size() && k < most; ++k)
                    if (order[k].name == name) want.push_back(order[k].place);
                EXPECT_EQ(places_of(index, name), want) << most << ' ' << way << ' ' << name;
            }
            EXPECT_EQ(uses, total + 9) << most << ' ' << way;
        }
    }
}

// The tags file made in pieces, cut between any names, is write_tags()'s;
// a file whose name holds a tab is left out where it has tags (and only
// there), in both.
TEST(Index, TagsInParts) {
    Index index(false, true);
    const std::vector<std::string> files = {"a.bas", "b\tc.bas", "d.bas", "e\nf.bas"};
    for (uint32_t f = 0; f < files.size(); ++f) {
        index.add_file(files[f]);
        FileIndex file = index.file_index();
        for (uint32_t k = 0; k < 40 && f != 3; ++k) {
            const std::string name = "N" + std::to_string((k * 13 + f) % 29);
            const std::string module = "M" + std::to_string(f);
            const std::string text = "Sub " + name + "() ' a/b\\c";
            Definition def;
            def.name = name;
            def.kind = k % 2 ? Kind::sub : Kind::constant;
            def.access = k % 3 ? Access::private_ : Access::public_;
            def.module = module;
            def.text = text;
            def.line = k + 1;
            def.column = 5;
            file.definition(def);
        }
        file.use(Use{"N1", false, 1, 1});
        index.take(f, file);
    }
    index.finish();
    const auto path = [&](uint32_t f) { return "dir/" + files[f]; };
    std::string whole;
    const std::vector<uint32_t> left_out =
        write_tags(index, path, [&](std::string_view b) { whole.append(b); });
    EXPECT_EQ(left_out, std::vector<uint32_t>{1});
    // 40 tags in each of a.bas and d.bas.
    size_t tags = 0;
    for (size_t at = 0; at < whole.size(); at = whole.find('\n', at) + 1)
        tags += whole.compare(at, 5, "!_TAG") != 0 ? 1 : 0;
    EXPECT_EQ(tags, 80u);
    const TagWriter writer(index, path);
    EXPECT_EQ(writer.left_out(), left_out);
    const size_t names = index.sorted_names().size();
    ASSERT_GT(names, 20u);
    for (const size_t step : {size_t{1}, size_t{3}, size_t{7}, names}) {
        std::string parts;
        TagWriter::header(parts);
        for (size_t from = 0; from < names; from += step) {
            std::string part;
            writer.lines(from, from + step, part);
            parts += part;
        }
        EXPECT_EQ(parts, whole) << step;
    }
}

} // namespace

namespace {

// Each name of the index in its order: its spelling, uses and places.
std::vector<std::string> listing(const Index &index) {
    std::vector<std::string> out;
    for (const uint32_t id : index.sorted_names()) {
        const Index::Name &n = index.name(id);
        std::string s = std::string(n.spelling) + ' ' + std::to_string(n.uses);
        index.for_each_place(id, [&](const Index::Place &p) {
            s += ' ' + std::to_string(p.line) + (p.member ? "m" : "");
        });
        out.push_back(s);
    }
    return out;
}

} // namespace

// A file's uses taken a line at a time give the index that one at a time
// gives: over lines longer than the runs the heads are made in, a line that
// grows the file's table of names, names sharing their first 16 bytes, one
// name on a line in two cases and as a member and not, and definitions
// between the lines (the spelling first met is kept).
TEST(Index, UsesALineAtATime) {
    std::vector<std::vector<std::string>> lines(4);
    for (int k = 0; k < 300; ++k)
        lines[0].push_back("name" + std::to_string(k));
    for (int k = 0; k < 40; ++k)
        lines[1].push_back("abcdefghijklmnop" + std::to_string(k % 7));
    lines[2] = {"Shared", "SHARED", "x", "shared", "Name5", "x"};
    lines[3] = {"Defined", "abcdefghijklmnopqrstuvwxyz", "ABCDEFGHIJKLMNOPQRSTUVWXYZ"};
    std::vector<std::vector<std::string>> runs;
    for (const bool batched : {false, true}) {
        Index index(true, false);
        index.add_file("f.bas");
        FileIndex file = index.file_index();
        for (size_t l = 0; l < lines.size(); ++l) {
            const uint64_t line = l + 1;
            std::vector<Use> uses;
            for (size_t k = 0; k < lines[l].size(); ++k)
                uses.push_back(Use{lines[l][k], lines[l][k] == "x" && k == 2, line, k + 1});
            if (batched)
                file.uses(uses.data(), uses.size());
            else
                for (const Use &u : uses)
                    file.use(u);
            if (l == 1) {
                Definition def;
                def.name = "defined";
                def.line = line;
                file.definition(def);
            }
        }
        index.take(0, file);
        index.finish();
        runs.push_back(listing(index));
    }
    EXPECT_EQ(runs[1], runs[0]);
    ASSERT_EQ(runs[0].size(), 300u + 7u + 4u);
    const auto has = [&](const std::string &s) {
        return std::find(runs[1].begin(), runs[1].end(), s) != runs[1].end();
    };
    EXPECT_TRUE(has("defined 1 4")) << "the definition's spelling, met first";
    EXPECT_TRUE(has("Shared 3 3"));
    EXPECT_TRUE(has("x 2 3")) << "not every use on the line a member";
    EXPECT_TRUE(has("name5 2 1 3"));
    EXPECT_TRUE(has("abcdefghijklmnop3 6 2"));
    EXPECT_TRUE(has("abcdefghijklmnopqrstuvwxyz 2 4"));
}

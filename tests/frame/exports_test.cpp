/*
 * Holds the library's list of exported routines to one answer wherever it is written down. A table
 * pinned here by hand is compared row by row with the one the C ABI returns, and each routine is
 * also looked up by name, by ordinal and through the dynamic linker. Two small parsers then turn
 * the module-definition file and the version script into names, which are checked against the
 * library's own table and against each other. The remaining tests cover failed lookups, the
 * module's identity strings, WEP's result and the fallback for instance names.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "frame/counter.hpp"
#include "tarnock.h"
#include "tarnock/exports.hpp"

namespace {

// The export table as the C ABI must hand it out, written out here on its
// own so that a change to the library's table shows.
struct Pinned {
    uint16_t ordinal;
    const char *name;
    const char *result;
    // Compared as one whole string, so the parameter names, the ", " between parameters and the
    // "*" after a kind all count.
    const char *arguments;
};

// Rows are matched by index, not by name: a new export needs its row at the same position as in
// the library's table.
constexpr Pinned kPinned[] = {
    {1, "WEP", "int16", "int16 reason"},
    {2, "FINDEXACT", "void", "HostArray list, int16* start, int16* count, HostString sought"},
    {3, "INSTRB", "int16", "HostString text, HostString ch"},
    {4, "GETSTATEMENTS", "int16", "HostString line, HostArray statements"},
    {5, "NSTATEMENTS", "int16", "HostString line"},
    {6, "HASTOKEN", "int16", "HostString text, HostString token"},
    {7, "RCASE", "int16", "int16 code"},
    {8, "NEXTID", "HostString", "int16* position, HostString line"},
    {9, "NO_SLASH", "HostString", "HostString path"},
    {10, "ADD_SLASH", "HostString", "HostString path"},
    {11, "EXPANDTABS", "HostString", "HostString line, int16* width"},
    {12, "NOCOMMENT", "HostString", "HostString line"},
    {13, "INQUOTES", "int16", "int16* position, HostString line"},
    {14, "INCOUNT", "int16", "HostString text, HostString ch"},
    {15, "SETUSERCOUNT", "int16", "int16* change"},
    {16, "DISKROOM", "int32", "HostString path"},
    {17, "PARSESTRING", "HostString", "int16* position, HostString text, HostString delimiters"},
};

TEST(Exports, TableHoldsEveryExportWithItsKinds) {
    size_t count = 0;
    const TarnockExport *rows = tarnock_exports(&count);
    // Must stop the test on a mismatch, because the loop below indexes kPinned with the library's
    // count.
    ASSERT_EQ(count, std::size(kPinned));
    std::set<TarnockProc> procs;
    for (size_t i = 0; i < count; ++i) {
        const TarnockExport &row = rows[i];
        const Pinned &want = kPinned[i];
        EXPECT_EQ(row.ordinal, want.ordinal) << want.name;
        EXPECT_STREQ(row.name, want.name);
        EXPECT_STREQ(row.result, want.result) << want.name;
        EXPECT_STREQ(row.arguments, want.arguments) << want.name;
        // Each proc is the symbol of the same name that the library exports.
        void *symbol = dlsym(RTLD_DEFAULT, want.name);
        ASSERT_NE(symbol, nullptr) << want.name;
        EXPECT_EQ(reinterpret_cast<void *>(row.proc), symbol) << want.name;
        // insert reports false for a proc already in the set, so two rows that lead to one
        // function fail here.
        EXPECT_TRUE(procs.insert(row.proc).second) << want.name;
        EXPECT_EQ(tarnock_proc_by_name(want.name), row.proc) << want.name;
        EXPECT_EQ(tarnock_proc_by_ordinal(want.ordinal), row.proc) << want.name;
    }
}

// The names in the EXPORTS section of the module-definition file, with their
// ordinals, in file order.
std::vector<std::pair<std::string, int>> def_exports(const std::string &path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<std::pair<std::string, int>> out;
    std::string line;
    bool exports = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, ordinal;
        if (!(words >> name) || name[0] == ';') continue;
        // A section keyword switches collecting on or off, and the rest of its line is not read.
        if (name == "EXPORTS" || name == "SECTIONS" || name == "LIBRARY") {
            exports = name == "EXPORTS";
            continue;
        }
        // Takes a name only when its second word is an ordinal: "WEP @1" gives {"WEP", 1}. Further
        // words on the line are ignored.
        if (exports && words >> ordinal && ordinal[0] == '@')
            out.emplace_back(name, std::stoi(ordinal.substr(1)));
    }
    return out;
}

// The names of the version script's global section.
std::set<std::string> map_globals(const std::string &path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const size_t from = all.find("global:"), to = all.find("local:");
    EXPECT_NE(from, std::string::npos);
    EXPECT_NE(to, std::string::npos);
    std::set<std::string> out;
    // 7 is the length of "global:". With that word at 0 and "local:" at 13, the piece starts at 7
    // and is 6 characters long, which ends just before "local:".
    std::istringstream names(all.substr(from + 7, to - from - 7));
    std::string name;
    while (std::getline(names, name, ';')) {
        // Trims the line breaks and indents around a name. The blank piece after the last
        // semicolon has no such character and is dropped.
        const size_t b = name.find_first_not_of(" \t\n"), e = name.find_last_not_of(" \t\n");
        if (b != std::string::npos) out.insert(name.substr(b, e - b + 1));
    }
    return out;
}

TEST(Exports, ModuleDefinitionFileAgreesWithTheTable) {
    const auto def = def_exports(TARNOCK_DEF_FILE);
    // The first loop reads def[i] up to kExportCount, so a shorter file has to end the test here.
    ASSERT_GE(def.size(), tarnock::exports::kExportCount);
    // The routines come first, at their ordinals; the frame functions follow.
    for (size_t i = 0; i < tarnock::exports::kExportCount; ++i) {
        const tarnock::exports::Export &e = tarnock::exports::kExports[i];
        EXPECT_EQ(def[i].first, e.name) << "line " << i + 1 << " of the EXPORTS";
        EXPECT_EQ(def[i].second, e.ordinal) << e.name;
    }
    // Ordinals run on without a gap: the entry at index 20 must carry 21.
    for (size_t i = tarnock::exports::kExportCount; i < def.size(); ++i) {
        EXPECT_EQ(tarnock::exports::find(def[i].first), nullptr) << def[i].first << " twice";
        EXPECT_EQ(def[i].second, static_cast<int>(i + 1)) << def[i].first;
    }
}

TEST(Exports, VersionScriptExportsWhatTheDefinitionFileDoes) {
    std::set<std::string> def;
    for (const auto &[name, ordinal] : def_exports(TARNOCK_DEF_FILE))
        def.insert(name);
    // Both sides are sets, so order and ordinals play no part, only the names.
    EXPECT_EQ(map_globals(TARNOCK_MAP_FILE), def);
}

TEST(Exports, LookupIsExactAndCaseSensitive) {
    EXPECT_EQ(tarnock_proc_by_name("WEP"), reinterpret_cast<TarnockProc>(&WEP));
    // The last two differ from a real name by one character less or more, which a prefix
    // comparison would let through.
    for (const char *name : {"wep", "Wep", "WEP ", "", "SETUSERCOUN", "SETUSERCOUNTX"})
        EXPECT_EQ(tarnock_proc_by_name(name), nullptr) << '"' << name << '"';
    EXPECT_EQ(tarnock_proc_by_name(nullptr), nullptr);
    // 0 and 18 lie just outside the pinned range of 1 to 17.
    for (uint16_t ordinal : {0, 18, 100, 65535})
        EXPECT_EQ(tarnock_proc_by_ordinal(ordinal), nullptr) << ordinal;
}

TEST(Exports, ModuleIdentity) {
    EXPECT_STREQ(tarnock_module_name(), "TARNOCK");
    EXPECT_STREQ(tarnock_module_description(), "FENTRALOM Support Library");
}

TEST(Exports, WepReturnsOneForAnyReason) {
    for (int16_t reason : {0, 1, -1, 32767, -32768})
        EXPECT_EQ(WEP(reason), 1) << reason;
}

TEST(Instance, NameValidation) {
    using tarnock::frame::instance_name;
    EXPECT_EQ(instance_name(nullptr), "default");
    EXPECT_EQ(instance_name("a"), "a");
    EXPECT_EQ(instance_name("Az09_-"), "Az09_-");
    std::string longest(64, 'x');
    EXPECT_EQ(instance_name(longest.c_str()), longest);
    // 65 characters is one past the longest accepted name. A bad name gives the default instance,
    // not an error. The name becomes part of the counter's file name, where a slash would lead
    // into another directory.
    for (std::string bad :
         {std::string(), std::string(65, 'x'), std::string("a b"), std::string("../x"),
          std::string("a/b"), std::string("\xe9"), std::string("a.b")})
        EXPECT_EQ(instance_name(bad.c_str()), "default") << bad;
}

} // namespace

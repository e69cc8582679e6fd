#include <gtest/gtest.h>

#include <dlfcn.h>

#include <set>
#include <string>

#include "frame/counter.hpp"
#include "tarnock.h"

namespace {

const TarnockExport *rows(size_t &count) { return tarnock_exports(&count); }

TEST(Exports, TableIsInOrdinalOrderWithDistinctNamesAndProcs) {
    size_t count = 0;
    const TarnockExport *table = rows(count);
    ASSERT_GE(count, 2u);
    ASSERT_LE(count, 17u);
    std::set<std::string> names;
    for (size_t i = 0; i < count; ++i) {
        const TarnockExport &row = table[i];
        if (i > 0) {
            EXPECT_LT(table[i - 1].ordinal, row.ordinal);
        }
        EXPECT_GE(row.ordinal, 1);
        EXPECT_LE(row.ordinal, 17);
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
        EXPECT_NE(row.proc, nullptr) << row.name;
        EXPECT_NE(std::string(row.arguments), "") << row.name;
        EXPECT_NE(std::string(row.result), "") << row.name;
        // Each proc is the symbol of the same name that the library exports.
        void *symbol = dlsym(RTLD_DEFAULT, row.name);
        EXPECT_EQ(reinterpret_cast<void *>(row.proc), symbol) << row.name;
        EXPECT_EQ(tarnock_proc_by_name(row.name), row.proc);
        EXPECT_EQ(tarnock_proc_by_ordinal(row.ordinal), row.proc);
    }
}

TEST(Exports, FrameRows) {
    EXPECT_EQ(tarnock_proc_by_ordinal(1), reinterpret_cast<TarnockProc>(&WEP));
    EXPECT_EQ(tarnock_proc_by_ordinal(15), reinterpret_cast<TarnockProc>(&SETUSERCOUNT));
    size_t count = 0;
    const TarnockExport *table = rows(count);
    EXPECT_STREQ(table[0].name, "WEP");
    EXPECT_STREQ(table[0].arguments, "int16 reason");
    EXPECT_STREQ(table[0].result, "int16");
}

TEST(Exports, LookupIsExactAndCaseSensitive) {
    EXPECT_EQ(tarnock_proc_by_name("WEP"), reinterpret_cast<TarnockProc>(&WEP));
    for (const char *name : {"wep", "Wep", "WEP ", "", "SETUSERCOUN", "SETUSERCOUNTX"})
        EXPECT_EQ(tarnock_proc_by_name(name), nullptr) << '"' << name << '"';
    EXPECT_EQ(tarnock_proc_by_name(nullptr), nullptr);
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
    for (std::string bad :
         {std::string(), std::string(65, 'x'), std::string("a b"), std::string("../x"),
          std::string("a/b"), std::string("\xe9"), std::string("a.b")})
        EXPECT_EQ(instance_name(bad.c_str()), "default") << bad;
}

} // namespace

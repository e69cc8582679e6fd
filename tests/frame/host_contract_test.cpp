// What an export does when a host breaks its side of the boundary in a way
// that is cheap to see: a string made to be filled whose view is not the
// length asked for gives the null handle, and nothing is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "hosts/test_hosts.hpp"
#include "tarnock.h"
#include "tarnock/memory_host.hpp"

namespace {

using tarnock::GuardHost;
using tarnock::MemoryHost;

enum class Fault {
    none,
    short_view, // the view of a string made to be filled is one byte short
    empty_view, // ... reports no bytes at all
    null_view,  // ... has no address
    refused,    // the host makes no string (the null handle)
};

// A guard host that breaks the contract for strings made without source
// bytes, in the chosen way.
struct FaultyHost {
    GuardHost host;
    Fault fault = Fault::none;
    HostString unfilled = 0;

    static uintptr_t entry(void *context, uint16_t service, uintptr_t a1, uintptr_t a2,
                           uintptr_t a3) {
        auto *self = static_cast<FaultyHost *>(context);
        if (service == TARNOCK_STR_CREATE_TEMP && a1 == 0 && self->fault == Fault::refused)
            return 0;
        uintptr_t result = MemoryHost::entry(&self->host, service, a1, a2, a3);
        if (service == TARNOCK_STR_CREATE_TEMP && a1 == 0) self->unfilled = result;
        if (service == TARNOCK_STR_VIEW && a1 == self->unfilled && self->unfilled != 0) {
            auto *length = reinterpret_cast<uint16_t *>(a2);
            switch (self->fault) {
            case Fault::short_view:
                if (*length > 0) --*length;
                break;
            case Fault::empty_view:
                *length = 0;
                break;
            case Fault::null_view:
                result = 0;
                break;
            default:
                break;
            }
        }
        return result;
    }
};

struct Case {
    Fault fault;
    const char *name;
};

class ShortView : public ::testing::TestWithParam<Case> {
  protected:
    FaultyHost faulty;
    void SetUp() override {
        faulty.fault = GetParam().fault;
        tarnock_bind_host(&FaultyHost::entry, &faulty);
    }
    void TearDown() override { tarnock_bind_host(nullptr, nullptr); }
    HostString str(const std::string &s) { return faulty.host.make(s); }
};

TEST_P(ShortView, TheStringsMadeToBeFilledAreNull) {
    int16_t width = 4;
    EXPECT_EQ(EXPANDTABS(str("a\tb"), &width), 0u);
    EXPECT_EQ(ADD_SLASH(str("C:\\DOS")), 0u);
    EXPECT_EQ(ADD_SLASH(str("C:\\")), 0u); // a copy of the same length is filled too
    // The other string results are made from bytes, and need no view.
    EXPECT_EQ(faulty.host.read(NO_SLASH(str("C:\\DOS\\"))), "C:\\DOS");
    int16_t position = 1;
    EXPECT_EQ(faulty.host.read(NEXTID(&position, str("x = 1"))), "x");
}

INSTANTIATE_TEST_SUITE_P(Faults, ShortView,
                         ::testing::Values(Case{Fault::short_view, "short"},
                                           Case{Fault::empty_view, "empty"},
                                           Case{Fault::null_view, "null"},
                                           Case{Fault::refused, "refused"}),
                         [](const auto &info) { return std::string(info.param.name); });

// The same host keeping the contract: the results stand as they should.
TEST(HostContract, AHostThatKeepsItGetsTheStrings) {
    FaultyHost faulty;
    tarnock_bind_host(&FaultyHost::entry, &faulty);
    int16_t width = 4, none = 0;
    EXPECT_EQ(faulty.host.read(EXPANDTABS(faulty.host.make("a\tb"), &width)), "a    b");
    HostString removed = EXPANDTABS(faulty.host.make("\t\t"), &none);
    EXPECT_NE(removed, 0u); // an empty string, filled with nothing
    EXPECT_EQ(faulty.host.read(removed), "");
    EXPECT_EQ(faulty.host.read(ADD_SLASH(faulty.host.make("C:"))), "C:\\");
    tarnock_bind_host(nullptr, nullptr);
    EXPECT_TRUE(faulty.host.take_errors().empty());
}

} // namespace

namespace {

// The guard host's promise, also on pages it hands out again: the last byte
// of a view (the NUL of a terminated one) can be read, the next one cannot.
class GuardPages : public ::testing::TestWithParam<size_t> {};

const volatile uint8_t *view(GuardHost &host, HostString s, uint16_t service) {
    uint16_t length = 0;
    return reinterpret_cast<const volatile uint8_t *>(
        MemoryHost::entry(&host, service, s, reinterpret_cast<uintptr_t>(&length), 0));
}

TEST_P(GuardPages, TheByteAfterAViewIsNotThere) {
    const size_t n = GetParam();
    GuardHost host;
    for (int round = 0; round < 3; ++round) { // rounds 2 and 3 reuse the pages
        const std::string bytes(n, 'x');
        const auto s = static_cast<HostString>(MemoryHost::entry(
            &host, TARNOCK_STR_CREATE_TEMP, reinterpret_cast<uintptr_t>(bytes.data()), n, 0));
        const volatile uint8_t *plain = view(host, s, TARNOCK_STR_VIEW);
        const volatile uint8_t *terminated = view(host, s, TARNOCK_STR_VIEW_Z);
        EXPECT_EQ(plain[n - 1], 'x');
        EXPECT_EQ(terminated[n], 0);
        EXPECT_DEATH((void)plain[n], "") << n << " bytes, round " << round;
        EXPECT_DEATH((void)terminated[n + 1], "") << n << " bytes, round " << round;
        host.reclaim_temporaries();
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, GuardPages, ::testing::Values(1, 4095, 4096, 4097, 65535));

} // namespace

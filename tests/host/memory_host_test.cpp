// The in-memory hosts, driven through their entry point as the library
// drives them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hosts/test_hosts.hpp"
#include "tarnock/memory_host.hpp"

namespace {

using tarnock::GuardHost;
using tarnock::MemoryHost;
using tarnock::RecordingHost;

// Drives each host through its entry function with handles and addresses passed as integers, and
// checks the answers against what the host's own make, read and element calls show. Served turns
// service numbers into small typed calls on a host it only refers to. The typed suite runs one set
// of rules on all three host types. The plain tests after it cover storage handed out again, the
// call log and the faults behind guarded views. Errors pile up in the host until take_errors hands
// them over and empties the list, so a test can check them in stages.
struct Served {
    MemoryHost &host;

    uintptr_t operator()(uint16_t service, uintptr_t a1, uintptr_t a2 = 0, uintptr_t a3 = 0) {
        return MemoryHost::entry(&host, service, a1, a2, a3);
    }
    std::string view(HostString s, uint16_t service = TARNOCK_STR_VIEW) {
        // Starts at a length no test string should report by accident, so a service that left it
        // unwritten could not pass for an empty view.
        uint16_t n = 0xFFFF;
        auto *p =
            reinterpret_cast<const char *>((*this)(service, s, reinterpret_cast<uintptr_t>(&n)));
        return std::string(p, n);
    }
    // The address of the bytes must not be 0, even for an empty string: a source address of 0 asks
    // for an unfilled string instead.
    HostString temp(std::string_view bytes) {
        return static_cast<HostString>((*this)(
            TARNOCK_STR_CREATE_TEMP, reinterpret_cast<uintptr_t>(bytes.data()), bytes.size()));
    }
    // The index goes by address and dims tells how many subscripts stand there. Only one does, so
    // with dims 2 the host has to refuse on the count alone.
    HostString element(HostArray a, int16_t index, uintptr_t dims = 1) {
        return static_cast<HostString>(
            (*this)(TARNOCK_ARRAY_ELEMENT, a, dims, reinterpret_cast<uintptr_t>(&index)));
    }
    // The service takes the address of the variable that holds the handle, not the handle. Here
    // that variable is the parameter, so the tests look at the outcome through the array.
    void assign(HostString variable, std::string_view bytes) {
        (*this)(TARNOCK_STR_ASSIGN, reinterpret_cast<uintptr_t>(&variable),
                reinterpret_cast<uintptr_t>(bytes.data()), bytes.size());
    }
};

// Each test gets a new fixture, so live counts and errors start from nothing. The tests need
// this-> because the base class depends on the type parameter.
template <typename H> class Hosts : public ::testing::Test {
  protected:
    H host;
    Served call{host};
};
using HostTypes = ::testing::Types<MemoryHost, GuardHost, RecordingHost>;
TYPED_TEST_SUITE(Hosts, HostTypes);

TYPED_TEST(Hosts, StringsHoldAnyBytes) {
    // The explicit 5 keeps the bytes after the NUL, where a plain literal would end at "a".
    const std::string bytes("a\0b\x80\xff", 5);
    HostString s = this->host.make(bytes);
    ASSERT_NE(s, 0u);
    EXPECT_EQ(this->call(TARNOCK_STR_LENGTH, s), 5u);
    EXPECT_EQ(this->call.view(s), bytes);
    EXPECT_EQ(this->call.view(s, TARNOCK_STR_VIEW_Z), bytes);
    uint16_t n = 0;
    auto *z = reinterpret_cast<const char *>(
        this->call(TARNOCK_STR_VIEW_Z, s, reinterpret_cast<uintptr_t>(&n)));
    // The terminator is not counted: n is 5 and z[5] is the NUL.
    EXPECT_EQ(z[n], '\0');
    EXPECT_EQ(this->host.read(s), bytes);
    EXPECT_FALSE(this->host.is_temporary(s));
}

TYPED_TEST(Hosts, NullHandleReadsAsEmpty) {
    EXPECT_EQ(this->call(TARNOCK_STR_LENGTH, 0), 0u);
    EXPECT_EQ(this->call.view(0), "");
    // Any value but 0 will do, to show that the service writes the length for the null handle too.
    uint16_t n = 7;
    auto *z = reinterpret_cast<const char *>(
        this->call(TARNOCK_STR_VIEW_Z, 0, reinterpret_cast<uintptr_t>(&n)));
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(z[0], '\0');
    EXPECT_EQ(this->host.read(0), "");
    EXPECT_FALSE(this->host.has_errors());
}

TYPED_TEST(Hosts, TemporariesLiveUntilReclaimed) {
    HostString kept = this->host.make("kept");
    HostString t = this->call.temp("made");
    HostString empty = this->call.temp("");
    ASSERT_NE(t, 0u);
    ASSERT_NE(empty, 0u); // length 0 is a real string, not the null handle
    EXPECT_TRUE(this->host.is_temporary(t));
    EXPECT_EQ(this->host.read(empty), "");
    EXPECT_EQ(this->host.live_strings(), 3u);
    this->host.reclaim_temporaries();
    EXPECT_EQ(this->host.live_strings(), 1u);
    // A handle that is gone reads as nullopt, which keeps it apart from an empty string.
    EXPECT_EQ(this->host.read(t), std::nullopt);
    EXPECT_EQ(this->host.read(kept), "kept");
}

TYPED_TEST(Hosts, ReleasedAndReclaimedHandlesAtTheEndAreHandedOutAgain) {
    HostString kept = this->host.make("kept");
    HostString line = this->host.make("line");
    HostString t = this->call.temp("made");
    // This frees a handle below one still in use by t. Once t is reclaimed both are free at the
    // end, and the next string must get the lower one.
    this->host.release(line);
    EXPECT_EQ(this->host.read(line), std::nullopt);
    EXPECT_EQ(this->host.read(t), "made"); // a temporary lives on until reclaimed
    this->host.reclaim_temporaries();
    EXPECT_EQ(this->host.live_strings(), 1u);
    EXPECT_EQ(this->host.make("next"), line); // the host does not grow line after line
    EXPECT_EQ(this->host.read(kept), "kept");
}

TYPED_TEST(Hosts, UnsetTemporaryIsWrittenThroughItsView) {
    HostString t = static_cast<HostString>(this->call(TARNOCK_STR_CREATE_TEMP, 0, 3));
    ASSERT_NE(t, 0u);
    EXPECT_EQ(this->host.read(t), std::string(3, '\xCD')); // unset bytes show
    uint16_t n = 0;
    auto *p =
        reinterpret_cast<char *>(this->call(TARNOCK_STR_VIEW, t, reinterpret_cast<uintptr_t>(&n)));
    ASSERT_EQ(n, 3);
    // The view is the string's own storage and not a copy, so the write shows in the next read.
    std::memcpy(p, "xyz", 3);
    EXPECT_EQ(this->host.read(t), "xyz");
}

TYPED_TEST(Hosts, LengthLimit) {
    std::string longest(65535, 'x');
    EXPECT_NE(this->host.make(longest), 0u);
    EXPECT_NE(this->call.temp(longest), 0u);
    EXPECT_FALSE(this->host.has_errors());
    std::string over(65536, 'x');
    EXPECT_EQ(this->host.make(over), 0u);
    // The length travels as a full uintptr_t, so 65536 arrives whole. Cut to the 16 bits a view
    // reports, it would become 0 and pass for an empty string.
    EXPECT_EQ(this->call(TARNOCK_STR_CREATE_TEMP, 0, 65536), 0u);
    EXPECT_EQ(this->host.take_errors(),
              (std::vector<std::string>{"Out of string space", "Out of string space"}));
}

TYPED_TEST(Hosts, ArraysWithAnyLowerBound) {
    // Three elements from -2 cover -2, -1 and 0, so 1 and -3 below are the nearest indexes
    // outside.
    HostArray a = this->host.make_array(-2, {"m2", "m1", "zero"});
    EXPECT_EQ(this->call.view(this->call.element(a, -2)), "m2");
    EXPECT_EQ(this->call.view(this->call.element(a, 0)), "zero");
    EXPECT_FALSE(this->host.has_errors());
    EXPECT_EQ(this->call.element(a, 1), 0u);
    EXPECT_EQ(this->call.element(a, -3), 0u);
    EXPECT_EQ(this->host.take_errors(),
              (std::vector<std::string>{"Subscript out of range", "Subscript out of range"}));
    EXPECT_EQ(this->call.element(a, 0, 2), 0u);
    EXPECT_EQ(this->call.element(a + 1, 0), 0u);
    EXPECT_EQ(this->host.take_errors().size(), 2u);
}

TYPED_TEST(Hosts, AssignReplacesTheElementAndKeepsOldViewsReadable) {
    HostArray a = this->host.make_array(1, {"old", "other"});
    HostString e = this->call.element(a, 1);
    uint16_t n = 0;
    auto *before = reinterpret_cast<const char *>(
        this->call(TARNOCK_STR_VIEW, e, reinterpret_cast<uintptr_t>(&n)));
    // Old and new value are both 3 bytes long, so overwriting the old bytes in place would show in
    // the earlier view.
    this->call.assign(e, std::string("n\0w", 3));
    EXPECT_EQ(this->host.element(a, 1), std::string("n\0w", 3));
    EXPECT_EQ(this->host.element(a, 2), "other");
    EXPECT_EQ(std::string(before, n), "old"); // valid until the call's views are reclaimed
    this->call.assign(0, "ignored");          // a variable holding 0: nothing happens
    EXPECT_FALSE(this->host.has_errors());
}

TYPED_TEST(Hosts, UnknownHandlesAndServicesAreRecorded) {
    // The answer 0 is also the length of an empty string; only the recorded error tells the two
    // apart.
    EXPECT_EQ(this->call(TARNOCK_STR_LENGTH, 999), 0u);
    EXPECT_EQ(this->call(22, 0), 0u);
    EXPECT_EQ(this->host.take_errors(),
              (std::vector<std::string>{"Invalid string handle", "Unknown service 22"}));
}

// Temporaries share storage that is handed out again after each reclaim:
// every one keeps its own bytes, across many rounds and sizes up to the
// longest string, and the host program's own strings are not touched.
TEST(MemoryHostTemporaries, KeepTheirBytesAcrossRoundsOfReclaim) {
    MemoryHost host;
    Served call{host};
    HostString kept = host.make("kept");
    for (int round = 0; round < 3; ++round) {
        // All 1500 strings are made before the first is checked, so a later one that spoils an
        // earlier one is caught.
        std::vector<std::pair<HostString, std::string>> made;
        for (size_t i = 0; i < 1500; ++i) {
            // Items 499, 999 and 1499 have the longest length, the others 0 to 299 bytes. In round
            // 0, item 50 gets 350 % 300 = 50 bytes.
            const size_t length = i % 500 == 499 ? 65535 : (i * 7 + round) % 300;
            std::string bytes(length, '\0');
            // At the same offset, neighbouring strings differ by one, as does the same item a
            // round later, so mixed up or stale bytes show.
            for (size_t k = 0; k < length; ++k)
                bytes[k] = static_cast<char>(k * 31 + i + round); // NUL and 0x80-0xFF too
            made.emplace_back(call.temp(bytes), bytes);
        }
        for (const auto &[handle, bytes] : made) {
            ASSERT_EQ(call.view(handle, TARNOCK_STR_VIEW_Z), bytes);
            uint16_t n = 0;
            auto *z = reinterpret_cast<const char *>(
                call(TARNOCK_STR_VIEW_Z, handle, reinterpret_cast<uintptr_t>(&n)));
            ASSERT_EQ(z[n], '\0');
        }
        host.reclaim_temporaries();
        EXPECT_EQ(host.live_strings(), 1u);
        EXPECT_EQ(host.read(kept), "kept");
    }
    EXPECT_FALSE(host.has_errors());
}

// A released temporary's handle can go to a string of the host program's own
// before the temporaries are reclaimed; reclaiming leaves that string alone.
TEST(MemoryHostTemporaries, ReclaimSparesAHandleHandedOutAgain) {
    MemoryHost host;
    Served call{host};
    HostString t = call.temp("temp");
    host.release(t);
    HostString own = host.make("own");
    // Without the same handle coming back, the check after the reclaim would prove nothing.
    ASSERT_EQ(own, t);
    host.reclaim_temporaries();
    EXPECT_EQ(host.read(own), "own");
}

TEST(RecordingHost, LogsServiceHandleAndIndex) {
    RecordingHost host;
    Served call{host};
    HostString s = host.make("abc");
    HostArray a = host.make_array(0, {"x"});
    call.view(s);
    call(TARNOCK_STR_LENGTH, s);
    call.view(s, TARNOCK_STR_VIEW_Z);
    HostString t = call.temp("t");
    HostString e = call.element(a, 0);
    call.assign(e, "y");
    using C = RecordingHost::Call;
    // Only service calls are logged, in order; make and make_array leave no entry. A created
    // string is logged by the handle returned, an assignment by the handle in the variable and not
    // by its address.
    EXPECT_EQ(host.calls(), (std::vector<C>{{TARNOCK_STR_VIEW, s},
                                            {TARNOCK_STR_LENGTH, s},
                                            {TARNOCK_STR_VIEW_Z, s},
                                            {TARNOCK_STR_CREATE_TEMP, t},
                                            {TARNOCK_ARRAY_ELEMENT, a, 0},
                                            {TARNOCK_STR_ASSIGN, e}}));
}

// A read one byte past a guarded view faults.
using GuardDeathTest = ::testing::Test;

// Hands out the raw address, since a copy would lose the guard behind it. Volatile keeps the
// compiler from dropping a read whose value is thrown away.
const volatile char *guarded_view(GuardHost &host, HostString s, uint16_t service, uint16_t &n) {
    return reinterpret_cast<const volatile char *>(
        MemoryHost::entry(&host, service, s, reinterpret_cast<uintptr_t>(&n), 0));
}

TEST(GuardDeathTest, ReadPastAViewFaults) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // With 4096-byte pages, 4095 bytes and the NUL fill one page exactly, while 4096 bytes and the
    // NUL need a second.
    for (size_t length : {0, 1, 4095, 4096, 5000}) {
        GuardHost host;
        HostString s = host.make(std::string(length, 'q'));
        uint16_t n = 0;
        const volatile char *p = guarded_view(host, s, TARNOCK_STR_VIEW, n);
        ASSERT_EQ(n, length);
        // For length 0 the index would wrap round to the largest size_t.
        if (length > 0) {
            EXPECT_EQ(p[length - 1], 'q'); // the last byte is readable
        }
        EXPECT_DEATH((void)p[length], "") << length;
        const volatile char *z = guarded_view(host, s, TARNOCK_STR_VIEW_Z, n);
        EXPECT_EQ(z[length], '\0'); // the NUL is the last readable byte
        EXPECT_DEATH((void)z[length + 1], "") << length;
    }
}

TEST(GuardDeathTest, NullHandleViewsAreGuardedToo) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GuardHost host;
    // Starts at 1 so that the 0 expected below must have been written by the service.
    uint16_t n = 1;
    const volatile char *p = guarded_view(host, 0, TARNOCK_STR_VIEW, n);
    EXPECT_EQ(n, 0);
    EXPECT_DEATH((void)p[0], "");
    const volatile char *z = guarded_view(host, 0, TARNOCK_STR_VIEW_Z, n);
    EXPECT_EQ(z[0], '\0');
    EXPECT_DEATH((void)z[1], "");
}

} // namespace

// Test fixtures: a bound host, strings made on it, results read back.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/test_hosts.hpp"
#include "tarnock/memory_host.hpp"

namespace tarnock::test {

// A fixture with a host of type H bound for the whole test.
template <typename H> class HostTest : public ::testing::Test {
  protected:
    H host;

    void SetUp() override { host.bind(); }
    void TearDown() override {
        EXPECT_FALSE(host.has_errors()) << "the host recorded an error: " << host.take_errors()[0];
        host.reclaim_temporaries();
        MemoryHost::unbind();
    }

    HostString str(std::string_view bytes) { return host.make(bytes); }

    // The bytes of a result string; nullopt for the null handle.
    std::optional<std::string> result(HostString h) {
        if (h == 0) return std::nullopt;
        return host.read(h);
    }
};

using GuardTest = HostTest<GuardHost>;

// The recording host: take_calls() gives the service calls since the last
// take. Strings the test makes (str) are no service calls.
class RecordingTest : public HostTest<RecordingHost> {
  protected:
    std::vector<RecordingHost::Call> take_calls() {
        std::vector<RecordingHost::Call> c = host.calls();
        host.clear_calls();
        return c;
    }
};

// std::string from bytes that may hold NUL: bytes("a\0b", 3) or with a literal.
template <size_t N> std::string bytes(const char (&s)[N]) { return std::string(s, N - 1); }

} // namespace tarnock::test

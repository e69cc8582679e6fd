// Shared by the fuzz targets: a guard host bound for each input,
// an input cut into a few strings, and a check that aborts with a message.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hosts/test_hosts.hpp"
#include "tarnock.h"
#include "tarnock/memory_host.hpp"

namespace tarnock::fuzz {

inline void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// A guard host bound for one input; at its end, nothing the host refused.
// Every string of the input is freed with it.
class InputHost {
  public:
    InputHost() {
        current() = &host_;
        host_.bind();
    }
    ~InputHost() {
        auto errors = host_.take_errors();
        if (!errors.empty()) {
            std::fprintf(stderr, "host error: %s\n", errors[0].c_str());
            std::abort();
        }
        current() = nullptr;
    }
    InputHost(const InputHost &) = delete;
    InputHost &operator=(const InputHost &) = delete;

    static GuardHost *&current() {
        static GuardHost *h = nullptr;
        return h;
    }

  private:
    GuardHost host_;
};

inline GuardHost &host() { return *InputHost::current(); }

// The bytes of an input read front to back.
class Input {
  public:
    Input(const uint8_t *data, size_t size) : rest_(reinterpret_cast<const char *>(data), size) {}

    uint8_t byte() {
        if (rest_.empty()) return 0;
        auto b = static_cast<uint8_t>(rest_[0]);
        rest_.remove_prefix(1);
        return b;
    }
    int16_t int16() {
        uint16_t lo = byte();
        return static_cast<int16_t>(static_cast<uint16_t>(lo | (uint16_t{byte()} << 8)));
    }
    // Up to the next 0xFE byte, or the rest.
    std::string piece() {
        size_t end = rest_.find('\xfe');
        std::string out(rest_.substr(0, end));
        rest_ = end == std::string_view::npos ? std::string_view() : rest_.substr(end + 1);
        return out;
    }
    std::string rest() {
        std::string out(rest_);
        rest_ = {};
        return out;
    }

  private:
    std::string_view rest_;
};

// With a flag whose top five bits are all set (one input in thirty-two), the
// bytes repeated to one of eight lengths from 32768 to 65535 chosen by its low
// three bits, so that the long-string paths are reached; otherwise the bytes
// as they are. Long inputs are kept rare: each costs as much as hundreds of
// ordinary lines.
inline bool long_flag(uint8_t flag) { return (flag & 0xF8) == 0xF8; }

inline std::string maybe_long(std::string bytes, uint8_t flag) {
    if (!long_flag(flag) || bytes.empty()) return bytes;
    const size_t target = 32768 + size_t{flag & 7u} * 4681; // up to 65535
    std::string out;
    out.reserve(target);
    while (out.size() < target)
        out += bytes;
    out.resize(target);
    return out;
}

inline std::optional<std::string> read(HostString h) {
    if (h == 0) return std::nullopt;
    return host().read(h);
}

} // namespace tarnock::fuzz

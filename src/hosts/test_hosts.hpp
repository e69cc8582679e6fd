// Two variants of MemoryHost for tests (not installed): RecordingHost logs
// every service call, and GuardHost places the bytes of every view so that
// they end exactly at a page boundary followed by an inaccessible page, so
// that a read past the end of a string faults at once.
#pragma once

#include <cstdint>
#include <vector>

#include "tarnock/memory_host.hpp"

namespace tarnock {

// Logs each service call: its number, the handle it concerns (the string, the
// assigned variable's string, the array, or the temporary string made) and,
// for ArrayElement, the index asked for.
class RecordingHost : public MemoryHost {
  public:
    RecordingHost() : MemoryHost(Layout::plain, true) {}
    struct Call {
        uint16_t service;
        HostString handle; // or the HostArray
        int32_t index = 0;
        bool operator==(const Call &) const = default;
    };
    const std::vector<Call> &calls() const { return calls_; }
    void clear_calls() { calls_.clear(); }

  protected:
    void served(uint16_t service, uintptr_t a1, uintptr_t a2, uintptr_t a3,
                uintptr_t result) override;

  private:
    std::vector<Call> calls_;
};

// Every view ends at a page boundary before an inaccessible page: StrView's
// last byte, or StrViewZ's NUL, is the last byte that can be read.
class GuardHost : public MemoryHost {
  public:
    GuardHost() : MemoryHost(Layout::guarded, false) {}
};

} // namespace tarnock

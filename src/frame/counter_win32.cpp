// The shared usage counter on Windows.
//
// The counter lives in a section of TARNOCK.DLL that is marked shared: the
// loader maps one copy of it into every process that has the DLL loaded, and
// gives the next process a fresh copy from the file once no process has it
// loaded any more. So there is nothing to set up at load or to tear down at
// unload.
#include <windows.h>

#include "frame/counter.hpp"

namespace tarnock::frame {
namespace {

// 32 bits for InterlockedExchangeAdd; only the low 16 bits are the counter,
// and they wrap modulo 2^16 as a 16-bit counter does.
volatile LONG g_counter __attribute__((section(".shared"), shared)) = 0;

} // namespace

void attach_instance() {}

void detach_instance() {}

int16_t counter_add(int16_t change) {
    const LONG before = InterlockedExchangeAdd(&g_counter, change);
    return static_cast<int16_t>(
        static_cast<uint16_t>(static_cast<uint32_t>(before) + static_cast<uint32_t>(change)));
}

} // namespace tarnock::frame

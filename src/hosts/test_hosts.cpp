/*
 * Logs one Call per service served, taking as its handle whichever argument or result names the
 * string or array concerned.
 */
#include "hosts/test_hosts.hpp"

namespace tarnock {

void RecordingHost::served(uint16_t service, uintptr_t a1, uintptr_t, uintptr_t a3,
                           uintptr_t result) {
    Call call{service, static_cast<HostString>(a1)};
    switch (service) {
    case TARNOCK_STR_CREATE_TEMP:
        call.handle = static_cast<HostString>(result);
        break;
    case TARNOCK_STR_ASSIGN:
        // For an assignment, a1 is the variable's address; address 0 is logged as handle 0.
        call.handle = a1 != 0 ? *reinterpret_cast<const HostString *>(a1) : 0;
        break;
    case TARNOCK_ARRAY_ELEMENT:
        call.index = a3 != 0 ? *reinterpret_cast<const int16_t *>(a3) : 0;
        break;
    default:
        break;
    }
    calls_.push_back(call);
}

} // namespace tarnock

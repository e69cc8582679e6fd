// The frame's own exports.
#include "frame/counter.hpp"
#include "tarnock.h"

extern "C" TARNOCK_API int16_t TARNOCK_CALL WEP(int16_t /*reason*/) { return 1; }

// A change of 0 just reads the total; change must not be null.
extern "C" TARNOCK_API int16_t TARNOCK_CALL SETUSERCOUNT(int16_t *change) {
    return tarnock::frame::counter_add(*change);
}

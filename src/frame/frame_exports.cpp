// The frame's own exports, and load and unload.
#include "frame/counter.hpp"
#include "frame/export_rows.hpp"

extern "C" TARNOCK_API int16_t TARNOCK_CALL WEP(int16_t /*reason*/) { return 1; }

extern "C" TARNOCK_API int16_t TARNOCK_CALL SETUSERCOUNT(int16_t *change) {
    return tarnock::frame::counter_add(*change);
}

namespace tarnock::frame {

std::span<const TarnockExport> frame_export_rows() {
    static const TarnockExport rows[] = {
        {1, "WEP", "int16 reason", "int16", proc(&WEP)},
        {15, "SETUSERCOUNT", "int16* change", "int16", proc(&SETUSERCOUNT)},
    };
    return rows;
}

} // namespace tarnock::frame

#if !defined(_WIN32)
// Initialisation at load, WEP at unload.
__attribute__((constructor)) static void tarnock_load() { tarnock::frame::attach_instance(); }

__attribute__((destructor)) static void tarnock_unload() {
    WEP(0);
    tarnock::frame::detach_instance();
}
#endif

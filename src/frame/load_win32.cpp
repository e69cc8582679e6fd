// Load and unload on Windows: initialisation at process attach, WEP at
// process detach.
#include <windows.h>

#include "frame/counter.hpp"
#include "tarnock.h"

namespace {

// WEP's reasons: the DLL is being freed, or the process is ending.
constexpr int16_t kWepFreeDll = 0;
constexpr int16_t kWepSystemExit = 1;

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        DisableThreadLibraryCalls(instance);
        tarnock::frame::attach_instance();
        break;
    case DLL_PROCESS_DETACH:
        WEP(reserved != nullptr ? kWepSystemExit : kWepFreeDll);
        tarnock::frame::detach_instance();
        break;
    default:
        break;
    }
    return TRUE;
}

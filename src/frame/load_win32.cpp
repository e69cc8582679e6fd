// Load and unload on Windows: initialisation at process attach, WEP at
// process detach. The 32-bit DLL binds its automation host at load, so that
// VB6 and 32-bit VBA programs can call the routines as they are; the 64-bit
// DLL's callers bind a host of their own.
#include <windows.h>

#include "frame/counter.hpp"
#include "tarnock.h"
#if !defined(_WIN64)
#include "hosts/automation_host_win32.hpp"
#endif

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
#if !defined(_WIN64)
        tarnock::hosts::automation::install();
#endif
        break;
    case DLL_PROCESS_DETACH:
        WEP(reserved != nullptr ? kWepSystemExit : kWepFreeDll);
#if !defined(_WIN64)
        tarnock::hosts::automation::remove();
#endif
        tarnock::frame::detach_instance();
        break;
    default:
        break;
    }
    return TRUE;
}

// Load and unload on Windows: initialisation at process attach, WEP at
// process detach. Both DLLs, 32-bit and 64-bit, bind their automation host at
// load, so that VB6 and VBA programs can call the routines as they are; a
// program that binds a host of its own replaces it.
#include <windows.h>

#include "frame/counter.hpp"
#include "hosts/automation_host_win32.hpp"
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
        tarnock::hosts::automation::install();
        break;
    case DLL_PROCESS_DETACH:
        WEP(reserved != nullptr ? kWepSystemExit : kWepFreeDll);
        tarnock::hosts::automation::remove();
        tarnock::frame::detach_instance();
        break;
    default:
        break;
    }
    return TRUE;
}

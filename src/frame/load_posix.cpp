// Load and unload on POSIX systems: initialisation when the shared library is
// loaded, WEP when it is unloaded.
#include "frame/counter.hpp"
#include "tarnock.h"

__attribute__((constructor)) static void tarnock_load() { tarnock::frame::attach_instance(); }

__attribute__((destructor)) static void tarnock_unload() {
    WEP(0);
    tarnock::frame::detach_instance();
}

// The automation host of TARNOCK.DLL, 32-bit and 64-bit: the host services in
// terms of the strings and arrays that a VB6 or VBA program passes to a
// Declare'd routine, so that such a program needs no host of its own.
#pragma once

namespace tarnock::hosts::automation {

// At load: makes it the built-in host, bound while the program binds none.
void install();
// At unload.
void remove();

} // namespace tarnock::hosts::automation

// Reading Visual Basic source as the VB IDE reads it: logical lines, tokens
// and the whole-word matcher, now part of the VB6 model as
// tarnock/vb/lines.hpp (built into tarnock_core, which tarnock_vb links).
// This header stays for the programs that include it.
#pragma once

#include "tarnock/vb/lines.hpp"

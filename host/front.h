#pragma once
// What the program entry drives: the single-VM front end, the frame-rate
// overlay switch and the debugger's wait-at-start switch.

#include "console/bios_single.h"
#include "vm/debug_hooks.h"
#include "vm/host.h"
#include "vm/vm.h"

#pragma once
// What the program entry drives: the single-VM front end, the frame-rate
// overlay switch and the debugger's wait-at-start switch.

#include "kavoz_bios_single.h"
#include "kavoz_core.h"
#include "kavoz_dbg.h"
#include "kavoz_host.h"

#pragma once
// The desktop host: the host operation table on SDL. Frames land in a
// 480x480 RGB565 canvas shown by the program's window; cart lists, cart data
// and saves live in the workspace directory; the clock is the time of day.
// Sound goes to SDL's queued output, the microphone comes from SDL capture,
// the console buttons from the keyboard and the first pad, the pointer from
// the mouse, and two pads from SDL's game controllers and joysticks.

#include "vm/host.h"

extern const kavoz_host_ops G_HOST_SDL;

// Zeroes the host object, sets the table, the default display 480 x 480 x 16
// and an empty extra cart list.
void kavoz_host_sdl_init(kavoz_host *host);

// The canvas frames are drawn into (480 x 480 RGB565).
const uint16_t *kavoz_host_sdl_canvas();

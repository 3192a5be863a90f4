#pragma once
// Gamepads through SDL: two pad slots filled from SDL's game controllers (or
// raw joysticks when SDL has no controller mapping), and the gamepad driver
// table `s_sdl_driver` that the gamepad layer forwards to.

#include "vm/input.h"

// Starts SDL's game-controller subsystem. On success the pads are ready, both
// slots are free, the driver is installed, attached pads are put in slots and
// "pad driver: sdl" is logged; on failure "gamecontroller init: %s" is logged
// and no driver is installed. Returns whether the pads are ready.
bool kavoz_sdlpad_setup();

// Closes both slots, uninstalls the driver and quits the subsystem (when ready).
void kavoz_sdlpad_cleanup();

// Drops slots whose device went away ("pad%d detached") and puts every
// attached device that is in no slot into the first free slot ("pad%d: %s%s",
// " (raw)" for a raw joystick).
void sdlpad_reconcile();

// Opens device `device` (an SDL device index) into `slot`, closing the slot first.
bool sdlpad_open_slot(int slot, int device);
void sdlpad_close_slot(int slot);

// Reads both slots into pad records (a free slot gives a zeroed record).
void kavoz_sdlpad_read(kavoz_pad_rec pads[2]);

// The driver table.
extern const kavoz_pad_driver s_sdl_driver;

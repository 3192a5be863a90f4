// The vector canvas (`vg_new`, metatable LUAXVG_MT): a 32-bpp buffer of its
// own or a view of a rectangle of the 32-bpp sprite sheet or screen, which the
// engine renders the added paints into.
#pragma once

#include <stdint.h>

#include "vg/engine.h"

#define LUAXVG_MT "LUAXVG_MT"

// Begins like every drawable: the VM, then the bitmap.
struct kavoz_vg {
    kavoz_vm *vm;
    kavoz_bitmap bitmap; // 32 bpp, flags 1 (premultiplied); bit 3 keeps the pixels between draws
    Tvg_Canvas canvas;   // null when creation failed or after close
    uint16_t width;      // as passed to vg_new
    uint16_t height;
    size_t paints;       // what the added paints weighed, counted toward the state's memory
};

// Bitmap flag bit 3: the canvas is not cleared before drawing.
constexpr uint8_t KAVOZ_VG_KEEP = 0x08;

// Creates LUAXVG_MT with the canvas methods.
void kavoz_vg_canvas_metatable(XLUA::lua_State *L);
// The global `vg_new`.
int kavoz_vg_new(XLUA::lua_State *L);

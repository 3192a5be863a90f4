// The Lottie player (`rlottie_*`, metatable LUAXTHORVG_MT): a Lottie
// animation rendered into a 32-bpp bitmap of its own when the asked frame
// changes, and blitted into the draw target.
#pragma once

#include <stdint.h>

#include "vg/engine.h"

#define LUAXTHORVG_MT "LUAXTHORVG_MT"

// Begins like every drawable: the VM, then the bitmap.
struct kavoz_lua_lottie {
    kavoz_vm *vm;
    kavoz_bitmap bitmap;     // owned w x h x 4 bytes, 32 bpp, flags 1 (premultiplied)
    Tvg_Animation animation; // null when loading failed or after close
    Tvg_Canvas canvas;
    float total;      // total frames
    float fps;        // total / duration, or 30
    float current;    // the frame last asked for
    float last_drawn; // the frame last rendered; -1 after loading
    int32_t data_ref; // registry reference pinning the JSON text, -1 none
    size_t doc_held;  // bytes counted toward the state's memory for the parsed animation
    size_t assets_held; // bytes of decoded image assets counted toward the state's memory
};

// Outline fonts for text paints (`vg_font_load`, `vg_font_load_data`,
// metatable LUAXVG_FONT_MT). Text paints find a font by its name.
#pragma once

#include <stdint.h>

#include "xlua.h"

#define LUAXVG_FONT_MT "LUAXVG_FONT_MT"

struct kavoz_vg_font {
    const char *name; // what the cart loaded (the pinned name string); null after close
    int32_t name_ref; // registry reference pinning it, -1 none
    int32_t data_ref; // registry reference pinning data the engine reads in place, -1 none
    char *path;       // a font file: the path it was loaded from and is unloaded by (heap); else null
    char *face;       // the name text paints find it by (heap); null after close
    size_t held;      // bytes counted toward the state's memory (kavoz_lua_mem_hold)
};

// Creates LUAXVG_FONT_MT with the font methods.
void kavoz_vg_font_metatable(XLUA::lua_State *L);
// A new font userdata (no name, both references -1).
kavoz_vg_font *kavoz_vg_push_font(XLUA::lua_State *L);
// The font name of the value at idx: a font userdata gives the name text
// paints find it by (another userdata raises Lua's argument error), a
// string or number its text; anything else null.
const char *kavoz_vg_font_key(XLUA::lua_State *L, int idx);

// The globals vg_font_load and vg_font_load_data.
int kavoz_vg_font_load(XLUA::lua_State *L);
int kavoz_vg_font_load_data(XLUA::lua_State *L);

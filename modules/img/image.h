// The image module: raster images for carts (still images, stacked GIF
// strips, GIF and animated-WebP streams, aliases of the sprite sheet and the
// screen, live images) as userdata of metatable LUAXIMG_MT, and the draw
// functions that also accept the other drawables (vector canvas, Lottie).
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "display/bitmap.h"
#include "xlua.h"

struct kavoz_vm;

// Every userdata the draw functions accept begins like this.
struct kavoz_drawable {
    kavoz_vm *vm;
    kavoz_bitmap bitmap;
};

enum { KAVOZ_IMG_STILL = 0, KAVOZ_IMG_GIF = 1, KAVOZ_IMG_WEBPANI = 2 };

struct kavoz_lua_img {
    kavoz_vm *vm;
    kavoz_bitmap bitmap;
    int32_t kind;
    void *decoder;      // kzgif_gif (GIF stream) or kavoz_webpani (animated WebP)
    int32_t source_ref; // registry reference pinning the source string, -1 none
    int64_t last_ms;    // host clock when the current stream frame was taken
    size_t held;        // bytes counted toward the state's memory (kavoz_lua_mem_hold)
    uint8_t told;       // img_gif_next logged that this image is no GIF stream
};

#define LUAXIMG_MT "LUAXIMG_MT"

// The accepted drawable metatables, in order: image, vector canvas, Lottie.
extern const char *const s_img_mt_names[3];

// The drawable at `index` whose metatable is one of the first `count` names
// (its position to `which` when given); else Lua's argument error "image expected".
kavoz_drawable *kavoz_lua_img_checkimgbase(XLUA::lua_State *L, int index, const char *const *names, int count,
                                           int *which);
// A new zeroed image (source_ref -1) on the stack.
kavoz_lua_img *kavoz_lua_img_new(XLUA::lua_State *L, kavoz_vm *vm);
int kavoz_lua_img_gc(XLUA::lua_State *L);
// Counts the pixels and decoder the image at the top of the stack owns
// toward its state's memory. When that refuses them the image lets go of
// them and the answer is false.
bool kavoz_lua_img_hold(XLUA::lua_State *L, kavoz_lua_img *img);

// Creates LUAXIMG_MT and the 21 image globals as closures of the state's VM.
int luaopen_kavoz_img(XLUA::lua_State *L);

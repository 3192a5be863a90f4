// Live images: frames supplied by a provider that an embedding host installs
// (the desktop tool installs none, so carts see no frame), read by the
// image functions img_loadair, img_scrair and img_airinfo.
#pragma once

#include <stdint.h>

#include "xlua.h"

struct kavoz_vm;
struct kavoz_bitmap;

struct kavoz_airimg_frame {
    const uint8_t *data; // the encoded image
    uint64_t size;
    uint16_t width;  // 0 = not given
    uint16_t height; // 0 = not given
    uint32_t info_a;
    uint32_t info_b;
    uint32_t seq; // content change number; equal non-zero numbers mean equal content
};

struct kavoz_airimg_provider {
    // The current frame or null; every non-null frame is released once, in
    // the same script call.
    const kavoz_airimg_frame *(*acquire)(void *user);
    void (*release)(void *user, const kavoz_airimg_frame *frame);
    // Optional RGB565 decoder. out null and out_size 0: the bytes a decode
    // needs (> 0, size stored) or <= 0; with out: 0 on success.
    int (*decode565)(void *user, const uint8_t *data, uint64_t size, uint8_t *out, uint64_t out_size, uint16_t *width,
                     uint16_t *height);
    void *user;
};

// Installs (or with null removes) the provider and drops every cache. The
// record must stay valid while installed. Returns 0.
int kavoz_airimg_set_provider(const kavoz_airimg_provider *provider);

// A frame decoded into `bm` (owned pixels): RGB565 through the provider at 16
// bpp when it can, else the still-image loader. 0 on success.
int kavoz_img_air_decode_frame(const kavoz_airimg_provider *p, const kavoz_airimg_frame *f, kavoz_bitmap *bm, int bpp,
                               int flags);
// The frame decoded straight into screen memory, clamped to fit the screen.
bool kavoz_img_scrair_direct(kavoz_vm *vm, const kavoz_airimg_provider *p, const kavoz_airimg_frame *f, int32_t x,
                             int32_t y, int ha, int va);

int kavoz_lua_img_loadair(XLUA::lua_State *L);
int kavoz_lua_img_scrair(XLUA::lua_State *L);
int kavoz_lua_img_airinfo(XLUA::lua_State *L);

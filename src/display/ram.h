// Display specs, the VM RAM block, byte-level memory operations, the random
// generator and palette colours.
#pragma once

#include <cstdint>

#include "display/draw.h"

// One display spec. Compared byte-wise (kavoz_vm_ramdef_is_equal), so every
// record is built zero-filled.
struct kavoz_ramdef {
    uint16_t width;
    uint16_t height;
    uint16_t sheet_height; // sprite-sheet rows (tile rows x 8)
    uint8_t bpp;           // 1, 4, 8, 16 or 32
    uint8_t tile_size;     // 8
    uint16_t tiles_across;
    uint16_t tile_rows;
    uint16_t tile_count;
    uint16_t map_width;
    uint16_t map_height;
    uint16_t userdata_size;
    uint32_t cartdata_size; // 1024
    uint32_t rom_size;      // sheet + map + flags + music + sfx = user-data offset
    uint32_t pitch;         // bytes per row of the sheet and of the screen
    uint32_t offsets[8];    // sheet, map, flags, music, sfx, user data, cart data, 0
    kavoz_pixel_ops ops;
};

enum kavoz_ram_region {
    KAVOZ_REGION_GFX = 0,
    KAVOZ_REGION_MAP,
    KAVOZ_REGION_FLAGS,
    KAVOZ_REGION_MUSIC,
    KAVOZ_REGION_SFX,
    KAVOZ_REGION_USERDATA,
    KAVOZ_REGION_CARTDATA,
};

constexpr uint32_t KAVOZ_FLAGS_SIZE = 1024;
constexpr uint32_t KAVOZ_MUSIC_SIZE = 256;
constexpr uint32_t KAVOZ_SFX_SIZE = 4352;
constexpr uint32_t KAVOZ_CARTDATA_SIZE = 1024;
constexpr uint32_t KAVOZ_DRAWSTATE_SIZE = 624;
constexpr uint32_t KAVOZ_HWSTATE_SIZE = 32;

// The RAM block of a VM: this header, then `length` addressable bytes
// (sheet first, so `gfx` is address 0), then 8 spare bytes.
struct kavoz_ram {
    const kavoz_ramdef *def;
    uint32_t length;
    uint8_t *gfx;
    uint8_t *map;
    uint8_t *flags;
    uint8_t *music;
    uint8_t *sfx;
    uint8_t *userdata;
    uint8_t *cartdata;
    kavoz_drawstate *drawstate;
    // ARGB at 1, 4, 8 and 32 bpp; at 16 bpp entries 0-15 hold RGB565 values.
    uint32_t pal[256];
    kavoz_hwstate *hwstate;
    uint8_t *screen;
};

// ---- spec table ----
// Default display geometry a host offers for zero fields of "X-" ids; a null
// pointer stands for "no host" (then 480 x 480 x 16).
struct kavoz_spec_display_default {
    int16_t width, height, bpp;
};
// The lookup of a spec id. The host form, kavoz_ramdef_find(id, host), is a
// one-line wrapper passing &host->default display once kavoz_host exists.
const kavoz_ramdef *kavoz_ramdef_find_geom(const char *id, const kavoz_spec_display_default *host_default);
void kavoz_auto_ramdef_tbl_init();
bool kavoz_auto_ramdef_tbl_add(const char *id, const kavoz_ramdef *spec);
const kavoz_ramdef *kavoz_auto_ramdef_tbl_get(const char *id);
bool kavoz_vm_ramdef_is_equal(const kavoz_ramdef *a, const kavoz_ramdef *b);

// Run-time specs for W x H (1..800) at one depth; null when out of memory or
// out of range. Never freed.
kavoz_ramdef *kavoz_spec_auto_spec_1(int32_t width, int32_t height);
kavoz_ramdef *kavoz_spec_auto_spec_4(int32_t width, int32_t height);
kavoz_ramdef *kavoz_spec_auto_spec_8(int32_t width, int32_t height);
kavoz_ramdef *kavoz_spec_auto_spec_16(int32_t width, int32_t height);
kavoz_ramdef *kavoz_spec_auto_spec_32(int32_t width, int32_t height);

// Hook that receives the "auto ramdef from spec ..." log line (default:
// kavoz_Info); tests replace it to watch run-time builds.
extern void (*kavoz_spec_log_hook)(const char *line);

// ---- RAM block ----
kavoz_ram *kavoz_ram_dyn_alloc(const kavoz_ramdef *spec);
void kavoz_ram_dyn_setup(kavoz_ram *ram);
void kavoz_ram_dyn_free(kavoz_ram *ram);
void kavoz_ram_dyn_set_pal(kavoz_ram *ram, const uint32_t *colours, int32_t count);
kavoz_ram *kavoz_ram_dyn_sure_fastram(void *vm, kavoz_ram *block);
void kavoz_ram_dyn_free_fastram();
inline uint32_t kavoz_ram_offset(const kavoz_ram *ram, const void *p)
{
    return static_cast<uint32_t>(static_cast<const uint8_t *>(p) - ram->gfx);
}

// ---- memory operations on the addressable bytes ----
uint8_t kavoz_vm_peek(const kavoz_ram *ram, int32_t address);
int16_t kavoz_vm_peek2(const kavoz_ram *ram, int32_t address);
uint32_t kavoz_vm_peek4(const kavoz_ram *ram, int32_t address);
void kavoz_vm_poke(kavoz_ram *ram, int32_t address, int32_t value);
void kavoz_vm_poke2(kavoz_ram *ram, int32_t address, int32_t value);
void kavoz_vm_poke4(kavoz_ram *ram, int32_t address, int32_t value);
void kavoz_vm_memset(kavoz_ram *ram, int32_t address, int32_t value, int32_t length);
void kavoz_vm_memcpy(kavoz_ram *ram, int32_t dest, int32_t src, int32_t length);

// ---- random generator (hardware block rng_state) ----
void kavoz_vm_update_prng(kavoz_ram *ram);
float kavoz_vm_rnd(kavoz_ram *ram, float x);
void kavoz_vm_srand(kavoz_ram *ram, uint32_t seed);
void kavoz_vm_rng_reset(kavoz_ram *ram); // the cart-load state

// ---- palettes ----
extern const uint32_t kavoz_spec_default_pal_argb[16];
extern const uint16_t kavoz_spec_default_pal_565[16];
uint16_t kavoz_spec_argb_to_rgb565(uint32_t argb);
// RAM half of kavoz_vm_palrgb: sets entry `index` and returns the colour
// value for the display spec. The VM first updates its host palette object.
uint32_t kavoz_ram_palrgb(kavoz_ram *ram, int32_t index, int32_t r, int32_t g, int32_t b, int32_t a);
int32_t kavoz_vm_find_pal(const kavoz_ram *ram, int32_t count, int32_t r, int32_t g, int32_t b, int32_t a);
// Host palette defaults (the body of kavoz_host_setUpPaletteColors).
void kavoz_spec_host_palette_defaults(uint32_t pal[256]);
// The 256 colours a host palette object is built from: the first
// min(count, 256) given colours, the rest from `fallback` (zero when null).
// Host palette objects always hold 256 entries, whatever the cart gives.
void kavoz_spec_host_pal_colours(uint32_t out[256], const uint32_t *colours, int32_t count, const uint32_t *fallback);

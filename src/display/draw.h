// Draw state, hardware block and the pixel-operation table that every display
// spec carries, plus the pen-drawing primitives built on that table.
#pragma once

#include <cstddef>
#include <cstdint>

struct kavoz_ram;
struct kavoz_bitmap;

// 624 bytes of VM RAM right after the cart-data region. Carts peek and poke
// it, so every field may hold any value; readers must not trust it.
struct kavoz_drawstate {
    uint8_t draw_pal[256];
    uint8_t screen_pal[256];
    uint16_t clip_x0;
    uint16_t clip_y0;
    uint16_t clip_x1;
    uint16_t clip_y1;
    uint32_t pen;
    uint32_t alt_color;
    uint16_t cursor_x;
    uint16_t cursor_y;
    uint32_t print_flags;
    uint16_t text_size;
    char font_name[32];      // not necessarily NUL-terminated: use kavoz_disp_font_name
    char host_font_name[32]; // likewise: kavoz_disp_host_font_name
    int16_t camera_x;
    int16_t camera_y;
    uint8_t reserved_25e;
    uint8_t input_mode;
    uint8_t reserved_260;
    uint8_t menu_toggle_guard;
    uint16_t fill_pattern;
    uint8_t fill_transparent;
    uint8_t line_restart;
    uint8_t tline_wrap_w;
    uint8_t tline_wrap_h;
    uint8_t tline_off_x;
    uint8_t tline_off_y;
    int16_t line_end_x;
    int16_t line_end_y;
    uint8_t reserved_26e[2];
};

static_assert(sizeof(kavoz_drawstate) == 624, "draw state is 624 bytes");
static_assert(offsetof(kavoz_drawstate, screen_pal) == 0x100, "screen_pal");
static_assert(offsetof(kavoz_drawstate, clip_x0) == 0x200, "clip_x0");
static_assert(offsetof(kavoz_drawstate, clip_y0) == 0x202, "clip_y0");
static_assert(offsetof(kavoz_drawstate, clip_x1) == 0x204, "clip_x1");
static_assert(offsetof(kavoz_drawstate, clip_y1) == 0x206, "clip_y1");
static_assert(offsetof(kavoz_drawstate, pen) == 0x208, "pen");
static_assert(offsetof(kavoz_drawstate, alt_color) == 0x20C, "alt_color");
static_assert(offsetof(kavoz_drawstate, cursor_x) == 0x210, "cursor_x");
static_assert(offsetof(kavoz_drawstate, cursor_y) == 0x212, "cursor_y");
static_assert(offsetof(kavoz_drawstate, print_flags) == 0x214, "print_flags");
static_assert(offsetof(kavoz_drawstate, text_size) == 0x218, "text_size");
static_assert(offsetof(kavoz_drawstate, font_name) == 0x21A, "font_name");
static_assert(offsetof(kavoz_drawstate, host_font_name) == 0x23A, "host_font_name");
static_assert(offsetof(kavoz_drawstate, camera_x) == 0x25A, "camera_x");
static_assert(offsetof(kavoz_drawstate, camera_y) == 0x25C, "camera_y");
static_assert(offsetof(kavoz_drawstate, input_mode) == 0x25F, "input_mode");
static_assert(offsetof(kavoz_drawstate, menu_toggle_guard) == 0x261, "menu_toggle_guard");
static_assert(offsetof(kavoz_drawstate, fill_pattern) == 0x262, "fill_pattern");
static_assert(offsetof(kavoz_drawstate, fill_transparent) == 0x264, "fill_transparent");
static_assert(offsetof(kavoz_drawstate, line_restart) == 0x265, "line_restart");
static_assert(offsetof(kavoz_drawstate, tline_wrap_w) == 0x266, "tline_wrap_w");
static_assert(offsetof(kavoz_drawstate, tline_wrap_h) == 0x267, "tline_wrap_h");
static_assert(offsetof(kavoz_drawstate, tline_off_x) == 0x268, "tline_off_x");
static_assert(offsetof(kavoz_drawstate, tline_off_y) == 0x269, "tline_off_y");
static_assert(offsetof(kavoz_drawstate, line_end_x) == 0x26A, "line_end_x");
static_assert(offsetof(kavoz_drawstate, line_end_y) == 0x26C, "line_end_y");

// 32 bytes right after the draw state, followed by the screen.
struct kavoz_hwstate {
    uint8_t control_byte; // 0
    uint8_t reserved_1;
    uint8_t distortion_mask; // 2
    uint8_t reserved_3;
    uint32_t rng_state[2]; // 4..11: s0, s1
    uint8_t reserved_12[8];
    uint8_t sprite_source;  // 20: 0x60 = screen
    uint8_t draw_target;    // 21: non-zero = screen
    uint8_t map_location;   // 22
    uint8_t map_width;      // 23
    uint8_t print_defaults; // 24
    uint8_t reserved_25[3];
    uint8_t btnp_delay;    // 28
    uint8_t btnp_interval; // 29
    uint8_t color_mask;    // 30: bitplane mask, or global alpha at 16 bpp
    uint8_t read_mask8;    // 31: read mask at 8 bpp
};

static_assert(sizeof(kavoz_hwstate) == 32, "hardware block is 32 bytes");
static_assert(offsetof(kavoz_hwstate, distortion_mask) == 2, "distortion_mask");
static_assert(offsetof(kavoz_hwstate, rng_state) == 4, "rng_state");
static_assert(offsetof(kavoz_hwstate, sprite_source) == 20, "sprite_source");
static_assert(offsetof(kavoz_hwstate, draw_target) == 21, "draw_target");
static_assert(offsetof(kavoz_hwstate, map_location) == 22, "map_location");
static_assert(offsetof(kavoz_hwstate, map_width) == 23, "map_width");
static_assert(offsetof(kavoz_hwstate, print_defaults) == 24, "print_defaults");
static_assert(offsetof(kavoz_hwstate, btnp_delay) == 28, "btnp_delay");
static_assert(offsetof(kavoz_hwstate, btnp_interval) == 29, "btnp_interval");
static_assert(offsetof(kavoz_hwstate, color_mask) == 30, "color_mask");
static_assert(offsetof(kavoz_hwstate, read_mask8) == 31, "read_mask8");

// The fourteen pixel operations of a display spec, in table order. The first
// argument is always the VM's RAM block. The last three may be null.
struct kavoz_pixel_ops {
    void (*cls)(kavoz_ram *ram, uint32_t colour);
    void (*rectcls)(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
    void (*setPixel)(kavoz_ram *ram, int32_t x, int32_t y, uint32_t colour, uint8_t *buffer);
    uint32_t (*getPixel)(kavoz_ram *ram, int32_t x, int32_t y, const uint8_t *buffer);
    void (*setPixelFromPen)(kavoz_ram *ram, int32_t x, int32_t y);
    void (*setPixelFromSprite)(kavoz_ram *ram, int32_t x, int32_t y, uint32_t colour);
    void (*copySpriteToScreen)(kavoz_ram *ram, const uint8_t *source, int32_t x, int32_t y, int32_t sx, int32_t sy,
                               int32_t w, int32_t h, int32_t flip_x, int32_t flip_y);
    void (*copyStretchSpriteToScreen)(kavoz_ram *ram, const uint8_t *source, int32_t sx, int32_t sy, int32_t sw,
                                      int32_t sh, int32_t dx, int32_t dy, int32_t dw, int32_t dh, int32_t flip_x,
                                      int32_t flip_y, int32_t reserved);
    void (*h_line)(kavoz_ram *ram, int32_t xa, int32_t xb, int32_t y);
    void (*v_line)(kavoz_ram *ram, int32_t ya, int32_t yb, int32_t x);
    void (*blit)(kavoz_ram *ram, int32_t x, int32_t y, int32_t flags, const kavoz_bitmap *bitmap);
    void (*circfill)(kavoz_ram *ram, int32_t cx, int32_t cy, int32_t r);
    void (*circ)(kavoz_ram *ram, int32_t cx, int32_t cy, int32_t r);
    void (*line)(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
};

// The clip rectangle as every drawing routine must see it: the stored fields
// clamped so that 0 <= x0 <= x1 <= width and 0 <= y0 <= y1 <= height.
struct kavoz_disp_cliprect {
    int32_t x0, y0, x1, y1;
};
kavoz_disp_cliprect kavoz_disp_get_clip(const kavoz_ram *ram);

// Cuts the closed span between a and b (either order) to [lo, hi) as
// [*s0, *s1]; false when nothing of it is left.
inline bool kavoz_disp_clip_span(int32_t a, int32_t b, int32_t lo, int32_t hi, int32_t *s0, int32_t *s1)
{
    *s0 = a < b ? a : b;
    *s1 = a < b ? b : a;
    if (*s0 < lo) *s0 = lo;
    if (*s1 > hi - 1) *s1 = hi - 1;
    return *s0 <= *s1;
}

// The buffer drawing goes to (screen or the top of the sprite sheet) and the
// buffer sprites are read from.
uint8_t *kavoz_disp_target(kavoz_ram *ram);
uint8_t *kavoz_disp_sprite_source(kavoz_ram *ram);

// Font names read from the draw state, at most 31 characters (the field
// may lack its NUL); out receives a NUL-terminated copy.
void kavoz_disp_font_name(const kavoz_ram *ram, char out[33]);
void kavoz_disp_host_font_name(const kavoz_ram *ram, char out[33]);

// The pen a reset draw state starts with: light grey at every depth.
uint32_t kavoz_disp_default_pen(uint8_t bpp);
// Screen, draw state and hardware block to their load-time defaults (the
// generator state is left alone: see kavoz_vm_rng_reset).
void kavoz_disp_reset(kavoz_ram *ram);

// Pen-drawing primitives. They take the VM's RAM block (the VM passes its
// own) and camera-relative coordinates.
void kavoz_disp_cls(kavoz_ram *ram, uint32_t colour);
void kavoz_disp_pset(kavoz_ram *ram, int32_t x, int32_t y, uint32_t colour);
uint32_t kavoz_disp_pget(kavoz_ram *ram, int32_t x, int32_t y);
void kavoz_disp_safeSetPixelFromPen(kavoz_ram *ram, int32_t x, int32_t y);
void kavoz_disp_line_xyxyc(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
void kavoz_disp_line(kavoz_ram *ram);
void kavoz_disp_circ_xyrc(kavoz_ram *ram, int32_t cx, int32_t cy, int32_t r, uint32_t colour);
void kavoz_disp_circfill_xyrc(kavoz_ram *ram, int32_t cx, int32_t cy, int32_t r, uint32_t colour);
// `count` identical h_line calls on one row (stops early once a call
// changes nothing: later ones would not either).
void kavoz_disp_repeat_h_line(kavoz_ram *ram, int32_t xa, int32_t xb, int32_t y, int64_t count);
void kavoz_disp_rect_c(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
void kavoz_disp_rectfill_c(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
void kavoz_disp_rectcls(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);
int32_t kavoz_disp_fillp(kavoz_ram *ram, int32_t value);
uint64_t kavoz_disp_clip(kavoz_ram *ram, int32_t x, int32_t y, int32_t w, int32_t h, bool intersect);
uint32_t kavoz_disp_cursor(kavoz_ram *ram, int32_t x, int32_t y);
void kavoz_disp_palt_0(kavoz_ram *ram);
int32_t kavoz_disp_palt(kavoz_ram *ram, int32_t c, int32_t t);
void kavoz_disp_pal_0(kavoz_ram *ram);
void kavoz_disp_pal(kavoz_ram *ram, int32_t p);
int32_t kavoz_disp_pal_ccp(kavoz_ram *ram, int32_t c0, int32_t c1, int32_t p);

// Draw-state helpers and the pen-drawing primitives (clear, point, line,
// circle, rectangle), palettes, clip, cursor and fill pattern.
#include "display/draw.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "display/pixels_direct.h"
#include "display/pixels_indexed.h"
#include "display/ram.h"
#include "display/shapes.h"

namespace {

using kavoz_shape::box_inside;
using kavoz_shape::clamp32;
using kavoz_shape::rejected;

// Half-open test, x in [x0, x1) and y in [y0, y1), so a clip whose x0 equals x1 contains no pixel;
// the int64 arguments let camera-shifted coordinates be tested before any narrowing.
inline bool inside(const kavoz_disp_cliprect &c, int64_t x, int64_t y)
{
    return x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
}

// The spec's optional line, circ and circfill operations are used only when no fill pattern is set
// and the colour mask is 0xFF; in every other state the generic walks plot through setPixelFromPen
// or h_line point by point.
inline bool may_accelerate(const kavoz_ram *r)
{
    return r->drawstate->fill_pattern == 0 && r->hwstate->color_mask == 0xFF;
}

inline const kavoz_pixel_ops &ops(const kavoz_ram *r) { return r->def->ops; }

// Point sinks for the shape walks: every point in the pen, or only the
// points inside the clip.
inline auto pen_plot(kavoz_ram *ram)
{
    // Capturing the reference o by reference binds the lambda to ram->def->ops itself, not to this
    // local, so the returned lambda keeps working after the helper returns.
    const kavoz_pixel_ops &o = ops(ram);
    return
        [ram, &o](int64_t x, int64_t y) { o.setPixelFromPen(ram, static_cast<int32_t>(x), static_cast<int32_t>(y)); };
}
inline auto clipped_pen_plot(kavoz_ram *ram, const kavoz_disp_cliprect &c)
{
    const kavoz_pixel_ops &o = ops(ram);
    // The clip is copied into the lambda, so every point of one walk is tested against the same
    // rectangle; the casts narrow only after the inside test, so any value passed on lies on the
    // screen.
    return [ram, &o, c](int64_t x, int64_t y) {
        if (inside(c, x, y)) o.setPixelFromPen(ram, static_cast<int32_t>(x), static_cast<int32_t>(y));
    };
}

// Takes the pen and places a circle of radius r about (cx, cy): its centre
// after the camera and the clip. False when nothing of it can show.
bool place_circle(kavoz_ram *ram, int32_t cx, int32_t cy, int32_t r, uint32_t colour, int64_t *X, int64_t *Y,
                  kavoz_disp_cliprect *c)
{
    kavoz_drawstate *d = ram->drawstate;
    // The pen is stored before any test, so even a negative radius or a fully hidden circle leaves
    // the new colour as the pen.
    d->pen = colour;
    if (r < 0) return false;
    *X = static_cast<int64_t>(cx) - d->camera_x;
    *Y = static_cast<int64_t>(cy) - d->camera_y;
    *c = kavoz_disp_get_clip(ram);
    // The bounding box is X-r..X+r in int64, so r up to INT32_MAX cannot overflow; e.g. camera_x
    // 10, cx 5, r 3 gives X -5 and box -8..-2, rejected by a clip starting at x 0.
    return !rejected(*c, *X - r, *Y - r, *X + r, *Y + r);
}

void read_name(const char *field, char out[33])
{
    // Copies up to 32 bytes, stopping at the first NUL, so a field with no NUL still yields a
    // terminated string in the 33-byte out.
    size_t n = strnlen(field, 32);
    memcpy(out, field, n);
    out[n] = '\0';
}

} // namespace

// x1 and y1 are cut to the screen first, then x0 and y0 to at most them; the unsigned fields keep
// the lower bound at 0. E.g. stored x0 300, x1 200, width 128 gives x0 = x1 = 128, an empty clip.
kavoz_disp_cliprect kavoz_disp_get_clip(const kavoz_ram *ram)
{
    const kavoz_drawstate *d = ram->drawstate;
    kavoz_disp_cliprect c;
    c.x1 = std::min<int32_t>(d->clip_x1, ram->def->width);
    c.y1 = std::min<int32_t>(d->clip_y1, ram->def->height);
    c.x0 = std::min<int32_t>(d->clip_x0, c.x1);
    c.y0 = std::min<int32_t>(d->clip_y0, c.y1);
    return c;
}

uint8_t *kavoz_disp_target(kavoz_ram *ram) { return ram->hwstate->draw_target ? ram->screen : ram->gfx; }

uint8_t *kavoz_disp_sprite_source(kavoz_ram *ram)
{
    // Only the exact value 0x60 selects the screen; every other value reads sprites from gfx,
    // while kavoz_disp_target takes any non-zero draw_target as the screen.
    return ram->hwstate->sprite_source == 0x60 ? ram->screen : ram->gfx;
}

void kavoz_disp_font_name(const kavoz_ram *ram, char out[33]) { read_name(ram->drawstate->font_name, out); }
void kavoz_disp_host_font_name(const kavoz_ram *ram, char out[33]) { read_name(ram->drawstate->host_font_name, out); }

// One value per depth: 32 bpp, 16 bpp, and palette index 6 for every other depth.
uint32_t kavoz_disp_default_pen(uint8_t bpp) { return bpp == 32 ? 0xffc2c3c7u : bpp == 16 ? 0xc618u : 6u; }

void kavoz_disp_reset(kavoz_ram *ram)
{
    const kavoz_ramdef *def = ram->def;
    // The screen is zeroed directly, height times pitch bytes, without the spec's cls; only the
    // listed hardware fields are rewritten, so rng_state and the rest keep their values.
    memset(ram->screen, 0, static_cast<size_t>(def->height) * def->pitch);
    memset(ram->drawstate, 0, sizeof(kavoz_drawstate));
    kavoz_hwstate *hw = ram->hwstate;
    hw->color_mask = 0xFF;
    hw->read_mask8 = 0xFF;
    hw->sprite_source = 0;
    hw->draw_target = 0x60;
    hw->map_location = 0x20;
    hw->map_width = static_cast<uint8_t>(def->map_width);
    ram->drawstate->pen = kavoz_disp_default_pen(def->bpp);
    // The zeroed draw state is refilled through the ordinary setters: a non-intersecting clip of
    // the full screen, then kavoz_disp_pal_0, which also sets transparency.
    kavoz_disp_clip(ram, 0, 0, def->width, def->height, false);
    kavoz_disp_pal_0(ram);
}

// ---------------------------------------------------------------- primitives

void kavoz_disp_cls(kavoz_ram *ram, uint32_t colour)
{
    // After the spec's cls, the text state and clip return to their defaults; the camera, pen,
    // palettes and fill pattern are left as they were.
    ops(ram).cls(ram, colour);
    kavoz_drawstate *d = ram->drawstate;
    d->cursor_x = d->cursor_y = 0;
    d->print_flags = 0;
    d->text_size = 0;
    memset(d->font_name, 0, sizeof d->font_name);
    memset(d->host_font_name, 0, sizeof d->host_font_name);
    d->clip_x0 = d->clip_y0 = 0;
    d->clip_x1 = ram->def->width;
    d->clip_y1 = ram->def->height;
}

void kavoz_disp_safeSetPixelFromPen(kavoz_ram *ram, int32_t x, int32_t y)
{
    // The coordinates are taken as already screen-relative: unlike pset, no camera offset is
    // subtracted.
    if (inside(kavoz_disp_get_clip(ram), x, y)) ops(ram).setPixelFromPen(ram, x, y);
}

void kavoz_disp_pset(kavoz_ram *ram, int32_t x, int32_t y, uint32_t colour)
{
    // As in place_circle, the pen changes even when the point falls outside the clip.
    ram->drawstate->pen = colour;
    int64_t X = static_cast<int64_t>(x) - ram->drawstate->camera_x;
    int64_t Y = static_cast<int64_t>(y) - ram->drawstate->camera_y;
    if (inside(kavoz_disp_get_clip(ram), X, Y))
        ops(ram).setPixelFromPen(ram, static_cast<int32_t>(X), static_cast<int32_t>(Y));
}

uint32_t kavoz_disp_pget(kavoz_ram *ram, int32_t x, int32_t y)
{
    int64_t X = static_cast<int64_t>(x) - ram->drawstate->camera_x;
    int64_t Y = static_cast<int64_t>(y) - ram->drawstate->camera_y;
    // pget tests against the whole screen, not the clip, and returns 0 outside it; inside it reads
    // the current draw target.
    if (X < 0 || Y < 0 || X >= ram->def->width || Y >= ram->def->height) return 0;
    return ops(ram).getPixel(ram, static_cast<int32_t>(X), static_cast<int32_t>(Y), kavoz_disp_target(ram));
}

void kavoz_disp_line(kavoz_ram *ram)
{
    kavoz_drawstate *d = ram->drawstate;
    // Clears the stored line end and raises line_restart; the next kavoz_disp_line_xyxyc lowers
    // the flag again.
    d->line_end_x = d->line_end_y = 0;
    d->line_restart = 1;
}

void kavoz_disp_line_xyxyc(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    kavoz_drawstate *d = ram->drawstate;
    d->pen = colour;
    // The end is stored before the camera shift and keeps only its low 16 bits, e.g. x1 40000 is
    // stored as -25536.
    d->line_end_x = static_cast<int16_t>(x1);
    d->line_end_y = static_cast<int16_t>(y1);
    d->line_restart = 0;
    const int64_t X0 = static_cast<int64_t>(x0) - d->camera_x, Y0 = static_cast<int64_t>(y0) - d->camera_y;
    const int64_t X1 = static_cast<int64_t>(x1) - d->camera_x, Y1 = static_cast<int64_t>(y1) - d->camera_y;
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    // Rejection uses the segment's bounding box, so no path below runs for a line wholly outside
    // the clip.
    if (rejected(c, std::min(X0, X1), std::min(Y0, Y1), std::max(X0, X1), std::max(Y0, Y1))) return;
    const kavoz_pixel_ops &o = ops(ram);
    // Vertical and horizontal lines go straight to the spec's span operations, with clamp32
    // bringing the int64 ends into int32 range.
    if (X0 == X1) {
        o.v_line(ram, clamp32(Y0), clamp32(Y1), clamp32(X0));
        return;
    }
    if (Y0 == Y1) {
        o.h_line(ram, clamp32(X0), clamp32(X1), clamp32(Y0));
        return;
    }
    // The clip is a rectangle, so with both ends inside it every point between is inside too and
    // the walk plots without tests; otherwise line_window walks the segment against the clip
    // window and tests each point.
    if (inside(c, X0, Y0) && inside(c, X1, Y1)) {
        if (o.line && may_accelerate(ram)) {
            o.line(ram, static_cast<int32_t>(X0), static_cast<int32_t>(Y0), static_cast<int32_t>(X1),
                   static_cast<int32_t>(Y1));
            return;
        }
        kavoz_shape::line(X0, Y0, X1, Y1, pen_plot(ram));
        return;
    }
    kavoz_shape::line_window(X0, Y0, X1, Y1, c.x0, c.x1, c.y0, c.y1, clipped_pen_plot(ram, c));
}

void kavoz_disp_circ_xyrc(kavoz_ram *ram, int32_t cx, int32_t cy, int32_t r, uint32_t colour)
{
    int64_t X, Y;
    kavoz_disp_cliprect c;
    if (!place_circle(ram, cx, cy, r, colour, &X, &Y, &c)) return;
    const kavoz_pixel_ops &o = ops(ram);
    // With the whole box inside the clip the outline needs no per-point test; a partly hidden
    // circle takes circ_window with the tested sink.
    if (box_inside(c, X - r, Y - r, X + r, Y + r)) {
        if (o.circ && may_accelerate(ram)) {
            o.circ(ram, static_cast<int32_t>(X), static_cast<int32_t>(Y), r);
            return;
        }
        kavoz_shape::circ(X, Y, r, pen_plot(ram));
        return;
    }
    kavoz_shape::circ_window(X, Y, r, c.x0, c.x1, c.y0, c.y1, clipped_pen_plot(ram, c));
}

void kavoz_disp_circfill_xyrc(kavoz_ram *ram, int32_t cx, int32_t cy, int32_t r, uint32_t colour)
{
    int64_t X, Y;
    kavoz_disp_cliprect c;
    if (!place_circle(ram, cx, cy, r, colour, &X, &Y, &c)) return;
    const kavoz_pixel_ops &o = ops(ram);
    // Three paths in order: the spec's fill when allowed and the circle lies fully inside, then
    // the generic fill with plain h_line spans, then the windowed fill whose span callback carries
    // a repeat count n for kavoz_disp_repeat_h_line.
    if (o.circfill && may_accelerate(ram) && box_inside(c, X - r, Y - r, X + r, Y + r)) {
        o.circfill(ram, static_cast<int32_t>(X), static_cast<int32_t>(Y), r);
        return;
    }
    if (box_inside(c, X - r, Y - r, X + r, Y + r)) {
        kavoz_shape::circfill(X, Y, r, pen_plot(ram), [&](int64_t xa, int64_t xb, int64_t y) {
            o.h_line(ram, static_cast<int32_t>(xa), static_cast<int32_t>(xb), static_cast<int32_t>(y));
        });
        return;
    }
    kavoz_shape::circfill_window(X, Y, r, c.x0, c.x1, c.y0, c.y1, pen_plot(ram),
                                 [&](int64_t xa, int64_t xb, int64_t y, int64_t n) {
                                     kavoz_disp_repeat_h_line(ram, static_cast<int32_t>(xa), static_cast<int32_t>(xb),
                                                              static_cast<int32_t>(y), n);
                                 });
}

void kavoz_disp_repeat_h_line(kavoz_ram *ram, int32_t xa, int32_t xb, int32_t y, int64_t count)
{
    // A count of zero or less draws nothing; otherwise the first call is always made, and the row
    // check is skipped when count is 1.
    if (count <= 0) return;
    const kavoz_pixel_ops &o = ops(ram);
    o.h_line(ram, xa, xb, y);
    if (count == 1) return;
    // Every call maps each pixel of the span through the same function of
    // its old value, so once a call leaves the row unchanged the remaining
    // ones would too.
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    int32_t a, b;
    // A row outside the clip or a span cut to nothing cannot change, so one call was enough.
    if (y < c.y0 || y >= c.y1 || !kavoz_disp_clip_span(xa, xb, c.x0, c.x1, &a, &b)) return;
    const uint32_t bpp = ram->def->bpp;
    // Byte range holding pixels a..b at bpp bits each; e.g. bpp 4, a 3, b 6 gives lo 12/8 = 1 and
    // hi (7*4+7)/8 = 4, bytes 1 to 3.
    const size_t lo = static_cast<size_t>(a) * bpp / 8, hi = (static_cast<size_t>(b + 1) * bpp + 7) / 8;
    const uint8_t *row = kavoz_disp_target(ram) + static_cast<size_t>(y) * ram->def->pitch;
    std::vector<uint8_t> before(hi - lo);
    // Each repeat snapshots the range first, and a call that leaves it byte-for-byte unchanged
    // ends the loop.
    for (int64_t i = 1; i < count; ++i) {
        memcpy(before.data(), row + lo, before.size());
        o.h_line(ram, xa, xb, y);
        if (memcmp(before.data(), row + lo, before.size()) == 0) return;
    }
}

void kavoz_disp_rect_c(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    kavoz_drawstate *d = ram->drawstate;
    d->pen = colour;
    int64_t X0 = static_cast<int64_t>(x0) - d->camera_x, Y0 = static_cast<int64_t>(y0) - d->camera_y;
    int64_t X1 = static_cast<int64_t>(x1) - d->camera_x, Y1 = static_cast<int64_t>(y1) - d->camera_y;
    if (X0 > X1) std::swap(X0, X1);
    if (Y0 > Y1) std::swap(Y0, Y1);
    // Ends are sorted before rejection; each corner pixel is written twice, once by an h_line and
    // once by a v_line.
    if (rejected(kavoz_disp_get_clip(ram), X0, Y0, X1, Y1)) return;
    const kavoz_pixel_ops &o = ops(ram);
    o.h_line(ram, clamp32(X0), clamp32(X1), clamp32(Y0));
    o.h_line(ram, clamp32(X0), clamp32(X1), clamp32(Y1));
    o.v_line(ram, clamp32(Y0), clamp32(Y1), clamp32(X0));
    o.v_line(ram, clamp32(Y0), clamp32(Y1), clamp32(X1));
}

void kavoz_disp_rectfill_c(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    kavoz_drawstate *d = ram->drawstate;
    d->pen = colour;
    int64_t X0 = static_cast<int64_t>(x0) - d->camera_x, Y0 = static_cast<int64_t>(y0) - d->camera_y;
    int64_t X1 = static_cast<int64_t>(x1) - d->camera_x, Y1 = static_cast<int64_t>(y1) - d->camera_y;
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    // Inclusive bounds cut to the clip; e.g. X0 -5, X1 10 with clip x 0..8 gives xa 0, xb 7, a
    // width of 8.
    int64_t xa = std::max<int64_t>(std::min(X0, X1), c.x0), xb = std::min<int64_t>(std::max(X0, X1), c.x1 - 1);
    int64_t ya = std::max<int64_t>(std::min(Y0, Y1), c.y0), yb = std::min<int64_t>(std::max(Y0, Y1), c.y1 - 1);
    if (xa > xb || ya > yb) return;
    const kavoz_pixel_ops &o = ops(ram);
    // A pen that stores one value whatever lies below fills the rectangle
    // at once, as the rows would.
    uint32_t value;
    const int32_t width = static_cast<int32_t>(xb - xa + 1);
    // The depth's plain-value query decides from the pen and this row width whether one stored
    // value covers the row; if so, rectcls fills the half-open box ending at xb+1, yb+1 in one
    // call, otherwise each row gets its own h_line.
    const bool plain = ram->def->bpp >= 16 ? kavoz_spec_disp_direct_plain_value(ram, width, &value)
                                           : kavoz_spec_disp_indexed_plain_value(ram, width, &value);
    if (plain) {
        o.rectcls(ram, static_cast<int32_t>(xa), static_cast<int32_t>(ya), static_cast<int32_t>(xb + 1),
                  static_cast<int32_t>(yb + 1), value);
        return;
    }
    for (int64_t y = ya; y <= yb; ++y)
        o.h_line(ram, static_cast<int32_t>(xa), static_cast<int32_t>(xb), static_cast<int32_t>(y));
}

void kavoz_disp_rectcls(kavoz_ram *ram, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour)
{
    const kavoz_drawstate *d = ram->drawstate;
    int64_t X0 = static_cast<int64_t>(x0) - d->camera_x, Y0 = static_cast<int64_t>(y0) - d->camera_y;
    int64_t X1 = static_cast<int64_t>(x1) - d->camera_x, Y1 = static_cast<int64_t>(y1) - d->camera_y;
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    // Unlike rectfill_c, the far edge is exclusive, e.g. x0 0, x1 4 fills 4 columns; the colour
    // goes directly to rectcls and the pen is not touched.
    int64_t xa = std::max<int64_t>(std::min(X0, X1), c.x0), xb = std::min<int64_t>(std::max(X0, X1), c.x1);
    int64_t ya = std::max<int64_t>(std::min(Y0, Y1), c.y0), yb = std::min<int64_t>(std::max(Y0, Y1), c.y1);
    if (xa >= xb || ya >= yb) return;
    ops(ram).rectcls(ram, static_cast<int32_t>(xa), static_cast<int32_t>(ya), static_cast<int32_t>(xb),
                     static_cast<int32_t>(yb), colour);
}

// ---------------------------------------------------------------- state setters

int32_t kavoz_disp_fillp(kavoz_ram *ram, int32_t value)
{
    kavoz_drawstate *d = ram->drawstate;
    // The old state is packed the way value is read, pattern in bits 16..31 and transparency in
    // bit 15; bits 0..14 of value are ignored. E.g. 0x5A5A8000 sets pattern 0x5A5A, transparent 1.
    uint32_t old =
        (static_cast<uint32_t>(d->fill_transparent & 1) << 15) | (static_cast<uint32_t>(d->fill_pattern) << 16);
    uint32_t v = static_cast<uint32_t>(value);
    d->fill_pattern = static_cast<uint16_t>(v >> 16);
    d->fill_transparent = static_cast<uint8_t>((v >> 15) & 1);
    return static_cast<int32_t>(old);
}

uint64_t kavoz_disp_clip(kavoz_ram *ram, int32_t x, int32_t y, int32_t w, int32_t h, bool intersect)
{
    kavoz_drawstate *d = ram->drawstate;
    // Previous clip packed x0, y0, x1, y1 from the low 16 bits upward, as stored, before any
    // clamping.
    const uint64_t prev = static_cast<uint64_t>(d->clip_x0) | (static_cast<uint64_t>(d->clip_y0) << 16) |
                          (static_cast<uint64_t>(d->clip_x1) << 32) | (static_cast<uint64_t>(d->clip_y1) << 48);
    const int64_t W = ram->def->width, H = ram->def->height;
    // x+w is formed in int64 so large w cannot overflow; a negative w gives x1 below x0, which
    // kavoz_disp_get_clip then turns into an empty clip.
    const int64_t x1 = static_cast<int64_t>(x) + w, y1 = static_cast<int64_t>(y) + h;
    auto clampv = [](int64_t v, int64_t lo, int64_t hi) { return std::min(std::max(v, lo), hi); };
    int64_t nx0, ny0, nx1, ny1;
    if (!intersect) {
        nx0 = clampv(x, 0, W);
        ny0 = clampv(y, 0, H);
        nx1 = clampv(x1, 0, W);
        ny1 = clampv(y1, 0, H);
    } else {
        // Intersect mode keeps each new edge within the current clip and x1 not below x0; e.g.
        // clip 10..100 with x 50, w 80 gives 50..100.
        const kavoz_disp_cliprect o = kavoz_disp_get_clip(ram);
        nx0 = std::min<int64_t>(std::max<int64_t>(x, o.x0), o.x1);
        ny0 = std::min<int64_t>(std::max<int64_t>(y, o.y0), o.y1);
        nx1 = std::min<int64_t>(std::max<int64_t>(x1, nx0), o.x1);
        ny1 = std::min<int64_t>(std::max<int64_t>(y1, ny0), o.y1);
    }
    d->clip_x0 = static_cast<uint16_t>(nx0);
    d->clip_y0 = static_cast<uint16_t>(ny0);
    d->clip_x1 = static_cast<uint16_t>(nx1);
    d->clip_y1 = static_cast<uint16_t>(ny1);
    return prev;
}

uint32_t kavoz_disp_cursor(kavoz_ram *ram, int32_t x, int32_t y)
{
    kavoz_drawstate *d = ram->drawstate;
    uint32_t prev = static_cast<uint32_t>(d->cursor_x) | (static_cast<uint32_t>(d->cursor_y) << 16);
    // Returns the previous x | y << 16; the new values keep only their low 16 bits.
    d->cursor_x = static_cast<uint16_t>(x);
    d->cursor_y = static_cast<uint16_t>(y);
    return prev;
}

void kavoz_disp_palt_0(kavoz_ram *ram)
{
    uint8_t *p = ram->drawstate->draw_pal;
    // At 8 bpp draw_pal holds one transparency flag per colour: colour 0 becomes transparent and
    // the other 255 are cleared.
    if (ram->def->bpp == 8) {
        p[0] = 1;
        memset(p + 1, 0, 255);
        return;
    }
    // At other depths bit 0x10 of each of the 16 entries is the transparency flag; only it changes
    // here, so the mapped colour in the low bits stays.
    p[0] |= 0x10;
    for (int i = 1; i < 16; ++i) p[i] &= static_cast<uint8_t>(~0x10);
}

int32_t kavoz_disp_palt(kavoz_ram *ram, int32_t c, int32_t t)
{
    uint8_t *p = ram->drawstate->draw_pal;
    if (ram->def->bpp == 8) {
        uint8_t &e = p[c & 0xFF];
        int32_t old = e != 0;
        e = static_cast<uint8_t>(t);
        return old;
    }
    uint8_t &e = p[c & 15];
    int32_t old = e > 15;
    // The old flag is read as entry above 15; t is shifted into bit 4 and up, so t 1 sets 0x10 and
    // t 0 clears it.
    e = static_cast<uint8_t>((e & ~0x10) | ((t & 0xFF) << 4));
    return old;
}

void kavoz_disp_pal_0(kavoz_ram *ram)
{
    kavoz_drawstate *d = ram->drawstate;
    if (ram->def->bpp == 8) {
        // At 8 bpp draw_pal is cleared and screen_pal becomes identity; at other depths both
        // become identity for 16 entries; palt_0 runs last so its transparency bit is not
        // overwritten.
        memset(d->draw_pal, 0, 256);
        for (int i = 0; i < 256; ++i) d->screen_pal[i] = static_cast<uint8_t>(i);
    } else {
        for (int i = 0; i < 16; ++i) d->draw_pal[i] = d->screen_pal[i] = static_cast<uint8_t>(i);
    }
    kavoz_disp_palt_0(ram);
}

void kavoz_disp_pal(kavoz_ram *ram, int32_t p)
{
    kavoz_drawstate *d = ram->drawstate;
    const bool b8 = ram->def->bpp == 8;
    // p 0 resets the draw palette (at low depth writing i also clears the transparency bits), p 1
    // the screen palette; other values do nothing.
    if (p == 0) {
        if (b8)
            memset(d->draw_pal, 0, 256);
        else
            for (int i = 0; i < 16; ++i) d->draw_pal[i] = static_cast<uint8_t>(i);
    } else if (p == 1) {
        for (int i = 0; i < (b8 ? 256 : 16); ++i) d->screen_pal[i] = static_cast<uint8_t>(i);
    }
}

int32_t kavoz_disp_pal_ccp(kavoz_ram *ram, int32_t c0, int32_t c1, int32_t p)
{
    kavoz_drawstate *d = ram->drawstate;
    if (ram->def->bpp == 8) {
        // At 8 bpp only the screen palette can be set; any other p leaves it untouched and returns
        // 0.
        if (p != 1) return 0;
        uint8_t &e = d->screen_pal[c0 & 0xFF];
        int32_t old = e;
        e = static_cast<uint8_t>(c1);
        return old;
    }
    if (p == 0) {
        uint8_t &e = d->draw_pal[c0 & 15];
        // Returns the old low nibble and keeps the entry's transparency bit 0x10 while replacing
        // the colour.
        int32_t old = e & 15;
        e = static_cast<uint8_t>((c1 & 15) | (e & 0x10));
        return old;
    }
    if (p == 1) {
        uint8_t &e = d->screen_pal[c0 & 15];
        int32_t old = e & 15;
        // The screen entry keeps bit 7 and the low nibble of c1; the value returned is the old low
        // nibble only.
        e = static_cast<uint8_t>(c1 & 0x8F);
        return old;
    }
    return 0;
}

// The whole-rectangle fills (rectfill of a plain pen, rectcls, cls) against
// the row-by-row and pixel-by-pixel results they replace.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "display/draw.h"
#include "display/ram.h"

namespace {

using RamPtr = std::unique_ptr<kavoz_ram, void (*)(kavoz_ram *)>;

// Builds a RAM block for the geometry id and resets it for drawing. The reset only runs when the
// allocation returned a block, so callers must test the pointer before they use it.
RamPtr make_ram(const char *id)
{
    // The deleter is kavoz_ram_dyn_free, so the block is released on every exit, including the
    // early return of a failed ASSERT.
    RamPtr r(kavoz_ram_dyn_alloc(kavoz_ramdef_find_geom(id, nullptr)), kavoz_ram_dyn_free);
    if (r) kavoz_disp_reset(r.get());
    return r;
}

// Every pixel of the drawing target t, row after row.
std::vector<uint32_t> all_pixels(kavoz_ram *r, uint8_t *t)
{
    // Pixels are read through the ramdef's own getPixel, so every depth and pitch comes out as one
    // value per pixel.
    const kavoz_ramdef *d = r->def;
    // Index y * width + x. The expected vector in RectclsAndClsStoreTheRawValue is indexed the
    // same way.
    std::vector<uint32_t> out(static_cast<size_t>(d->width) * d->height);
    uint32_t *o = out.data();
    for (int y = 0; y < d->height; ++y)
        for (int x = 0; x < d->width; ++x) *o++ = d->ops.getPixel(r, x, y, t);
    return out;
}

// Copies the whole addressable block (screen, sheet, draw state) of a into b.
void copy_ram(const kavoz_ram *a, kavoz_ram *b) { memcpy(b->gfx, a->gfx, a->length); }

// Geometry ids passed to kavoz_ramdef_find_geom. Every test below runs over all of them.
const char *const kSpecs[] = {"X-16x8_1",    "X-37x9_1",  "X-480x12_1", "X-37x9_4",   "kavoz-PICO8",
                              "kavoz-4",     "X-37x9_8",  "X-480x12_8", "X-37x9_16",  "kavoz-16",
                              "X-480x12_16", "X-37x9_32", "X-3x3_32",   "X-480x12_32"};

// The state a rectfill sees: plain pens mostly, masks and patterns too.
void random_state(kavoz_ram *r, std::mt19937 &g)
{
    // Each field is drawn from g in a fixed order, so one seed gives one sequence of states.
    kavoz_drawstate *d = r->drawstate;
    kavoz_hwstate *hw = r->hwstate;
    for (int i = 0; i < 256; ++i) d->draw_pal[i] = static_cast<uint8_t>(g());
    // A fill pattern is set one time in three; the rest of the time it is zero.
    d->fill_pattern = g() % 3 == 0 ? static_cast<uint16_t>(g()) : 0;
    d->fill_transparent = static_cast<uint8_t>(g());
    d->alt_color = g();
    // The colour mask is random one time in three; otherwise it stays fully open at 0xFF.
    hw->color_mask = g() % 3 == 0 ? static_cast<uint8_t>(g()) : 0xFF;
    hw->read_mask8 = g() % 2 ? static_cast<uint8_t>(g()) : 0xFF;
    // The drawing target is 0x60 three times in four and 0 otherwise.
    hw->draw_target = g() % 4 ? 0x60 : 0;
    // g() % 9 - 4 gives a camera offset from -4 to 4. For example, 0 gives -4 and 8 gives 4.
    d->camera_x = static_cast<int16_t>(static_cast<int>(g() % 9) - 4);
    d->camera_y = static_cast<int16_t>(static_cast<int>(g() % 9) - 4);
    // The clip origin is 0..4 across and 0..2 down, with the far corner at the screen size.
    kavoz_disp_clip(r, static_cast<int32_t>(g() % 5), static_cast<int32_t>(g() % 3), r->def->width, r->def->height,
                    false);
    // Half the time the clip is reset to the whole screen.
    if (g() % 2) kavoz_disp_clip(r, 0, 0, r->def->width, r->def->height, false);
}

// Draws a pen from four kinds of value: a top byte of 0xFF, a top byte of 0xFA, a 16-bit value, or
// any word. Low depths therefore also see values wider than one pixel.
uint32_t random_pen(std::mt19937 &g)
{
    switch (g() % 4) {
    case 0: return 0xFF000000u | g(); // opaque at 32 bpp
    case 1: return 0xFA000000u | g(); // the opaque threshold
    case 2: return g() & 0xFFFF;
    default: return g();
    }
}

// rectfill_c on block a must give the very bytes that h_line spans give on block b when both start
// from the same state.
TEST(PixelsFill, RectfillMatchesRowByRowSpans)
{
    // The seed is fixed, so a failing round can be reproduced.
    std::mt19937 g(0xF111);
    for (const char *id : kSpecs) {
        SCOPED_TRACE(id);
        RamPtr a = make_ram(id), b = make_ram(id);
        ASSERT_TRUE(a && b);
        const kavoz_ramdef *d = a->def;
        // Block a is filled with random bytes once. Each round then copies it into b, so both
        // start equal.
        for (uint8_t *p = a->gfx; p < a->gfx + a->length; ++p) *p = static_cast<uint8_t>(g());
        for (int round = 0; round < 300; ++round) {
            random_state(a.get(), g);
            // The copy happens after random_state, so b gets a's pen state, camera and clip as
            // well as its pixels.
            copy_ram(a.get(), b.get());
            // x0 runs from -4 to width + 3, so rectangles reach past both edges. For example, at
            // width 16 it runs from -4 to 19.
            const int32_t x0 = static_cast<int32_t>(g() % (d->width + 8)) - 4;
            // One time in four, x1 lies within 3 of x0, which gives thin and one-column spans.
            const int32_t x1 =
                g() % 4 == 0 ? x0 + static_cast<int32_t>(g() % 4) : static_cast<int32_t>(g() % (d->width + 8)) - 4;
            const int32_t y0 = static_cast<int32_t>(g() % (d->height + 4)) - 2;
            const int32_t y1 = static_cast<int32_t>(g() % (d->height + 4)) - 2;
            const uint32_t pen = random_pen(g);
            kavoz_disp_rectfill_c(a.get(), x0, y0, x1, y1, pen);
            // The same rectangle as single spans, camera and clip applied.
            kavoz_ram *rb = b.get();
            // h_line takes no colour argument, so the pen goes into b's draw state. rectfill_c
            // must leave the same pen in a's draw state, because the byte comparison covers the
            // draw state too.
            rb->drawstate->pen = pen;
            const kavoz_disp_cliprect c = kavoz_disp_get_clip(rb);
            const int32_t cx = rb->drawstate->camera_x, cy = rb->drawstate->camera_y;
            // The corners are put in order, the camera is subtracted, and the result is clamped to
            // the clip, whose right edge is exclusive. For example, x0 = 10, x1 = 2 and camera_x =
            // -3 give 5..13, which a 0..16 clip leaves as it is.
            const int32_t xa = std::max(std::min(x0, x1) - cx, c.x0), xb = std::min(std::max(x0, x1) - cx, c.x1 - 1);
            const int32_t ya = std::max(std::min(y0, y1) - cy, c.y0), yb = std::min(std::max(y0, y1) - cy, c.y1 - 1);
            // A span that clamping makes empty draws nothing. An empty row range simply skips the
            // loop.
            if (xa <= xb)
                for (int32_t y = ya; y <= yb; ++y) d->ops.h_line(rb, xa, xb, y);
            // The whole block is compared, so any stray write to the draw state, the sheet or the
            // row padding fails the round too.
            ASSERT_EQ(memcmp(a->gfx, b->gfx, a->length), 0) << "round " << round;
        }
    }
}

// rectcls and cls must store v itself, with no palette, pattern or mask applied, over the
// half-open box or the whole screen.
TEST(PixelsFill, RectclsAndClsStoreTheRawValue)
{
    std::mt19937 g(0xC15);
    for (const char *id : kSpecs) {
        SCOPED_TRACE(id);
        RamPtr a = make_ram(id);
        ASSERT_TRUE(a);
        kavoz_ram *r = a.get();
        const kavoz_ramdef *d = r->def;
        // A shift by 32 is undefined, so 32 bpp takes the all-ones mask directly. For example, bpp
        // 4 gives 0xF.
        const uint32_t mask = d->bpp == 32 ? 0xFFFFFFFFu : (1u << d->bpp) - 1;
        for (int round = 0; round < 60; ++round) {
            // The block is refilled word by word each round. The last copy is shortened when the
            // length is not a multiple of 4.
            for (uint32_t i = 0; i < r->length; i += 4) {
                const uint32_t word = g();
                memcpy(r->gfx + i, &word, std::min<uint32_t>(4, r->length - i));
            }
            // Two rounds in three draw to target 0x60. Pixels are read through the buffer that
            // kavoz_disp_target returns for the current setting.
            r->hwstate->draw_target = round % 3 ? 0x60 : 0;
            uint8_t *t = kavoz_disp_target(r);
            const std::vector<uint32_t> before = all_pixels(r, t);
            // Coordinates run from 0 to the size inclusive and are used as a half-open box. Equal
            // corners therefore clear nothing.
            const int32_t x0 = static_cast<int32_t>(g() % (d->width + 1)),
                          x1 = static_cast<int32_t>(g() % (d->width + 1));
            const int32_t y0 = static_cast<int32_t>(g() % (d->height + 1)),
                          y1 = static_cast<int32_t>(g() % (d->height + 1));
            // Mixed bytes inside a pixel, so no byte memset can stand in.
            const uint32_t v = (round % 5 == 0 ? 0x5A5A5A5Au : random_pen(g)) & mask;
            // Every seventh round uses cls instead. Round 0 is both a cls round and a 0x5A5A5A5A
            // round.
            const bool whole = round % 7 == 0;
            if (whole)
                d->ops.cls(r, v);
            else
                d->ops.rectcls(r, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1), v);
            // At 1 bpp, any nonzero value reads back as 1.
            const uint32_t stored = d->bpp == 1 ? (v != 0) : v;
            std::vector<uint32_t> want = before;
            // The right and bottom edges are exclusive, matching the std::fill range below.
            const int32_t left = whole ? 0 : std::min(x0, x1), right = whole ? d->width : std::max(x0, x1);
            const int32_t top = whole ? 0 : std::min(y0, y1), bottom = whole ? d->height : std::max(y0, y1);
            for (int32_t y = top; y < bottom; ++y)
                std::fill(want.begin() + y * d->width + left, want.begin() + y * d->width + right, stored);
            const std::vector<uint32_t> got = all_pixels(r, t);
            // The result is the index of the first differing pixel, or the size of the vector when
            // all pixels match. It is shown as x = at % width and y = at / width.
            const size_t at =
                static_cast<size_t>(std::mismatch(got.begin(), got.end(), want.begin()).first - got.begin());
            // gtest builds the streamed message only on failure, so got[at] is read only when at
            // is in range.
            ASSERT_EQ(at, got.size()) << "round " << round << " at " << at % d->width << "," << at / d->width << ": "
                                      << got[at] << ", want " << want[at];
        }
    }
}

} // namespace

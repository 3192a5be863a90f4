// The row-at-a-time fills, sprite copies and bitmap blits of the 1-, 4- and
// 8-bpp engines against the same drawing done one pixel at a time (through
// setPixelFromPen, getPixel and setPixel), on random rectangles, sprites and
// clip rectangles with fill patterns, masks, palettes, transparency, flips
// and every alignment; sprites from the screen onto itself read it as it was
// before the copy. Whole RAM blocks are compared, so a write outside
// the figure fails as well.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "display/bitmap.h"
#include "display/sprite.h"
#include "ram_fixture.h"

namespace {

// Widths whose rows end inside a byte and rows that are nearly whole, short
// rows and rows of 40 bytes and more at every depth.
const char *const kFillSpecs[] = {"X-100x40_1", "X-61x23_1",  "X-400x40_1", "X-333x45_1", "X-100x40_4",
                                  "X-61x23_4",  "X-100x40_8", "X-600x10_8", "kavoz-PICO8"};
// Shared by the sprite and the bitmap tests; unlike the fill list it has no screens 333, 400 or
// 600 pixels wide.
const char *const kSpriteSpecs[] = {"X-100x40_1", "X-61x23_1", "X-100x40_4", "X-61x23_4", "kavoz-PICO8", "kavoz-4"};

// Two RAM blocks built from the same id. The fast one is drawn with the engine's row routines and
// the plain one pixel by pixel. A round passes only when the two whole gfx blocks match byte for
// byte.
struct Pair {
    RamBlock fast, plain;
    explicit Pair(const char *id) : fast(id), plain(id) {}
    // The size of the fast block is used for copying and comparing both blocks. This holds because
    // both are made from the same id.
    size_t bytes() const { return fast.ram->length; }
    // Both blocks the same random bytes (a window of a pool filled once),
    // then the draw state made sane.
    void randomise(std::mt19937 &rng)
    {
        // A 1 MiB pool is filled once from seed 7, and each round copies a window of it at a
        // random offset. The offset is taken modulo pool.size() minus the length, so a block must
        // be smaller than the pool.
        static const std::vector<uint8_t> pool = [] {
            std::mt19937 fill(7);
            std::vector<uint8_t> v(1u << 20);
            for (uint8_t &b : v) b = static_cast<uint8_t>(fill());
            return v;
        }();
        // The visible screen size is height times pitch, which can be smaller than the whole gfx
        // block.
        const size_t screen = size_t{fast.ram->def->height} * fast.ram->def->pitch;
        memcpy(fast.ram->gfx, pool.data() + rng() % (pool.size() - bytes()), bytes());
        // The reset runs after the gfx bytes are randomised and before the screen is refilled. The
        // screen stays random whatever the reset writes, and the state it sets up travels to the
        // plain block with the copy below.
        kavoz_disp_reset(fast.ram);
        memcpy(fast.ram->screen, pool.data() + rng() % (pool.size() - screen), screen);
        // The copy comes last, so the plain block also gets the reset state and the refilled
        // screen.
        memcpy(plain.ram->gfx, fast.ram->gfx, bytes());
    }
    // Copies the fast block's draw and hardware state onto the plain block, so the random clip,
    // camera, palette and masks apply to both. Each test calls it after its last change to that
    // state and before either drawing.
    void same_state()
    {
        *plain.ram->drawstate = *fast.ram->drawstate;
        *plain.ram->hwstate = *fast.ram->hwstate;
    }
    // Comparing all of gfx, not just the figure, also catches writes into state or outside the
    // rectangle.
    bool equal() const { return memcmp(fast.ram->gfx, plain.ram->gfx, bytes()) == 0; }
};

// Both ends are inclusive: between(rng, -3, 3) gives one of 7 values. hi must not be below lo.
int between(std::mt19937 &rng, int lo, int hi)
{
    return lo + static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 1));
}

// Two random corners, each in 0..width and 0..height, are ordered with min and abs. The clip can
// therefore be empty in either direction. One time in three it covers the whole screen instead.
void random_clip(std::mt19937 &rng, kavoz_ram *r)
{
    const int w = r->def->width, h = r->def->height;
    int x0 = between(rng, 0, w), x1 = between(rng, 0, w), y0 = between(rng, 0, h), y1 = between(rng, 0, h);
    if (rng() % 3 == 0) x0 = y0 = 0, x1 = w, y1 = h;
    kavoz_disp_clip(r, std::min(x0, x1), std::min(y0, y1), std::abs(x1 - x0), std::abs(y1 - y0), false);
}

// A mask that leaves the fast paths on most of the time.
uint8_t random_mask(std::mt19937 &rng) { return rng() % 3 ? 0xFF : static_cast<uint8_t>(rng()); }

TEST(PackedRows, FillsMatchPixelByPixel)
{
    std::mt19937 rng(37);
    for (const char *id : kFillSpecs) {
        Pair p(id);
        ASSERT_NE(p.fast.ram, nullptr) << id;
        const int w = p.fast.def()->width, h = p.fast.def()->height;
        // 600 rounds per spec, each starting from fresh random RAM and state.
        for (int round = 0; round < 600; ++round) {
            p.randomise(rng);
            kavoz_ram *r = p.fast.ram;
            random_clip(rng, r);
            r->drawstate->camera_x = static_cast<int16_t>(between(rng, -3, 3));
            r->drawstate->camera_y = static_cast<int16_t>(between(rng, -3, 3));
            // Two rounds in three use no fill pattern, so the plain solid-colour rows are
            // exercised most.
            r->drawstate->fill_pattern = rng() % 3 ? 0 : static_cast<uint16_t>(rng());
            r->drawstate->fill_transparent = static_cast<uint8_t>(rng() & 1);
            r->hwstate->color_mask = random_mask(rng);
            // One round in four changes a palette entry through kavoz_disp_pal_ccp with random
            // arguments.
            if (rng() % 4 == 0) kavoz_disp_pal_ccp(r, static_cast<int32_t>(rng() % 16), static_cast<int32_t>(rng()), 0);
            // Corners reach 4 pixels past either edge, so clipping trims both ends of a row.
            int x0 = between(rng, -4, w + 4), x1 = between(rng, -4, w + 4);
            if (rng() % 2 == 0) { // rows nearly whole: a few bytes between the runs of two rows
                // px is the number of pixels per byte: 8 at 1 bpp, 2 at 4 bpp, 1 at 8 bpp. For a
                // 100-wide 1-bpp screen, x0 falls in -2..48 and x1 in 51..101, so each row starts
                // and ends within six bytes of the screen edges.
                const int px = 8 / p.fast.def()->bpp;
                x0 = between(rng, -2, 6 * px);
                x1 = w - 1 - between(rng, -2, 6 * px);
                // The swap makes the routines also handle corners given right to left.
                if (rng() & 1) std::swap(x0, x1);
            }
            const int y0 = between(rng, -4, h + 4), y1 = between(rng, -4, h + 4);
            const uint32_t pen = rng();
            const bool raw = rng() % 4 == 0; // rectcls instead of rectfill
            // Copied last, so every random setting above reaches the plain block.
            p.same_state();

            if (raw)
                kavoz_disp_rectcls(r, x0, y0, x1, y1, pen);
            else
                kavoz_disp_rectfill_c(r, x0, y0, x1, y1, pen);

            // The same rectangle pixel by pixel.
            kavoz_ram *q = p.plain.ram;
            const kavoz_disp_cliprect c = kavoz_disp_get_clip(q);
            const int cx = q->drawstate->camera_x, cy = q->drawstate->camera_y;
            // Expected span: corners ordered, the camera subtracted, then clamped to the clip,
            // whose far edges the loops treat as exclusive. Example: rectfill from x0=5 to x1=2
            // with camera 1 and clip 0..100 gives xa=1 and xb=5, so pixels 1 to 4.
            const int xa = std::max(std::min(x0, x1) - cx, c.x0), ya = std::max(std::min(y0, y1) - cy, c.y0);
            // rectfill includes its far corner (+1). rectcls is checked here as stopping before
            // it.
            const int xb = std::min(std::max(x0, x1) - cx + (raw ? 0 : 1), c.x1);
            const int yb = std::min(std::max(y0, y1) - cy + (raw ? 0 : 1), c.y1);
            // setPixelFromPen takes the colour from the draw state, so only the rectfill path
            // stores the pen. The rectcls path passes it straight to setPixel.
            if (!raw) q->drawstate->pen = pen;
            for (int y = ya; y < yb; ++y)
                for (int x = xa; x < xb; ++x) {
                    if (raw)
                        q->def->ops.setPixel(q, x, y, pen, kavoz_disp_target(q));
                    else
                        q->def->ops.setPixelFromPen(q, x, y);
                }
            // The message names the spec, round, corners and routine, enough to replay a failing
            // case.
            ASSERT_TRUE(p.equal()) << id << " round " << round << " (" << x0 << "," << y0 << ")-(" << x1 << "," << y1
                                   << ")" << (raw ? " rectcls" : " rectfill");
        }
    }
}

// The colour a sprite, map or bitmap pixel v leaves at (x, y), or false
// when v is transparent.
bool sprite_colour(kavoz_ram *r, int x, int y, uint32_t v, bool masked, uint32_t *out)
{
    // The palette index keeps 1 bit at 1 bpp and 4 bits otherwise. An entry above 15 marks v as
    // transparent.
    const uint8_t bpp = r->def->bpp;
    const uint8_t e = r->drawstate->draw_pal[v & (bpp == 1 ? 1 : 15)];
    if (e > 15) return false;
    // At 1 bpp the result is 0 or 1. A sprite, or a bitmap under mask 0xFF, writes whether its
    // entry is nonzero. A masked bitmap instead looks up the entry of v ANDed with bit 0 of the
    // mask's high nibble when bit 0 of the low nibble is set, and of the old pixel when it is
    // clear.
    if (bpp == 1) {
        const uint32_t old = r->def->ops.getPixel(r, x, y, kavoz_disp_target(r));
        const uint32_t m = r->hwstate->color_mask, w = m & 15, rm = m >> 4;
        // sprites ignore the masks; bitmaps pick the entry of the masked bit
        *out = masked && m != 0xFF ? r->drawstate->draw_pal[(w & 1) ? (v & rm & 1) : old] != 0 : e != 0;
        return true;
    }
    // At deeper depths the mask applies whatever masked says. With mask 0xF3, bits 0-1 come from
    // the entry and bits 2-3 from the pixel already there.
    const uint32_t m = r->hwstate->color_mask;
    if (m == 0xFF) {
        *out = e;
    } else {
        const uint32_t old = r->def->ops.getPixel(r, x, y, kavoz_disp_target(r));
        *out = (e & (m >> 4) & (m & 15)) | (old & ~m & 15);
    }
    return true;
}

// Each of the four palettes is equally likely. Case 0 keeps whatever the reset left.
void random_palette(std::mt19937 &rng, kavoz_ram *r)
{
    switch (rng() % 4) {
    case 0: break; // colour 0 transparent, the rest themselves
    case 1: kavoz_disp_pal(r, 0); break;
    case 2: // several transparent colours
        for (int c = 0; c < 16; ++c) kavoz_disp_palt(r, c, static_cast<int32_t>(rng() % 3 == 0));
        break;
    default: // colours changed too
        // Entries range over 0..23, so about one colour in three (entries 16..23) becomes
        // transparent.
        for (int c = 0; c < 16; ++c) r->drawstate->draw_pal[c] = static_cast<uint8_t>(rng() % 24);
        break;
    }
}

TEST(PackedRows, SpritesMatchPixelByPixel)
{
    std::mt19937 rng(3737);
    for (const char *id : kSpriteSpecs) {
        Pair p(id);
        ASSERT_NE(p.fast.ram, nullptr) << id;
        const int w = p.fast.def()->width, h = p.fast.def()->height;
        for (int round = 0; round < 400; ++round) {
            p.randomise(rng);
            kavoz_ram *r = p.fast.ram;
            random_clip(rng, r);
            random_palette(rng, r);
            r->drawstate->camera_x = static_cast<int16_t>(between(rng, -5, 5));
            r->drawstate->camera_y = static_cast<int16_t>(between(rng, -5, 5));
            r->hwstate->color_mask = random_mask(rng);
            // Sprites are mostly up to 12 pixels wide. One time in four they can be up to 8 pixels
            // wider than the screen.
            const int sw = between(rng, 1, rng() % 4 ? 12 : w + 8), sh = between(rng, 1, 12);
            // The source can start 6 pixels before the sheet and run past its far edge. The
            // reference skips those pixels at the bounds check below.
            int sx = between(rng, -6, w + 2), sy = between(rng, -6, static_cast<int>(p.fast.def()->sheet_height));
            // dx can be as low as -sw, so a sprite may lie wholly off the left edge.
            const int dx = between(rng, -sw, w + 2), dy = between(rng, -sh, h + 2);
            if (rng() % 4 == 0) {
                r->hwstate->sprite_source = 0x60; // from the screen onto itself
                if (rng() & 1) {                  // onto its own rows, a few pixels aside
                    // Puts the source rows at the destination's screen rows after the camera,
                    // mostly exactly and sometimes up to 3 rows off. Source and destination then
                    // overlap.
                    sy = dy - r->drawstate->camera_y + (rng() % 3 ? 0 : between(rng, -3, 3));
                    sx = dx - r->drawstate->camera_x + between(rng, -3, 3);
                }
            }
            const bool fx = rng() & 1, fy = rng() & 1;
            p.same_state();

            r->def->ops.copySpriteToScreen(r, kavoz_disp_sprite_source(r), dx, dy, sx, sy, sw, sh, fx, fy);

            // Pixel by pixel from the source as it was before the copy.
            kavoz_ram *q = p.plain.ram;
            // The source is snapshotted before the reference draws, so overlapping copies read the
            // old pixels as the fast routine must. The screen has h rows and the sheet has
            // sheet_height rows.
            const uint8_t *live = kavoz_disp_sprite_source(q);
            const int src_rows = live == q->screen ? h : static_cast<int>(q->def->sheet_height);
            const std::vector<uint8_t> before(live, live + static_cast<size_t>(src_rows) * q->def->pitch);
            const uint8_t *src = before.data();
            const kavoz_disp_cliprect c = kavoz_disp_get_clip(q);
            // The destination in screen space, with the camera subtracted.
            const int X = dx - q->drawstate->camera_x, Y = dy - q->drawstate->camera_y;
            for (int y = std::max(Y, c.y0); y < std::min(Y + sh, c.y1); ++y)
                for (int x = std::max(X, c.x0); x < std::min(X + sw, c.x1); ++x) {
                    // A flipped column mirrors within the sprite. With sw=5 and fx set,
                    // destination offset 0 reads scol = sx+4.
                    const int scol = sx + (fx ? sw - 1 - (x - X) : x - X);
                    const int srow = sy + (fy ? sh - 1 - (y - Y) : y - Y);
                    // Source pixels outside w columns or the snapshot's rows leave the destination
                    // unchanged.
                    if (scol < 0 || scol >= w || srow < 0 || srow >= src_rows) continue;
                    uint32_t colour;
                    // getPixel reads from the snapshot buffer, not the live source. masked is
                    // false, so a 1-bpp sprite ignores the colour mask.
                    if (sprite_colour(q, x, y, q->def->ops.getPixel(q, scol, srow, src), false, &colour))
                        q->def->ops.setPixel(q, x, y, colour, kavoz_disp_target(q));
                }
            ASSERT_TRUE(p.equal()) << id << " round " << round << " sprite (" << sx << "," << sy << ") " << sw << "x"
                                   << sh << " at (" << dx << "," << dy << ") flip " << fx << fy;
        }
    }
}

TEST(PackedRows, BitmapsMatchPixelByPixel)
{
    std::mt19937 rng(370);
    for (const char *id : kSpriteSpecs) {
        Pair p(id);
        const uint8_t bpp = p.fast.def()->bpp;
        const int w = p.fast.def()->width, h = p.fast.def()->height;
        for (int round = 0; round < 200; ++round) {
            p.randomise(rng);
            kavoz_ram *r = p.fast.ram;
            random_clip(rng, r);
            random_palette(rng, r);
            r->hwstate->color_mask = random_mask(rng);
            const int bw = between(rng, 1, 40), bh = between(rng, 1, 9);
            // The pitch is the bytes that bw pixels need, rounded up, plus 0 to 2 bytes of
            // padding. For bw=13 at 4 bpp that is 7, so the pitch is 7 to 9.
            const uint16_t pitch = static_cast<uint16_t>((bw * bpp + 7) / 8 + rng() % 3);
            std::vector<uint8_t> pixels(static_cast<size_t>(pitch) * bh);
            for (uint8_t &b : pixels) b = static_cast<uint8_t>(rng());
            // Value-initialised, so any field not set below is zero.
            kavoz_bitmap bm{};
            bm.data = pixels.data();
            bm.size = static_cast<uint32_t>(pixels.size());
            bm.pitch = pitch;
            bm.width = static_cast<uint16_t>(bw);
            bm.height = static_cast<uint16_t>(bh);
            bm.bpp = bpp;
            // Positions allow the bitmap to hang off any edge.
            const int x = between(rng, -bw, w + 2), y = between(rng, -bh, h + 2);
            p.same_state();

            r->def->ops.blit(r, x, y, 0, &bm);

            kavoz_ram *q = p.plain.ram;
            const kavoz_disp_cliprect c = kavoz_disp_get_clip(q);
            // The camera is subtracted as in the sprite test. This test leaves it at whatever the
            // reset set.
            const int X = x - q->drawstate->camera_x, Y = y - q->drawstate->camera_y;
            for (int v = 0; v < bh; ++v)
                for (int u = 0; u < bw; ++u) {
                    // Each pixel is checked against the clip on its own.
                    if (X + u < c.x0 || X + u >= c.x1 || Y + v < c.y0 || Y + v >= c.y1) continue;
                    // Pixels are packed from the low bits up. At 4 bpp, u=3 is in byte 1 at shift
                    // 4 with mask 15. At 1 bpp, u=10 is in byte 1 at shift 2.
                    const uint8_t byte = pixels[static_cast<size_t>(v) * pitch + (u * bpp) / 8];
                    const uint32_t value = (byte >> ((u * bpp) % 8)) & ((1u << bpp) - 1);
                    uint32_t colour;
                    // masked is true, so at 1 bpp the colour mask chooses the palette entry.
                    if (sprite_colour(q, X + u, Y + v, value, true, &colour))
                        q->def->ops.setPixel(q, X + u, Y + v, colour, kavoz_disp_target(q));
                }
            ASSERT_TRUE(p.equal()) << id << " round " << round << " bitmap " << bw << "x" << bh << " at (" << x << ","
                                   << y << ")";
        }
    }
}

} // namespace

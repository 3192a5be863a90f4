// Pixel engines: per-format golden checks, differential checks between named
// and run-time engines, hostile draw states, and the pen primitives.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/bitmap.h"
#include "display/draw.h"
#include "display/pixels_direct.h"
#include "display/ram.h"

namespace {

// Test fixture that owns one display RAM built from a geometry description, either looked up by id
// or passed in, and reset after allocation so every test starts from the reset draw state. The
// accessors go through the engine's own getPixel, so reads decode the packed pixel format instead
// of raw bytes.
struct Vram {
    // Looks the geometry up by id and hands it to the descriptor constructor.
    explicit Vram(const char *id) : Vram(kavoz_ramdef_find_geom(id, nullptr)) {}
    explicit Vram(const kavoz_ramdef *d)
    {
        ram = kavoz_ram_dyn_alloc(d);
        // Reset runs only when allocation succeeded; tests depend on its defaults, such as the
        // pen, the clip and colour 0 being transparent.
        if (ram) kavoz_disp_reset(ram);
    }
    ~Vram() { kavoz_ram_dyn_free(ram); }
    // Copying is deleted because the destructor frees the RAM, so a copy would free it a second
    // time.
    Vram(const Vram &) = delete;
    Vram &operator=(const Vram &) = delete;

    const kavoz_pixel_ops &ops() const { return ram->def->ops; }
    kavoz_drawstate *ds() const { return ram->drawstate; }
    kavoz_hwstate *hw() const { return ram->hwstate; }
    uint32_t px(int x, int y) const { return ram->def->ops.getPixel(ram, x, y, ram->screen); }
    uint32_t sheet(int x, int y) const { return ram->def->ops.getPixel(ram, x, y, ram->gfx); }
    // Raw byte pointer to screen row y; y is widened before the multiply by pitch so the offset is
    // computed in size_t.
    uint8_t *row(int y) const { return ram->screen + static_cast<size_t>(y) * ram->def->pitch; }
    size_t screen_bytes() const { return static_cast<size_t>(ram->def->height) * ram->def->pitch; }
    // Checks the eight bytes just past gfx + length, where a write beyond the end of the region
    // would land; the hostile tests expect them to stay zero.
    bool spare_clean() const
    {
        const uint8_t *end = ram->gfx + ram->length;
        for (int i = 0; i < 8; ++i)
            if (end[i] != 0) return false;
        return true;
    }
    kavoz_ram *ram = nullptr;
};

// ---------------------------------------------------------------- 4 bpp

TEST(Pixels4, RectclsKeepsNeighbourNibbles)
{
    Vram v("X-16x8_4");
    memset(v.row(0), 0x99, v.ram->def->pitch);
    // The x end is exclusive, so pixels 3..6 are filled and the y range 0..1 covers only row 0.
    // Even x sits in the low nibble and odd x in the high nibble, so byte 1 becomes 0x59: pixel 3
    // is 5 and pixel 2 keeps its 9.
    v.ops().rectcls(v.ram, 3, 0, 7, 1, 5);
    EXPECT_EQ(v.row(0)[0], 0x99);
    EXPECT_EQ(v.row(0)[1], 0x59);
    EXPECT_EQ(v.row(0)[2], 0x55);
    EXPECT_EQ(v.row(0)[3], 0x95);
    EXPECT_EQ(v.row(0)[4], 0x99);
    EXPECT_EQ(v.row(1)[1], 0x00);
    v.ops().rectcls(v.ram, 5, 0, 5, 1, 1);         // empty
    // After the empty call does nothing, this oversized rectangle fills every screen byte with
    // 0x33.
    v.ops().rectcls(v.ram, -10, -10, 100, 100, 3); // clamped to the screen
    for (size_t i = 0; i < v.screen_bytes(); ++i) ASSERT_EQ(v.ram->screen[i], 0x33);
    EXPECT_TRUE(v.spare_clean());
}

TEST(Pixels4, ClsAndRawPixels)
{
    Vram v("kavoz-PICO8");
    // Only the low nibble of 0x1C is used, so each byte becomes 0xCC.
    v.ops().cls(v.ram, 0x1C);
    EXPECT_EQ(v.row(127)[63], 0xCC);
    // Pixel 3 is the high nibble of byte 1, so the byte reads 0x7C: the new 7 above the 0xC that
    // cls left in pixel 2.
    v.ops().setPixel(v.ram, 3, 2, 0x17, v.ram->screen);
    EXPECT_EQ(v.row(2)[1], 0x7C);
    EXPECT_EQ(v.px(3, 2), 7u);
    EXPECT_EQ(v.px(2, 2), 12u);
}

TEST(Pixels4, PenThroughMasks)
{
    Vram v("kavoz-4");
    v.ops().setPixel(v.ram, 4, 4, 0xA, v.ram->screen); // old 1010
    v.ds()->pen = 7;                                   // 0111
    // Here the low nibble of color_mask is the write mask and the high nibble the read mask. Mask
    // 0x0F writes all four bits of pen & 0, giving 0. Mask 0xF1 writes only bit 0, taken from 7 &
    // 0xF = 1, over the old 1010, giving 1011 = 0xB.
    v.hw()->color_mask = 0x0F;
    v.ops().setPixelFromPen(v.ram, 4, 4);
    EXPECT_EQ(v.px(4, 4), 0u);
    v.ops().setPixel(v.ram, 4, 4, 0xA, v.ram->screen);
    v.hw()->color_mask = 0xF1;
    v.ops().setPixelFromPen(v.ram, 4, 4);
    EXPECT_EQ(v.px(4, 4), 0xBu); // bit 0 from the colour, the rest kept
    // Spans take the same per-pixel path under a mask.
    v.ops().h_line(v.ram, 10, 20, 5);
    // The span runs over zeroed pixels with mask 0xF1, so only bit 0 is set and the result is 1.
    EXPECT_EQ(v.px(15, 5), 1u);
}

TEST(Pixels4, DrawPaletteAndTransparency)
{
    Vram v("X-32x32_4");
    // draw_pal entries hold the colour in the low nibble and a transparency flag in bit 0x10. A
    // pen draws colour 12, but a sprite pixel of 5 is skipped.
    v.ds()->draw_pal[5] = 0x1C;
    v.ds()->pen = 5;
    v.ops().setPixelFromPen(v.ram, 0, 0);
    EXPECT_EQ(v.px(0, 0), 12u); // pens ignore the transparency bit
    v.ops().setPixel(v.ram, 0, 0, 5, v.ram->gfx);
    v.ops().setPixel(v.ram, 1, 0, 6, v.ram->gfx);
    v.ops().copySpriteToScreen(v.ram, v.ram->gfx, 10, 10, 0, 0, 2, 1, 0, 0);
    EXPECT_EQ(v.px(10, 10), 0u); // 0x1C: transparent
    EXPECT_EQ(v.px(11, 10), 6u);
}

TEST(Pixels4, FillPatternTransparentOrSecondColour)
{
    Vram v("X-8x8_4");
    // For 4 bpp the pen's low nibble is the main colour and the next nibble the pattern colour.
    // Pattern bit 0x8000 marks only the pixels where x and y are both multiples of 4.
    v.ds()->pen = 0x3A;            // colour 10, pattern colour 3
    v.ds()->fill_pattern = 0x8000; // only (0,0) of each 4x4 cell
    v.ops().h_line(v.ram, 0, 7, 0);
    EXPECT_EQ(v.px(0, 0), 3u);
    EXPECT_EQ(v.px(4, 0), 3u);
    EXPECT_EQ(v.px(1, 0), 10u);
    // With fill_transparent set, pattern pixels are left alone rather than drawn in the second
    // colour.
    v.ds()->fill_transparent = 1;
    v.ds()->pen = 0x0B;
    v.ops().h_line(v.ram, 0, 7, 0);
    EXPECT_EQ(v.px(0, 0), 3u); // untouched
    EXPECT_EQ(v.px(1, 0), 11u);
}

TEST(Pixels4, FlippedSpriteUnderLeftClip)
{
    Vram v("kavoz-4");
    for (int x = 0; x < 8; ++x) v.ops().setPixel(v.ram, x, 0, x + 1, v.ram->gfx);
    // The flipped copy maps screen x to source column 7 - x, and the clip drops x 0..3. Columns
    // 3..0 land at x 4..7, and column c holds c + 1, so x holds 8 - x.
    v.ds()->clip_x0 = 4;
    v.ops().copySpriteToScreen(v.ram, v.ram->gfx, 0, 0, 0, 0, 8, 1, 1, 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(v.px(x, 0), 0u);
    for (int x = 4; x < 8; ++x) EXPECT_EQ(v.px(x, 0), static_cast<uint32_t>(8 - x)) << x; // columns 3..0
}

TEST(Pixels4, StretchNegativeWidthMirrorsToTheLeft)
{
    Vram v("X-64x16_4");
    for (int x = 0; x < 8; ++x) v.ops().setPixel(v.ram, x, 0, x + 1, v.ram->gfx);
    // Arguments run: source x, y, w, h, then destination x, y, w, h, then the flip flags. A
    // destination width of -16 covers x 24..39 and reverses the order. Each source column fills
    // two pixels, so x 24 and 25 show column 7, which holds 8.
    v.ops().copyStretchSpriteToScreen(v.ram, v.ram->gfx, 0, 0, 8, 1, 40, 0, -16, 1, 0, 0, 0);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(v.px(24 + j, 0), static_cast<uint32_t>(8 - j / 2)) << j;
    EXPECT_EQ(v.px(40, 0), 0u);
    EXPECT_EQ(v.px(23, 0), 0u);
}

TEST(Pixels4, StretchPastTheSheetBottomDrawsWhatExists)
{
    Vram v("X-16x16_4");
    const int rows = v.ram->def->sheet_height; // 56
    v.ops().rectcls(v.ram, 0, 0, 16, 16, 0);
    for (int y = rows - 2; y < rows; ++y) v.ops().setPixel(v.ram, 0, y, 9, v.ram->gfx);
    v.ops().cls(v.ram, 0);
    // The four source rows start two rows above the sheet end, so only two exist. Each is doubled
    // into dest rows 0..3, and rows 4..7, mapped past the sheet, are not written.
    v.ops().copyStretchSpriteToScreen(v.ram, v.ram->gfx, 0, rows - 2, 1, 4, 0, 0, 2, 8, 0, 0, 0);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(v.px(0, y), 9u) << y;
    for (int y = 4; y < 8; ++y) EXPECT_EQ(v.px(0, y), 0u) << y;
}

TEST(Pixels4, StretchWithHugeSourceNumbersComputesWide)
{
    Vram v("X-32x32_4");
    v.ops().setPixel(v.ram, 0, 0, 7, v.ram->gfx);
    // The source step 100000 x 65536 / 2 does not fit 32 bits: column 0, then
    // column 50000 (outside the sheet, not drawn).
    v.ops().copyStretchSpriteToScreen(v.ram, v.ram->gfx, 0, 0, 100000, 1, 0, 0, 2, 1, 0, 0, 0);
    EXPECT_EQ(v.px(0, 0), 7u);
    EXPECT_EQ(v.px(1, 0), 0u);
    // A source origin whose fixed-point value overflows 32 bits is simply off the sheet.
    v.ops().copyStretchSpriteToScreen(v.ram, v.ram->gfx, 70000, 0, 8, 1, 4, 4, 16, 1, 0, 0, 0);
    // All extreme argument sets are expected to draw nothing and to leave the guard bytes after
    // the sheet untouched.
    v.ops().copyStretchSpriteToScreen(v.ram, v.ram->gfx, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX,
                                      INT32_MAX, INT32_MIN, INT32_MIN, 0, 0, 0);
    v.ops().copyStretchSpriteToScreen(v.ram, v.ram->gfx, INT32_MAX, 0, INT32_MIN, 1, 0, 0, 3, 1, 1, 0, 0);
    // Row 4 is where the call with the 70000 origin would have drawn.
    for (int x = 1; x < 32; ++x) EXPECT_EQ(v.px(x, 4), 0u);
    EXPECT_TRUE(v.spare_clean());
}

TEST(Pixels4, BlitOf4BppBitmap)
{
    Vram v("X-16x16_4");
    uint8_t pix[2] = {0x21, 0x03}; // pixels 1, 2, 3, 0
    kavoz_bitmap bm{};
    bm.data = pix;
    bm.width = 4;
    bm.height = 1;
    bm.pitch = 2;
    bm.bpp = 4;
    v.ds()->draw_pal[2] = 9;
    // The blit arguments are x, y, a flag and the bitmap. Even with flag 0, pixel 0 stays undrawn
    // because reset sets the transparency bit in draw_pal[0], and pixel 2 is remapped to 9.
    v.ops().blit(v.ram, 3, 1, 0, &bm);
    EXPECT_EQ(v.px(3, 1), 1u);
    EXPECT_EQ(v.px(4, 1), 9u);
    EXPECT_EQ(v.px(5, 1), 3u);
    EXPECT_EQ(v.px(6, 1), 0u); // colour 0 transparent after reset
    bm.bpp = 8;
    // The 4-bpp screen engine leaves a bitmap of 8 bpp unblitted, so (0,0) stays 0.
    v.ops().blit(v.ram, 0, 0, 0, &bm); // other depths are ignored
    EXPECT_EQ(v.px(0, 0), 0u);
}

// ---------------------------------------------------------------- 8 bpp

TEST(Pixels8, PenMaskAndTransparency)
{
    Vram v("X-16x16_8");
    // In 8 bpp the pen's low byte is the colour (0xF0) and the next byte the pattern colour
    // (0x12). With the pattern, (0,4) is a cell corner and takes 0x12, while (1,4) keeps 0xF0.
    v.ds()->pen = 0x12F0;
    v.ops().h_line(v.ram, 0, 5, 0);
    EXPECT_EQ(v.row(0)[0], 0xF0);
    v.ds()->fill_pattern = 0x8000; // (0, 0) of every 4x4 cell
    v.ops().setPixelFromPen(v.ram, 0, 4);
    EXPECT_EQ(v.row(4)[0], 0x12);
    v.ops().setPixelFromPen(v.ram, 1, 4);
    EXPECT_EQ(v.row(4)[1], 0xF0);
    v.ds()->fill_pattern = 0;
    v.row(2)[0] = 0xAA;
    v.hw()->color_mask = 0x0F;
    v.hw()->read_mask8 = 0x3C;
    v.ops().setPixelFromPen(v.ram, 0, 2);
    // color_mask is the write mask and read_mask8 is ANDed into the colour. 0xF0 & 0x0F & 0x3C is
    // 0, and the old bits outside the write mask give 0xAA & 0xF0 = 0xA0.
    EXPECT_EQ(v.row(2)[0], (0xF0 & 0x0F & 0x3C) | (0xAA & 0xF0));
}

TEST(Pixels8, PaltZeroAndBlitFlags)
{
    Vram v("X-16x16_8");
    uint8_t pix[3] = {0, 5, 7};
    kavoz_bitmap bm{};
    bm.data = pix;
    bm.width = 3;
    bm.height = 1;
    bm.pitch = 3;
    bm.bpp = 8;
    memset(v.row(0), 0xEE, 16);
    // For 8-bpp bitmaps the flag decides transparency: with 1, index 0 is skipped; with 0, it is
    // copied.
    v.ops().blit(v.ram, 0, 0, 1, &bm); // transparency on: index 0 skipped
    EXPECT_EQ(v.row(0)[0], 0xEE);
    EXPECT_EQ(v.row(0)[1], 5);
    v.ops().blit(v.ram, 0, 0, 0, &bm); // plain copy
    EXPECT_EQ(v.row(0)[0], 0);
    // Sprites: palt(0, 0) makes index 0 opaque.
    v.ops().setPixel(v.ram, 0, 0, 0, v.ram->gfx);
    memset(v.row(1), 0xEE, 16);
    v.ops().copySpriteToScreen(v.ram, v.ram->gfx, 0, 1, 0, 0, 1, 1, 0, 0);
    EXPECT_EQ(v.row(1)[0], 0xEE);
    // palt returns the earlier transparency state of the colour; it is 1 because reset made index
    // 0 transparent.
    EXPECT_EQ(kavoz_disp_palt(v.ram, 0, 0), 1);
    v.ops().copySpriteToScreen(v.ram, v.ram->gfx, 0, 1, 0, 0, 1, 1, 0, 0);
    EXPECT_EQ(v.row(1)[0], 0);
}

// ---------------------------------------------------------------- 1 bpp

TEST(Pixels1, RectclsInsideOneByte)
{
    Vram v("X-32x8_1");
    v.row(0)[0] = 0x81;
    v.ops().rectcls(v.ram, 2, 0, 5, 1, 1);
    // At 1 bpp pixel x is bit x % 8, counted from the least significant bit, and the end is
    // exclusive. Pixels 2..4 set bits 0x1C next to the existing 0x81.
    EXPECT_EQ(v.row(0)[0], 0x81 | 0x1C);
    v.ops().rectcls(v.ram, 0, 0, 32, 1, 1);
    v.ops().rectcls(v.ram, 3, 0, 29, 1, 0);
    // Clearing pixels 3..28 of a full row leaves 0x07 (pixels 0..2) in byte 0 and 0xE0 (pixels
    // 29..31) in byte 3.
    EXPECT_EQ(v.row(0)[0], 0x07);
    EXPECT_EQ(v.row(0)[1], 0x00);
    EXPECT_EQ(v.row(0)[3], 0xE0);
    // Colour 5 lights every pixel.
    v.ops().cls(v.ram, 5);
    EXPECT_EQ(v.row(7)[3], 0xFF);
}

TEST(Pixels1, SpansAndPen)
{
    Vram v("X-32x8_1");
    v.ds()->pen = 1;
    // h_line takes x0, x1, y with both ends inclusive. Pixels 5..20 give 0xE0, 0xFF and 0x1F
    // (pixels 16..20).
    v.ops().h_line(v.ram, 5, 20, 0); // long span, byte fills
    EXPECT_EQ(v.row(0)[0], 0xE0);
    EXPECT_EQ(v.row(0)[1], 0xFF);
    EXPECT_EQ(v.row(0)[2], 0x1F);
    v.ops().h_line(v.ram, 1, 2, 1); // short span, single pixels
    EXPECT_EQ(v.row(1)[0], 0x06);
    // Pens pass through draw_pal even at 1 bpp, so remapping 1 to 0 makes the next spans erase.
    v.ds()->draw_pal[1] = 0; // remap white to black
    v.ops().h_line(v.ram, 0, 31, 0);
    EXPECT_EQ(v.row(0)[1], 0x00);
    // v_line takes y0, y1, x.
    v.ops().v_line(v.ram, 0, 7, 31);
    EXPECT_EQ(v.px(31, 7), 0u);
}

TEST(Pixels1, SpriteCopyUsesDrawPalette)
{
    Vram v("X-16x16_1");
    v.ops().setPixel(v.ram, 0, 0, 1, v.ram->gfx);
    v.ops().copySpriteToScreen(v.ram, v.ram->gfx, 4, 4, 0, 0, 2, 1, 0, 0);
    EXPECT_EQ(v.px(4, 4), 1u);
    EXPECT_EQ(v.px(5, 4), 0u); // 0 transparent
    // Making colour 1 transparent stops the sprite pixel of 1 from drawing.
    kavoz_disp_palt(v.ram, 1, 1);
    v.ops().copySpriteToScreen(v.ram, v.ram->gfx, 8, 4, 0, 0, 1, 1, 0, 0);
    EXPECT_EQ(v.px(8, 4), 0u);
}

// ---------------------------------------------------------------- 16 bpp

TEST(Pixels16, GlobalAlphaRules)
{
    Vram v("X-16x16_16");
    auto at = [&](int x) { return reinterpret_cast<uint16_t *>(v.row(0))[x]; };
    reinterpret_cast<uint16_t *>(v.row(0))[0] = 0x1234;
    // At 16 bpp color_mask acts as a global alpha. Black is skipped at 128. Alpha 0 writes the pen
    // as is, alpha 2 leaves the pixel and alpha 251 replaces it.
    v.hw()->color_mask = 128;
    v.ds()->pen = 0;
    v.ops().setPixelFromPen(v.ram, 0, 0);
    EXPECT_EQ(at(0), 0x1234); // black is a colour key below 255
    v.hw()->color_mask = 0;
    v.ds()->pen = 0xF800;
    v.ops().setPixelFromPen(v.ram, 0, 0);
    EXPECT_EQ(at(0), 0xF800);
    v.hw()->color_mask = 2;
    v.ds()->pen = 0x07E0;
    v.ops().setPixelFromPen(v.ram, 0, 0);
    EXPECT_EQ(at(0), 0xF800);
    v.hw()->color_mask = 251;
    v.ops().setPixelFromPen(v.ram, 0, 0);
    EXPECT_EQ(at(0), 0x07E0);
    // White at 128 over black.
    v.hw()->color_mask = 128;
    v.ds()->pen = 0xFFFF;
    v.ops().setPixelFromPen(v.ram, 1, 0);
    // Worked value for white at 128 over black: red is 31*128>>8 = 15, green 63*128>>8 = 31 and
    // blue 15.
    EXPECT_EQ(at(1), (15 << 11) | (31 << 5) | 15);
    EXPECT_EQ(kavoz_spec_disp_alpha565(0xFFFF, 0, 128), (15 << 11) | (31 << 5) | 15);
}

TEST(Pixels16, SpansSpritesAndBlits)
{
    Vram v("kavoz-16");
    auto at = [&](int x, int y) { return v.px(x, y); };
    // At 16 bpp the low half of the pen is the colour and the high half the pattern colour. The
    // pattern hits x = 20 at rows 0 and 4.
    v.ds()->pen = 0xABCD1234;
    v.ops().h_line(v.ram, 0, 9, 0);
    EXPECT_EQ(at(9, 0), 0x1234u);
    v.ds()->fill_pattern = 0x8000;
    v.ops().v_line(v.ram, 0, 4, 20);
    EXPECT_EQ(at(20, 0), 0xABCDu);
    EXPECT_EQ(at(20, 1), 0x1234u);
    EXPECT_EQ(at(20, 4), 0xABCDu);
    // Plain sprite copies ignore the global alpha; 0 is transparent.
    v.ops().setPixel(v.ram, 0, 0, 0x4321, v.ram->gfx);
    v.hw()->color_mask = 3;
    v.ops().copySpriteToScreen(v.ram, v.ram->gfx, 0, 5, 0, 0, 2, 1, 0, 0);
    EXPECT_EQ(at(0, 5), 0x4321u);
    EXPECT_EQ(at(1, 5), 0u);
    v.hw()->color_mask = 0xFF;
    // A 4-bpp bitmap shows the RAM palette entry of draw_pal[n].
    uint8_t pix[1] = {0x38};
    kavoz_bitmap bm{};
    bm.data = pix;
    bm.width = 2;
    bm.height = 1;
    bm.pitch = 1;
    bm.bpp = 4;
    v.ds()->draw_pal[8] = 12;
    v.ops().blit(v.ram, 0, 10, 0, &bm);
    EXPECT_EQ(at(0, 10), static_cast<uint32_t>(kavoz_spec_default_pal_565[12]));
    EXPECT_EQ(at(1, 10), static_cast<uint32_t>(kavoz_spec_default_pal_565[3]));
    // 32-bpp straight bitmap without blending: composed over black.
    uint32_t argb[3] = {0xFFFF0000, 0x80FFFFFF, 0x01FFFFFF};
    kavoz_bitmap b32{};
    b32.data = reinterpret_cast<uint8_t *>(argb);
    b32.width = 3;
    b32.height = 1;
    b32.pitch = 12;
    b32.bpp = 32;
    v.ops().blit(v.ram, 0, 11, 0, &b32);
    EXPECT_EQ(at(0, 11), 0xF800u);
    EXPECT_EQ(at(1, 11), static_cast<uint32_t>((15 << 11) | (31 << 5) | 15));
    EXPECT_EQ(at(2, 11), 0u);
}

// Accelerated figures match the generic walks pixel for pixel.
TEST(Pixels16, AcceleratedFiguresMatchGeneric)
{
    const kavoz_ramdef *named = kavoz_ramdef_find_geom("kavoz-16B", nullptr);
    // A copy of the named descriptor with three accelerated op slots cleared. The test expects the
    // drawing calls to take generic walks for it and produce the same bytes as the named engine.
    kavoz_ramdef plain = *named;
    plain.ops.circfill = nullptr;
    plain.ops.circ = nullptr;
    plain.ops.line = nullptr;
    Vram a(named), b(&plain);
    for (Vram *v : {&a, &b}) {
        // The radii include 1 and 0, and the lines run in both directions, so small cases and
        // reversed walks are compared too.
        kavoz_disp_circfill_xyrc(v->ram, 100, 100, 37, 0x1234);
        kavoz_disp_circfill_xyrc(v->ram, 300, 80, 1, 0x2345);
        kavoz_disp_circ_xyrc(v->ram, 200, 200, 55, 0xF00F);
        kavoz_disp_circ_xyrc(v->ram, 50, 300, 0, 0xF00F);
        kavoz_disp_line_xyxyc(v->ram, 3, 400, 450, 17, 0x0F0F);
        kavoz_disp_line_xyxyc(v->ram, 440, 440, 10, 300, 0x7777);
    }
    EXPECT_EQ(memcmp(a.ram->screen, b.ram->screen, a.screen_bytes()), 0);
}

// ---------------------------------------------------------------- 32 bpp

TEST(Pixels32, BlendRules)
{
    // A fully transparent destination takes the source unchanged, alpha included.
    EXPECT_EQ(kavoz_spec_disp_blend32(0x80123456, 0x00000000), 0x80123456u); // over transparent
    // Source alpha 250 over opaque black is kept exactly as is, while alpha 2 leaves the
    // destination.
    EXPECT_EQ(kavoz_spec_disp_blend32(0xFA123456, 0xFF000000), 0xFA123456u);
    EXPECT_EQ(kavoz_spec_disp_blend32(0x02FFFFFF, 0xFF000000), 0xFF000000u);
    // Ad >= 245: (Cc*A + Cd*(255-A)) >> 8, alpha kept.
    EXPECT_EQ(kavoz_spec_disp_blend32(0x80FF0000, 0xFF0000FF),
              0xFF000000u | (((255u * 128) >> 8) << 16) | ((255u * 127) >> 8));
}

TEST(Pixels32, PenAlpha250SpansAndSinglePixels)
{
    Vram v("X-16x16_32");
    auto at = [&](int x, int y) { return v.px(x, y); };
    v.ops().rectcls(v.ram, 0, 0, 16, 16, 0xFF000000);
    v.ds()->pen = 0xFA808080;
    v.ops().setPixelFromPen(v.ram, 0, 0);
    EXPECT_EQ(at(0, 0), 0xFA808080u);
    // A three-pixel span writes the alpha-250 pen unchanged, like a single pixel, while the
    // two-pixel span below goes through the premultiplied write instead.
    v.ops().h_line(v.ram, 0, 2, 1);
    EXPECT_EQ(at(2, 1), 0xFA808080u);
    v.ops().h_line(v.ram, 0, 1, 2); // two pixels: premultiplied rule
    uint32_t p = kavoz_spec_disp_premul32(0xFA808080);
    EXPECT_EQ(at(0, 2), kavoz_spec_disp_premul_write32(p, 250, 0xFF000000));
    EXPECT_NE(at(0, 2), 0xFA808080u);
}

TEST(Pixels32, LowAlphaPenWithPattern)
{
    Vram v("X-16x16_32");
    v.ds()->pen = 0x01FFFFFF;
    v.ds()->alt_color = 0xFF00FF00;
    // kavoz_disp_fillp takes the pattern in the upper 16 bits, so 0xFFFF makes every pixel a
    // pattern pixel, drawn in alt_color.
    kavoz_disp_fillp(v.ram, static_cast<int32_t>(0xFFFF0000u)); // every pixel a pattern pixel
    kavoz_disp_rectfill_c(v.ram, 0, 0, 7, 7, 0x01FFFFFF);
    kavoz_disp_circfill_xyrc(v.ram, 8, 8, 4, 0x01FFFFFF);
    // Rectangle and circle fills with this alpha-1 pen leave the screen at 0.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(v.px(x, y), 0u);
    // pset and line, unlike the fills, draw the opaque alt_color here.
    kavoz_disp_pset(v.ram, 3, 3, 0x01FFFFFF);
    EXPECT_EQ(v.px(3, 3), 0xFF00FF00u);
    kavoz_disp_line_xyxyc(v.ram, 0, 10, 3, 13, 0x01FFFFFF);
    EXPECT_EQ(v.px(1, 11), 0xFF00FF00u);
}

TEST(Pixels32, MaskTouchesOnlyLowBits)
{
    Vram v("kavoz-32C");
    v.ops().rectcls(v.ram, 0, 0, 4, 1, 0xFFEEDDCC);
    // Write mask 0xF, read mask 0: the low four bits are cleared.
    v.hw()->color_mask = 0x0F;
    v.ds()->pen = 0xFFFFFFFF;
    v.ops().setPixelFromPen(v.ram, 0, 0);
    EXPECT_EQ(v.px(0, 0), 0xFFEEDDC0u);
    v.ops().h_line(v.ram, 1, 3, 0);
    EXPECT_EQ(v.px(3, 0), 0xFFEEDDC0u);
    // Write mask 0: nothing changes.
    v.hw()->color_mask = 0xF0;
    v.ops().rectcls(v.ram, 0, 1, 4, 2, 0xFFEEDDCC);
    v.ops().setPixelFromPen(v.ram, 0, 1);
    EXPECT_EQ(v.px(0, 1), 0xFFEEDDCCu);
    // Write mask 0x3, read mask 0x5: bits 0-1 from colour & 5, bits 2-3 kept.
    v.hw()->color_mask = 0x53;
    v.ds()->pen = 0xFFFFFFF3;
    v.ops().setPixelFromPen(v.ram, 1, 1);
    // Worked value: colour bits 11 & 0101 give 01 in bits 0-1, and bits 2-3 of 0xC stay 11, so 0xC
    // becomes 0xD.
    EXPECT_EQ(v.px(1, 1), 0xFFEEDDCDu);
}

TEST(Pixels32, BlitDepths)
{
    Vram v("X-8x8_32");
    uint16_t w16[1] = {0xF800};
    kavoz_bitmap b{};
    b.data = reinterpret_cast<uint8_t *>(w16);
    b.width = 1;
    b.height = 1;
    b.pitch = 2;
    b.bpp = 16;
    v.ops().blit(v.ram, 0, 0, 0, &b);
    // A 16-bpp red pixel is widened to opaque 0xFFFF0000.
    EXPECT_EQ(v.px(0, 0), 0xFFFF0000u);
    uint32_t c[2] = {0x80FF0000, 0x00000000};
    b.data = reinterpret_cast<uint8_t *>(c);
    b.width = 2;
    b.pitch = 8;
    b.bpp = 32;
    // Flag 0 copies the 32-bit words verbatim, alpha 0x80 included.
    v.ops().blit(v.ram, 0, 1, 0, &b); // rows copied
    EXPECT_EQ(v.px(0, 1), 0x80FF0000u);
    v.ops().rectcls(v.ram, 0, 2, 8, 3, 0xFF0000FF);
    v.ops().blit(v.ram, 0, 2, 1, &b); // straight alpha blended
    EXPECT_EQ(v.px(0, 2), kavoz_spec_disp_blend32(0x80FF0000, 0xFF0000FF));
    // The blended pixel with alpha 0 leaves the blue destination as it was.
    EXPECT_EQ(v.px(1, 2), 0xFF0000FFu);
}

// ---------------------------------------------------------------- differential

// A named spec and a run-time spec of the same geometry draw the same pixels.
void draw_sequence(kavoz_ram *r, uint32_t c1, uint32_t c2)
{
    kavoz_disp_cls(r, c1);
    // Forty scattered points, each a different colour, so a misplaced write changes the bytes
    // compared afterwards.
    for (int i = 0; i < 40; ++i) kavoz_disp_pset(r, i * 7 % 101, i * 13 % 97, c2 + i);
    kavoz_disp_rectfill_c(r, 5, 7, 60, 41, c2);
    kavoz_disp_rect_c(r, 70, 3, 20, 90, c1 + 3);
    kavoz_disp_circfill_xyrc(r, 64, 64, 30, c2 ^ 5);
    kavoz_disp_circ_xyrc(r, 100, 40, 25, c1 ^ 9);
    kavoz_disp_line_xyxyc(r, -20, 5, 140, 99, c2 + 1);
    // A pattern with its transparency bit clear, switched back off after one fill.
    kavoz_disp_fillp(r, static_cast<int32_t>(0x5A5A0000u));
    kavoz_disp_rectfill_c(r, 10, 80, 90, 120, c2 + 2);
    kavoz_disp_fillp(r, 0);
    // Sprite source: the screen itself.
    r->hwstate->sprite_source = 0x60;
    // The screen is also the sprite source here, so these copies read pixels the earlier calls
    // drew; one is flipped in x, and the stretch has a negative width.
    r->def->ops.copySpriteToScreen(r, kavoz_disp_sprite_source(r), 90, 90, 0, 0, 30, 20, 1, 0);
    r->def->ops.copyStretchSpriteToScreen(r, kavoz_disp_sprite_source(r), 10, 10, 20, 20, 100, 5, -25, 37, 0, 1, 0);
    // Clipping and camera offsets apply to both engines in the same order before the last fill and
    // stretch.
    kavoz_disp_clip(r, 20, 20, 50, 50, false);
    r->drawstate->camera_x = -7;
    r->drawstate->camera_y = 3;
    kavoz_disp_circfill_xyrc(r, 40, 40, 40, c1 + 4);
    r->def->ops.copyStretchSpriteToScreen(r, kavoz_disp_sprite_source(r), 0, 0, 13, 9, 15, 15, 40, 30, 1, 0, 0);
}

TEST(PixelsDifferential, NamedAndRunTimeEnginesAgree)
{
    struct Pair {
        const char *named;
        int w, h, bpp;
        uint32_t c1, c2;
    } pairs[] = {
        {"kavoz-PICO8", 128, 128, 4, 1, 0x27},
        {"kavoz-4", 240, 240, 4, 2, 0x5B},
        {"kavoz-4B", 454, 454, 4, 3, 0x1C},
        {"kavoz-4C", 480, 480, 4, 4, 0x38},
        {"kavoz-16", 240, 240, 16, 0x1234, 0xABCD8421},
        {"kavoz-16C", 480, 480, 16, 0x07E0, 0x5555F81F},
        {"kavoz-32B", 454, 454, 32, 0xFF102030, 0x80FF8040},
        {"kavoz-32W", 800, 480, 32, 0xFFFFFFFF, 0xC0102030},
    };
    for (const Pair &p : pairs) {
        SCOPED_TRACE(p.named);
        // Picks the run-time builder by depth; every pair has 4, 16 or 32 bpp.
        kavoz_ramdef *(*build)(int32_t, int32_t) = p.bpp == 4    ? kavoz_spec_auto_spec_4
                                                   : p.bpp == 16 ? kavoz_spec_auto_spec_16
                                                                 : kavoz_spec_auto_spec_32;
        kavoz_ramdef *rt = build(p.w, p.h);
        {
            Vram a(p.named), b(rt);
            // The two engines must share a pitch, or the byte comparison would mean nothing.
            ASSERT_EQ(a.ram->def->pitch, b.ram->def->pitch);
            draw_sequence(a.ram, p.c1, p.c2);
            draw_sequence(b.ram, p.c1, p.c2);
            EXPECT_EQ(memcmp(a.ram->screen, b.ram->screen, a.screen_bytes()), 0);
        }
        free(rt);
    }
}

// ---------------------------------------------------------------- hostile state

TEST(PixelsHostile, PokedClipAndCameraNeverWriteOutsideTheScreen)
{
    for (const char *id :
         {"X-30x20_1", "X-30x20_4", "X-30x20_8", "X-30x20_16", "X-30x20_32", "kavoz-PICO8", "kavoz-4", "kavoz-16"}) {
        SCOPED_TRACE(id);
        Vram v(id);
        kavoz_ram *r = v.ram;
        // Offset of the draw state inside the RAM image, used as the base for the raw pokes below.
        const uint32_t hw_off = kavoz_ram_offset(r, r->drawstate);
        const struct {
            uint16_t x0, y0, x1, y1;
        } clips[] = {{0, 0, 0xFFFF, 0xFFFF}, {0xFFF0, 0xFFF0, 0xFFFF, 0xFFFF}, {500, 2, 3, 0xFFFF}, {5, 5, 2, 2}};
        const int16_t cams[] = {0, -32768, 32767};
        // The first pen has bit 0x8000 set and runs with no pattern; the second runs with pattern
        // 0x1234.
        uint32_t pen_words[] = {0xFFFFFFFF, 0x80FF00FF};
        uint8_t bits[64];
        memset(bits, 0xB7, sizeof bits);
        kavoz_bitmap bm{};
        bm.data = bits;
        bm.width = 4;
        bm.height = 4;
        // A pitch of 16 gives four rows in the 64 bytes, enough for a 4x4 bitmap at 32 bpp.
        bm.pitch = 16;
        for (const auto &c : clips)
            for (int16_t cam : cams)
                for (uint32_t pen : pen_words)
                    for (uint8_t target : {0, 1}) {
                        // Writes the clip corner words directly through the VM, bypassing
                        // kavoz_disp_clip, so no checks run on the values.
                        kavoz_vm_poke2(r, hw_off + 0x200, c.x0);
                        kavoz_vm_poke2(r, hw_off + 0x202, c.y0);
                        kavoz_vm_poke2(r, hw_off + 0x204, c.x1);
                        kavoz_vm_poke2(r, hw_off + 0x206, c.y1);
                        r->drawstate->camera_x = cam;
                        // For cam = -32768 the negation does not fit int16 and the cast wraps it
                        // back to -32768.
                        r->drawstate->camera_y = static_cast<int16_t>(-cam);
                        r->hwstate->draw_target = target;
                        r->drawstate->fill_pattern = pen & 0x8000 ? 0 : 0x1234;
                        // Coordinates at the int32 limits, near the screen edges (29 and 31 around
                        // width 30) and far outside.
                        const int32_t big[] = {INT32_MIN, -40000, -1, 0, 7, 29, 31, 40000, INT32_MAX};
                        for (int32_t a : big)
                            for (int32_t b : big) {
                                kavoz_disp_pset(r, a, b, pen);
                                kavoz_disp_line_xyxyc(r, a, b, b, a, pen);
                                kavoz_disp_line_xyxyc(r, a, 3, a, b, pen);
                                kavoz_disp_rect_c(r, a, b, ~a, 5, pen);
                                kavoz_disp_rectfill_c(r, a, b, 12, 9, pen);
                                kavoz_disp_rectcls(r, a, b, 12, 9, pen);
                                kavoz_disp_circ_xyrc(r, a, b, 6, pen);
                                kavoz_disp_circfill_xyrc(r, a, b, 9, pen);
                                (void)kavoz_disp_pget(r, a, b);
                                r->def->ops.h_line(r, a, b, 4);
                                r->def->ops.v_line(r, a, b, 4);
                                r->def->ops.copySpriteToScreen(r, r->gfx, a, b, 3, 3, 16, 16, 1, 0);
                                r->def->ops.copySpriteToScreen(r, r->screen, 2, 2, a, b, 50, 50, 0, 1);
                                r->def->ops.copyStretchSpriteToScreen(r, r->gfx, a, b, 9, 9, 0, 0, 40, -40, 0, 1, 0);
                                r->def->ops.copyStretchSpriteToScreen(r, r->gfx, 0, 0, 8, 8, a, b, b, a, 1, 0, 0);
                                // Every bitmap depth is tried against every screen format,
                                // including depths the engine does not draw.
                                for (uint8_t bpp : {1, 4, 8, 16, 32}) {
                                    bm.bpp = bpp;
                                    r->def->ops.blit(r, a, b, 1, &bm);
                                }
                            }
                        // A radius whose box overflows 32 bits, wholly outside.
                        kavoz_disp_circ_xyrc(r, INT32_MIN, INT32_MIN, INT32_MAX - 65536, pen);
                        kavoz_disp_circfill_xyrc(r, INT32_MIN, INT32_MIN, INT32_MAX - 65536, pen);
                    }
        EXPECT_TRUE(v.spare_clean());
        // Nothing outside 0..width of a row: the pitch padding stays clean at 1 bpp (30 of 32 bits).
        if (r->def->bpp == 1)
            for (int y = 0; y < 20; ++y) EXPECT_EQ(v.row(y)[3] & 0xC0, 0) << y;
    }
}

TEST(PixelsHostile, FontNamesWithoutNul)
{
    Vram v("kavoz-4");
    // Both name fields are filled to 32 bytes with no terminator.
    memset(v.ds()->font_name, 'A', 32);
    memset(v.ds()->host_font_name, 'B', 32);
    char out[33];
    kavoz_disp_font_name(v.ram, out);
    // The output holds the 32 characters and stays terminated, which is why out has 33 bytes.
    EXPECT_EQ(strlen(out), 32u);
    EXPECT_EQ(out[31], 'A');
    kavoz_disp_host_font_name(v.ram, out);
    EXPECT_EQ(std::string(out), std::string(32, 'B'));
    strcpy(v.ds()->font_name, "dig");
    kavoz_disp_font_name(v.ram, out);
    EXPECT_STREQ(out, "dig");
}

// ---------------------------------------------------------------- primitives

TEST(Shapes, LinePointsAndEndPoint)
{
    Vram v("X-16x16_8");
    // The line from (0,0) to (5,2) sets exactly six pixels, one per x step.
    kavoz_disp_line_xyxyc(v.ram, 0, 0, 5, 2, 9);
    std::vector<std::pair<int, int>> want = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}};
    int count = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (v.px(x, y) == 9) ++count;
    EXPECT_EQ(count, 6);
    for (auto p : want) EXPECT_EQ(v.px(p.first, p.second), 9u);
    // The drawn line stores its end point, and its restart flag is 0.
    EXPECT_EQ(v.ds()->line_end_x, 5);
    EXPECT_EQ(v.ds()->line_restart, 0);
    // The call with no coordinates sets the restart flag to 1 and resets the stored end x to 0.
    kavoz_disp_line(v.ram);
    EXPECT_EQ(v.ds()->line_restart, 1);
    EXPECT_EQ(v.ds()->line_end_x, 0);
}

// The windowed walk of lines partly outside the clip sets the same pixels as
// the full walk.
TEST(Shapes, ClippedLinesMatchTheFullWalk)
{
    Vram a("X-64x48_8"), b("X-64x48_8");
    uint32_t seed = 12345;
    // Linear congruential generator giving coordinates in -170..229, so many lines cross or miss
    // the 64x48 screen.
    auto next = [&]() {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>((seed >> 8) % 400) - 170;
    };
    // The clip takes x, y, width and height, so pixels x 5..54 and y 7..36 are visible; the
    // reference test below uses the same bounds.
    kavoz_disp_clip(a.ram, 5, 7, 50, 30, false);
    for (int i = 0; i < 2000; ++i) {
        int32_t x0 = next(), y0 = next(), x1 = next(), y1 = next();
        kavoz_disp_line_xyxyc(a.ram, x0, y0, x1, y1, static_cast<uint32_t>(i));
        // Reference: every point of the full walk, tested against the clip.
        int64_t X0 = x0, Y0 = y0;
        // The reference is a plain Bresenham walk over every point, in 64-bit so long deltas
        // cannot overflow.
        int64_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0), sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
        int64_t err = dx - dy;
        for (;;) {
            // At 8 bpp the pitch of this 64-wide screen is taken as 64 bytes, one byte per pixel.
            if (X0 >= 5 && X0 < 55 && Y0 >= 7 && Y0 < 37) b.ram->screen[Y0 * 64 + X0] = static_cast<uint8_t>(i);
            if (X0 == x1 && Y0 == y1) break;
            int64_t e2 = 2 * err;
            if (e2 >= -dy) {
                err -= dy;
                X0 += sx;
            }
            if (e2 <= dx) {
                err += dx;
                Y0 += sy;
            }
        }
    }
    EXPECT_EQ(memcmp(a.ram->screen, b.ram->screen, a.screen_bytes()), 0);
    // The longest possible line finishes at once and draws its visible part.
    kavoz_disp_clip(a.ram, 0, 0, 64, 48, false);
    // The longest possible line, from corner to corner of the int32 range, must still end and draw
    // where it crosses the screen.
    kavoz_disp_line_xyxyc(a.ram, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 200);
    EXPECT_EQ(a.px(10, 10), 200u);
}

TEST(Shapes, SmallCircles)
{
    Vram v("X-16x16_8");
    // Radius 0 is a single pixel.
    kavoz_disp_circ_xyrc(v.ram, 3, 3, 0, 4);
    EXPECT_EQ(v.px(3, 3), 4u);
    EXPECT_EQ(v.px(4, 3), 0u);
    // A filled circle of radius 1 is the centre and its four neighbours, five pixels; diagonals
    // such as (11,11) stay clear.
    kavoz_disp_circfill_xyrc(v.ram, 10, 10, 1, 5);
    int count = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (v.px(x, y) == 5) ++count;
    EXPECT_EQ(count, 5);
    EXPECT_EQ(v.px(10, 9), 5u);
    EXPECT_EQ(v.px(9, 10), 5u);
    EXPECT_EQ(v.px(11, 11), 0u);
}

TEST(Shapes, ClipCameraAndPget)
{
    Vram v("X-32x32_4");
    kavoz_disp_pset(v.ram, 1, 1, 7);
    kavoz_disp_clip(v.ram, 10, 10, 5, 5, false);
    // pget ignores the clip but returns 0 off the screen.
    EXPECT_EQ(kavoz_disp_pget(v.ram, 1, 1), 7u); // outside the clip, inside the screen
    EXPECT_EQ(kavoz_disp_pget(v.ram, -1, 1), 0u);
    kavoz_disp_pset(v.ram, 2, 2, 7);
    EXPECT_EQ(kavoz_disp_pget(v.ram, 2, 2), 0u);
    // With camera_x = -10, screen x is x - camera_x, so pset at 1 lands at 11, and pget applies
    // the same shift.
    v.ds()->camera_x = -10;
    kavoz_disp_pset(v.ram, 1, 12, 8);
    EXPECT_EQ(v.px(11, 12), 8u);
    EXPECT_EQ(kavoz_disp_pget(v.ram, 1, 12), 8u);
    v.ds()->camera_x = 0;
    // Negative width: empty rectangle, nothing draws.
    uint64_t prev = kavoz_disp_clip(v.ram, 10, 10, -5, 20, false);
    EXPECT_EQ(prev, 10ull | (10ull << 16) | (15ull << 32) | (15ull << 48));
    kavoz_disp_rectfill_c(v.ram, 0, 0, 31, 31, 3);
    kavoz_disp_circfill_xyrc(v.ram, 12, 12, 5, 3);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_NE(v.px(x, y), 3u);
    // Intersect.
    kavoz_disp_clip(v.ram, 0, 0, 32, 32, false);
    kavoz_disp_clip(v.ram, 4, 4, 10, 10, false);
    // With the last argument true the clip is intersected. (4,4)-(14,14) meets (8,0)-(108,6) in
    // (8,4)-(14,6).
    kavoz_disp_clip(v.ram, 8, 0, 100, 6, true);
    EXPECT_EQ(v.ds()->clip_x0, 8);
    EXPECT_EQ(v.ds()->clip_y0, 4);
    EXPECT_EQ(v.ds()->clip_x1, 14);
    EXPECT_EQ(v.ds()->clip_y1, 6);
}

TEST(Shapes, PalettesAndFillPattern)
{
    Vram v("X-16x16_4");
    EXPECT_EQ(v.ds()->draw_pal[0], 0x10); // reset: colour 0 transparent
    // pal(ram, 0) resets draw_pal[0] to plain 0, so colour 0 is no longer transparent.
    kavoz_disp_pal(v.ram, 0);
    EXPECT_EQ(v.ds()->draw_pal[0], 0x00);
    kavoz_disp_palt(v.ram, 3, 1);
    // The third argument chooses the table and the call returns the old entry. The transparency
    // bit set by palt survives, giving 0x17.
    EXPECT_EQ(kavoz_disp_pal_ccp(v.ram, 3, 7, 0), 3);
    EXPECT_EQ(v.ds()->draw_pal[3], 0x17);
    EXPECT_EQ(kavoz_disp_pal_ccp(v.ram, 2, 0x85, 1), 2);
    EXPECT_EQ(v.ds()->screen_pal[2], 0x85);
    // Table selector 5 is not used, and the call returns 0.
    EXPECT_EQ(kavoz_disp_pal_ccp(v.ram, 2, 1, 5), 0);

    // Bit 0x8000 of the argument sets fill_transparent and the upper half the pattern. The return
    // value is the previous setting, rebuilt in the same layout, as the next call shows.
    EXPECT_EQ(kavoz_disp_fillp(v.ram, static_cast<int32_t>(0xA5A58000u)), 0);
    EXPECT_EQ(v.ds()->fill_pattern, 0xA5A5);
    EXPECT_EQ(v.ds()->fill_transparent, 1);
    EXPECT_EQ(static_cast<uint32_t>(kavoz_disp_fillp(v.ram, 0)), 0xA5A58000u);

    Vram e("X-16x16_8");
    // At 8 bpp the reset tables differ: draw_pal[0] is 1, screen_pal is identity, and pal_ccp
    // returns 0 here.
    EXPECT_EQ(e.ds()->draw_pal[0], 1);
    EXPECT_EQ(e.ds()->screen_pal[200], 200);
    EXPECT_EQ(kavoz_disp_pal_ccp(e.ram, 3, 7, 0), 0);
}

TEST(Shapes, DrawTargetAndReset)
{
    Vram v("X-16x16_4");
    EXPECT_EQ(v.ds()->pen, 6u);
    EXPECT_EQ(v.ds()->clip_x1, 16);
    // Reset points the draw target at 0x60, the screen; 0 below redirects drawing to the sprite
    // sheet.
    EXPECT_EQ(v.hw()->draw_target, 0x60);
    EXPECT_EQ(v.hw()->map_location, 0x20);
    EXPECT_EQ(v.hw()->map_width, 128);
    EXPECT_EQ(v.hw()->color_mask, 0xFF);
    memset(v.ram->gfx, 0x77, static_cast<size_t>(v.ram->def->sheet_height) * v.ram->def->pitch);
    v.hw()->draw_target = 0;
    kavoz_disp_cls(v.ram, 0);
    EXPECT_EQ(v.sheet(15, 15), 0u);
    // cls on the sheet clears only the first height rows, 16 here, so row 16 keeps its 7.
    EXPECT_EQ(v.sheet(0, 16), 7u); // below the first height rows
    kavoz_disp_pset(v.ram, 2, 2, 9);
    EXPECT_EQ(v.sheet(2, 2), 9u);
    EXPECT_EQ(v.px(2, 2), 0u);

    Vram w("X-16x16_16");
    // Reset pens depend on depth.
    EXPECT_EQ(w.ds()->pen, 0xC618u);
    Vram z("X-16x16_32");
    EXPECT_EQ(z.ds()->pen, 0xFFC2C3C7u);
}

} // namespace

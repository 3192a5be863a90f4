// Sprites, sprite pixels, bitmap blits between depths, the pixel-block view
// and the plain buffer copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/bitmap.h"
#include "display/blit.h"
#include "display/sprite.h"
#include "ram_fixture.h"

namespace {

// Sprite 1 of the sheet: colour (i + 3j) mod 16 at (i, j); (0, 0) is colour 0.
uint32_t pattern(int i, int j) { return static_cast<uint32_t>((i + 3 * j) % 16); }

struct SpriteFixture : RamBlock {
    explicit SpriteFixture(const char *id, uint32_t scale = 1) : RamBlock(id)
    {
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) set_sheet(8 + i, j, pattern(i, j) * scale);
    }
};

TEST(Sprite, FourBppGoldenWithFlipsTransparencyAndPalette)
{
    SpriteFixture f("kavoz-PICO8");
    kavoz_disp_cls(f.ram, 5);
    kavoz_disp_pal_ccp(f.ram, 3, 9, 0);
    kavoz_disp_spr(f.ram, 1, 10, 20, true, false, 1.0f, 1.0f);
    // Row 0 mirrored: 7 6 5 4 (3 -> 9) 2 1 (0 transparent -> background 5).
    const uint32_t golden_row0[] = {7, 6, 5, 4, 9, 2, 1, 5};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f.scr(10 + i, 20), golden_row0[i]) << i;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            uint32_t c = pattern(7 - i, j);
            uint32_t want = c == 0 ? 5 : c == 3 ? 9 : c;
            ASSERT_EQ(f.scr(10 + i, 20 + j), want) << i << "," << j;
        }
    int changed_outside = 0;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x)
            if ((x < 10 || x >= 18 || y < 20 || y >= 28) && f.scr(x, y) != 5) ++changed_outside;
    EXPECT_EQ(changed_outside, 0);

    // Flip y, clipped to columns 12..13 and rows 22..23, camera moved.
    kavoz_disp_cls(f.ram, 0);
    f.clip(12, 22, 14, 24);
    f.ram->drawstate->camera_x = -2;
    kavoz_disp_spr(f.ram, 1, 8, 20, false, true, 1.0f, 1.0f);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            bool in = x >= 12 && x < 14 && y >= 22 && y < 24;
            uint32_t want = 0;
            if (in) {
                uint32_t c = pattern(x - 10, 7 - (y - 20));
                want = c == 3 ? 9 : c;
            }
            ASSERT_EQ(f.scr(x, y), want) << x << "," << y;
        }
}

TEST(Sprite, SixteenBppFlipClipAndColourKey)
{
    SpriteFixture f("kavoz-16", 0x0841);
    kavoz_disp_cls(f.ram, 0xFFFF);
    f.clip(0, 0, 14, 240);
    kavoz_disp_spr(f.ram, 1, 10, 4, true, true, 1.0f, 1.0f);
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) {
            uint32_t c = pattern(7 - i, 7 - j) * 0x0841;
            uint32_t want = (10 + i >= 14 || c == 0) ? 0xFFFF : c;
            ASSERT_EQ(f.scr(10 + i, 4 + j), want) << i << "," << j;
        }
    // Half a tile wide; sprite n = tiles across is the first cell of row 2.
    kavoz_disp_cls(f.ram, 0);
    for (int i = 0; i < 8; ++i) f.set_sheet(i, 8, 0x1111);
    kavoz_disp_spr(f.ram, f.def()->tiles_across, 0, 0, false, false, 0.5f, 1.0f);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(f.scr(i, 0), i < 4 ? 0x1111u : 0u) << i;
}

TEST(Sprite, StretchedAndSourceSelection)
{
    SpriteFixture f("kavoz-PICO8");
    kavoz_disp_sspr(f.ram, 8, 0, 8, 8, 0, 0, 16, 16, false, false);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            uint32_t c = pattern(x / 2, y / 2);
            ASSERT_EQ(f.scr(x, y), c) << x << "," << y; // colour 0 transparent over 0
        }
    // Sprite source 0x60: sget and spr read the screen. Before the switch,
    // (3, 4) is read from the sheet, in the blank sprite 0, not the 11 on screen.
    f.set_scr(3, 4, 11);
    EXPECT_EQ(kavoz_disp_sget(f.ram, 3, 4), 0u);
    f.ram->hwstate->sprite_source = 0x60;
    EXPECT_EQ(kavoz_disp_sget(f.ram, 3, 4), 11u);
    kavoz_disp_sset(f.ram, 5, 5, 7);
    EXPECT_EQ(f.scr(5, 5), 7u);
    f.ram->hwstate->sprite_source = 0;
    EXPECT_EQ(kavoz_disp_sget(f.ram, 9, 1), pattern(1, 1));
    // Coordinates are unsigned 16-bit: negatives are outside, 65536 + x wraps.
    EXPECT_EQ(kavoz_disp_sget(f.ram, -1, 0), 0u);
    EXPECT_EQ(kavoz_disp_sget(f.ram, 65536 + 9, 1), pattern(1, 1));
    EXPECT_EQ(kavoz_disp_sget(f.ram, 0, 256), 0u); // sheet has 256 rows
    EXPECT_EQ(kavoz_disp_sget(f.ram, 128, 0), 0u);
    kavoz_disp_sset(f.ram, 0, 255, 4);
    EXPECT_EQ(kavoz_disp_sget(f.ram, 0, 255), 4u);
    kavoz_disp_sset(f.ram, 0, 256, 4); // nothing
}

// One pixel of every source depth blitted onto each direct-colour screen.
TEST(Blit, BetweenDepths)
{
    uint16_t pal565[256] = {};
    uint32_t pal8888[256] = {};
    pal565[9] = 0xABCD;
    pal8888[9] = 0xFF123456;
    struct Row {
        const char *spec;
        int bpp;
        uint32_t value;
        uint8_t flags;
        uint32_t want;
    };
    const Row rows[] = {
        {"kavoz-16C", 4, 8, 0, 0xF800}, // RAM palette entry 8
        {"kavoz-16C", 8, 9, 0, 0xABCD}, // through pal565
        {"kavoz-16C", 16, 0x1234, 0, 0x1234},
        {"kavoz-16C", 32, 0xFFFF0000, KAVOZ_BITMAP_OPAQUE, 0xF800},
        {"kavoz-32C", 4, 8, 0, 0xFFFF0000},
        {"kavoz-32C", 8, 9, 0, 0xFF123456},
        {"kavoz-32C", 16, 0xF800, 0, 0xFFFF0000},
        {"kavoz-32C", 32, 0x80102030, 0, 0x80102030}, // opaque bit clear: blended onto 0 alpha
        {"kavoz-4C", 4, 8, 0, 8},
        {"kavoz-4C", 16, 0x1234, 0, 0}, // not accepted at 4 bpp
    };
    for (const Row &r : rows) {
        RamBlock b(r.spec);
        kavoz_bitmap bm;
        ASSERT_NE(kavoz_bitmap_create(&bm, 3, 2, 0, r.bpp, 0), nullptr);
        bm.flags = r.flags;
        bm.pal565 = pal565;
        bm.pal8888 = pal8888;
        kavoz_bitmap_pset(&bm, 1, 1, r.value);
        b.ram->drawstate->camera_x = 5;
        kavoz_disp_blit(b.ram, 10, 20, 0, &bm);
        EXPECT_EQ(b.scr(6, 21), r.want) << r.spec << " bpp " << r.bpp;
        kavoz_bitmap_free(&bm, true);
    }
}

TEST(Blit, ScriptViewRules)
{
    RamBlock b("kavoz-PICO8");
    // An 8-pixel 4-bpp row anchored by its right edge at x = 10.
    const uint8_t row[4] = {0x21, 0x43, 0x65, 0x87};
    kavoz_blit_source s{row, 4, 8, 1, 4, 4};
    EXPECT_EQ(kavoz_disp_blit_region(b.ram, 10, 10, 2, &s, true, 0, 0, 0, 8, 1), KAVOZ_BLIT_DRAWN);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b.scr(2 + i, 10), static_cast<uint32_t>(i + 1)) << i;
    EXPECT_EQ(b.scr(10, 10), 0u);
    // Centre and bottom anchors.
    kavoz_disp_cls(b.ram, 0);
    EXPECT_EQ(kavoz_disp_blit_region(b.ram, 20, 20, 2 * 2 + 8 * 1, &s, true, 0, 0, 0, 8, 1), KAVOZ_BLIT_DRAWN);
    EXPECT_EQ(b.scr(16, 19), 1u);

    // sx = 1 at 4 bpp starts at source pixel 2.
    kavoz_bitmap v;
    ASSERT_EQ(kavoz_disp_blit_view(&s, true, 0, 1, 0, 4, 1, &v), KAVOZ_BLIT_DRAWN);
    EXPECT_EQ(v.data, row + 1);
    EXPECT_EQ(kavoz_bitmap_pget(&v, 0, 0), 3u);

    // Refusals.
    kavoz_blit_source short3{row, 3, 8, 1, 4, 4};
    EXPECT_EQ(kavoz_disp_blit_view(&short3, true, 0, 0, 0, 8, 1, &v), KAVOZ_BLIT_LOGGED);
    kavoz_blit_source bpp2{row, 4, 8, 1, 2, 4};
    EXPECT_EQ(kavoz_disp_blit_view(&bpp2, true, 0, 0, 0, 8, 1, &v), KAVOZ_BLIT_LOGGED);
    kavoz_blit_source negstride{row, 4, 8, 1, 4, -1};
    EXPECT_EQ(kavoz_disp_blit_view(&negstride, true, 0, 0, 0, 8, 1, &v), KAVOZ_BLIT_LOGGED);
    EXPECT_EQ(kavoz_disp_blit_view(&s, true, 0, 1, 0, 8, 1, &v), KAVOZ_BLIT_SILENT); // sx + dw > w
    EXPECT_EQ(kavoz_disp_blit_view(&s, true, 0, -1, 0, 4, 1, &v), KAVOZ_BLIT_SILENT);
    EXPECT_EQ(kavoz_disp_blit_view(&s, true, 0, 0, 0, -4, 1, &v), KAVOZ_BLIT_SILENT); // negative dw
    kavoz_blit_source empty{row, 0, 8, 1, 4, 4};
    EXPECT_EQ(kavoz_disp_blit_view(&empty, true, 0, 0, 0, 8, 1, &v), KAVOZ_BLIT_SILENT);
    std::vector<uint8_t> big(70000 * 2);
    kavoz_blit_source wide{big.data(), big.size(), 70000, 2, 8, 70000};
    EXPECT_EQ(kavoz_disp_blit_view(&wide, true, 0, 0, 0, 10, 2, &v), KAVOZ_BLIT_LOGGED); // pitch past 16 bits
}

// A start rounded up to the next byte cannot make the last row read past
// the bytes given: the view is narrowed instead.
TEST(Blit, ViewStaysInsideItsBytes)
{
    std::vector<uint8_t> heap(4, 0x11); // w = 4 at 4 bpp, 2 rows of 2 bytes: exactly 4 bytes
    kavoz_blit_source s{heap.data(), heap.size(), 4, 2, 4, 2};
    kavoz_bitmap v;
    ASSERT_EQ(kavoz_disp_blit_view(&s, true, 0, 1, 0, 3, 2, &v), KAVOZ_BLIT_DRAWN);
    EXPECT_EQ(v.width, 2);
    RamBlock b("kavoz-PICO8");
    EXPECT_EQ(kavoz_disp_blit_region(b.ram, 0, 0, 0, &s, true, 0, 1, 0, 3, 2), KAVOZ_BLIT_DRAWN);
    EXPECT_EQ(b.scr(1, 1), 1u);
    EXPECT_EQ(b.scr(2, 1), 0u);
    // Stride 0 repeats the first row.
    kavoz_blit_source rep{heap.data(), 4, 4, 2, 4, 0};
    ASSERT_EQ(kavoz_disp_blit_view(&rep, true, 0, 0, 0, 4, 2, &v), KAVOZ_BLIT_DRAWN);
    EXPECT_EQ(v.width, 4);
}

TEST(Blit, ScreenOntoItselfAndSheetSource)
{
    RamBlock b("kavoz-16");
    for (int x = 0; x < 240; ++x) b.set_scr(x, 7, static_cast<uint32_t>(x * 3));
    kavoz_blit_source scr = kavoz_disp_blit_ram_source(b.ram, true);
    EXPECT_EQ(scr.length, 240u * 480u);
    EXPECT_EQ(kavoz_disp_blit_region(b.ram, 0, 0, 0, &scr, false, 0, 0, 0, scr.w, scr.h), KAVOZ_BLIT_DRAWN);
    for (int x = 0; x < 240; ++x) ASSERT_EQ(b.scr(x, 7), static_cast<uint32_t>(x * 3));
    kavoz_blit_source spr = kavoz_disp_blit_ram_source(b.ram, false);
    EXPECT_EQ(spr.h, 312);
    b.set_sheet(5, 300, 0x7777);
    EXPECT_EQ(kavoz_disp_blit_region(b.ram, 0, 0, 0, &spr, false, 0, 0, 300, 10, 1), KAVOZ_BLIT_DRAWN);
    EXPECT_EQ(b.scr(5, 0), 0x7777u);
}

TEST(BlitUtil, CopyFourBppClipsAndKeepsNibbles)
{
    uint8_t src[4 * 4]; // 8 x 4 pixels
    for (int i = 0; i < 16; ++i) src[i] = static_cast<uint8_t>(((2 * i + 1) & 15) << 4 | ((2 * i) & 15));
    uint8_t dst[3 * 3]; // 6 x 3 pixels
    memset(dst, 0xFF, sizeof dst);
    kavoz_blitutil_copyToScreen_b4(dst, 6, 3, -1, 1, src, 8, 4, 0, 0, 4, 5);
    auto px = [&](int x, int y) { return (dst[y * 3 + x / 2] >> ((x & 1) * 4)) & 15; };
    // x = -1 shortens the copy: destination 0..2 take source 1..3.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 6; ++x) {
            int want = 15;
            if (y >= 1 && x < 3) want = (2 * ((y - 1) * 4 + (x + 1) / 2) + ((x + 1) & 1)) & 15;
            ASSERT_EQ(px(x, y), want) << x << "," << y;
        }
    // An odd destination width touches only whole row bytes.
    uint8_t odd[2 * 2 + 1];
    memset(odd, 0, sizeof odd);
    kavoz_blitutil_copyToScreen_b4(odd, 5, 2, 0, 0, src, 8, 4, 0, 0, 8, 8);
    EXPECT_EQ(odd[4], 0);
}

TEST(BlitUtil, StretchCopy)
{
    uint8_t s8[2 * 2] = {1, 2, 3, 4};
    uint8_t d8[4 * 4] = {};
    kavoz_blitutil_stretchCopy(8, d8, 4, 4, 0, 0, 4, 4, s8, 2, 2, 0, 0, 2, 2);
    const uint8_t want[16] = {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4};
    EXPECT_EQ(memcmp(d8, want, 16), 0);
    uint32_t s32[2] = {7, 9};
    uint32_t d32[3] = {};
    kavoz_blitutil_stretchCopy(32, reinterpret_cast<uint8_t *>(d32), 3, 1, 0, 0, 3, 1, reinterpret_cast<uint8_t *>(s32),
                               2, 1, 0, 0, 2, 1);
    EXPECT_EQ(d32[0], 7u);
    EXPECT_EQ(d32[1], 7u);
    EXPECT_EQ(d32[2], 9u);
    // Out-of-buffer rectangles and a single 4-bpp destination pixel copy nothing.
    uint8_t d4[2] = {0, 0};
    uint8_t s4[2] = {0x21, 0x43};
    kavoz_blitutil_stretchCopy(4, d4, 4, 1, 0, 0, 1, 1, s4, 4, 1, 0, 0, 4, 1);
    kavoz_blitutil_stretchCopy(8, d4, 2, 1, 0, 0, 3, 1, s4, 2, 1, 0, 0, 2, 1);
    kavoz_blitutil_stretchCopy(16, d4, 1, 1, 0, 0, 1, 1, s4, 1, 1, 1, 0, 1, 1);
    EXPECT_EQ(d4[0] | d4[1], 0);
    kavoz_blitutil_stretchCopy(4, d4, 4, 1, 0, 0, 4, 1, s4, 4, 1, 0, 0, 4, 1);
    EXPECT_EQ(d4[0], 0x21);
    EXPECT_EQ(d4[1], 0x43);
}

} // namespace

// Scaled and rotated bitmap draws.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "display/bitmap.h"
#include "display/zoomrot.h"
#include "ram_fixture.h"

namespace {

// A w x h bitmap whose pixel (x, y) holds a distinct non-zero value.
struct Pic {
    kavoz_bitmap bm{};
    Pic(int w, int h, int bpp)
    {
        kavoz_bitmap_create(&bm, w, h, 0, bpp, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) kavoz_bitmap_pset(&bm, x, y, value(x, y, bpp));
    }
    ~Pic() { kavoz_bitmap_free(&bm, true); }
    static uint32_t value(int x, int y, int bpp)
    {
        if (bpp == 4) return static_cast<uint32_t>(1 + (x + 5 * y) % 15);
        if (bpp == 8) return static_cast<uint32_t>(1 + x + 16 * y);
        if (bpp == 32) return 0xFF000000u | static_cast<uint32_t>(0x100 * (x + 1) + y + 1);
        return static_cast<uint32_t>(0x100 * (x + 1) + y + 1);
    }
};

TEST(Zoom, SameSizeUsesBlitAndMirrorsThroughTheMap)
{
    RamBlock b("kavoz-16");
    Pic p(6, 4, 16);
    kavoz_disp_zoomspr(b.ram, &p.bm, 10, 20, 6, 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(b.scr(10 + x, 20 + y), Pic::value(x, y, 16));
    kavoz_disp_cls(b.ram, 0);
    kavoz_disp_zoomspr(b.ram, &p.bm, 10, 20, 6, 4, KAVOZ_ZOOM_MIRROR_X);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(b.scr(10 + x, 20 + y), Pic::value(5 - x, y, 16));
    kavoz_disp_cls(b.ram, 0);
    kavoz_disp_zoomspr(b.ram, &p.bm, 10, 20, 6, 4, KAVOZ_ZOOM_MIRROR_X | KAVOZ_ZOOM_MIRROR_Y);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) ASSERT_EQ(b.scr(10 + x, 20 + y), Pic::value(5 - x, 3 - y, 16));
}

TEST(Zoom, ScaledClippedAndConverted)
{
    RamBlock b("kavoz-32C");
    Pic p(4, 3, 16); // converted to 32 bpp through the cache
    b.clip(3, 0, 480, 480);
    b.ram->drawstate->camera_y = 2;
    kavoz_disp_zoomspr(b.ram, &p.bm, 0, 2, 10, 7, 0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 10; ++x) {
            const uint32_t c = Pic::value(x * 4 / 10, y * 3 / 7, 16);
            const uint32_t r5 = c >> 11, g6 = (c >> 5) & 63, b5 = c & 31;
            const uint32_t want =
                0xFF000000u | (((r5 * 263 + 7) >> 5) << 16) | (((g6 * 1036 + 12) >> 8) << 8) | ((b5 * 263 + 7) >> 5);
            ASSERT_EQ(b.scr(x, y), x < 3 ? 0u : want) << x << "," << y;
        }
    EXPECT_EQ(b.scr(10, 0), 0u);
    EXPECT_EQ(b.scr(3, 7), 0u);
}

TEST(Zoom, PaletteAndMasksOnIndexedSpecs)
{
    RamBlock b("kavoz-PICO8");
    Pic p(2, 2, 4);
    // Plain mode: raw copy, colour 1 stays 1 despite the palette.
    kavoz_disp_pal_ccp(b.ram, 1, 9, 0);
    kavoz_disp_zoomspr(b.ram, &p.bm, 0, 0, 4, 4, 0);
    EXPECT_EQ(b.scr(0, 0), 1u);
    EXPECT_EQ(b.scr(3, 3), Pic::value(1, 1, 4));
    // With a bitplane mask the sprite path applies the draw palette.
    kavoz_disp_cls(b.ram, 0);
    b.ram->hwstate->color_mask = 0xFE; // low nibble 0xE: bit 0 not written
    kavoz_disp_zoomspr(b.ram, &p.bm, 0, 0, 4, 4, 0);
    EXPECT_EQ(b.scr(0, 0), 9u & 0xE);
    // A 32-bpp bitmap cannot be converted for a 4-bpp screen: nothing drawn.
    kavoz_disp_cls(b.ram, 0);
    b.ram->hwstate->color_mask = 0xFF;
    Pic q(3, 3, 32);
    kavoz_disp_zoomspr(b.ram, &q.bm, 0, 0, 6, 6, 0);
    kavoz_disp_zoomspr(b.ram, &q.bm, 0, 0, 3, 3, 0);
    EXPECT_EQ(b.count_not(0), 0);
    kavoz_disp_zoomspr(b.ram, &p.bm, 0, 0, 0, 4, 0);
    kavoz_disp_zoomspr(b.ram, &p.bm, 0, 0, 4, -4, 0);
    EXPECT_EQ(b.count_not(0), 0);
}

// Rotation about the source point (w / 2, h / 2), which lands on the centre:
// destination offset (dx, dy) shows source (u, v) for quarter turns.
struct RotCase {
    float angle;
    int cs, sn; // exact cosine and sine
};

TEST(Rotate, ExactQuarterTurns)
{
    const int w = 10, h = 6;
    const RotCase cases[] = {{0.0f, 1, 0},    {90.0f, 0, 1},    {180.0f, -1, 0}, {270.0f, 0, -1},
                             {-90.0f, 0, -1}, {-180.0f, -1, 0}, {360.0f, 1, 0}};
    for (const RotCase &c : cases) {
        RamBlock b("kavoz-16");
        Pic p(w, h, 16);
        kavoz_disp_rotspr(b.ram, &p.bm, 100, 50, c.angle, 1.0f);
        int drawn = 0;
        for (int dy = -12; dy <= 12; ++dy)
            for (int dx = -12; dx <= 12; ++dx) {
                // Inverse rotation of the offset about the source point (w / 2, h / 2).
                const int u = w / 2 + c.cs * dx - c.sn * dy, v = h / 2 + c.sn * dx + c.cs * dy;
                const bool in = u >= 0 && u < w && v >= 0 && v < h;
                const uint32_t got = b.scr(100 + dx, 50 + dy);
                if (got == 0) continue;
                ASSERT_TRUE(in) << c.angle << " " << dx << "," << dy;
                ASSERT_EQ(got, Pic::value(u, v, 16)) << c.angle << " " << dx << "," << dy;
                ++drawn;
            }
        EXPECT_EQ(b.count_not(0), drawn) << c.angle;
        // Half turns keep every pixel; quarter turns about a pixel corner may
        // leave the box's last row or column of the image out.
        if (c.sn == 0)
            EXPECT_EQ(drawn, w * h) << c.angle;
        else
            EXPECT_GE(drawn, w * h - std::max(w, h)) << c.angle;
    }
    // Angle 0, zoom 1: the box is the bitmap's size, centred on the point.
    int32_t bw, bh;
    float s, co;
    rotozoomSurfaceSizeTrig(w, h, &bw, &bh, &s, &co, 0.0f, 1.0f);
    EXPECT_EQ(bw, w);
    EXPECT_EQ(bh, h);
}

TEST(Rotate, ZoomAndBoxes)
{
    RamBlock b("kavoz-16");
    Pic p(4, 4, 16);
    kavoz_disp_rotspr(b.ram, &p.bm, 40, 40, 0.0f, -2.0f); // |zoom|
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(b.scr(36 + x, 36 + y), Pic::value(x / 2, y / 2, 16)) << x << "," << y;
    EXPECT_EQ(b.count_not(0), 64);
    // Zoom 0 acts as 0.001: a 2 x 2 box.
    int32_t bw, bh;
    float s, c;
    rotozoomSurfaceSizeTrig(4, 4, &bw, &bh, &s, &c, 30.0f, 0.001f);
    EXPECT_EQ(bw, 2);
    EXPECT_EQ(bh, 2);
    kavoz_disp_cls(b.ram, 0);
    kavoz_disp_rotspr(b.ram, &p.bm, 40, 40, 30.0f, 0.0f);
    EXPECT_LE(b.count_not(0), 4);
}

// A huge zoom keeps the box bounded and walks only the visible pixels; bad
// numbers draw nothing.
TEST(Rotate, HugeZoomAndBadNumbers)
{
    RamBlock b("kavoz-16C");
    Pic p(5, 5, 16);
    kavoz_disp_rotspr(b.ram, &p.bm, 240, 240, 33.0f, 1e9f);
    // Every screen pixel maps to the source centre.
    EXPECT_EQ(b.count_not(Pic::value(2, 2, 16)), 0);
    kavoz_disp_cls(b.ram, 0);
    kavoz_disp_rotspr(b.ram, &p.bm, 240, 240, 33.0f, std::numeric_limits<float>::infinity());
    kavoz_disp_rotspr(b.ram, &p.bm, 240, 240, std::nanf(""), 1.0f);
    kavoz_disp_rotspr(b.ram, &p.bm, 240, 240, 0.0f, std::nanf(""));
    kavoz_disp_rotspr(b.ram, &p.bm, INT32_MIN, INT32_MAX, 45.0f, 3e7f);
    EXPECT_EQ(b.count_not(0), 0);
    int32_t bw, bh;
    float s, c;
    rotozoomSurfaceSizeTrig(65535, 65535, &bw, &bh, &s, &c, 45.0f, 1e30f);
    EXPECT_EQ(bw, 1 << 25);
    EXPECT_EQ(bh, 1 << 25);
}

TEST(Rotate, SheetViewStaysInsideTheSheet)
{
    RamBlock b("kavoz-PICO8"); // sheet 128 x 256
    for (int y = 250; y < 256; ++y)
        for (int x = 120; x < 128; ++x) b.set_sheet(x, y, 7);
    // A rectangle reaching far past the sheet draws only the part inside it.
    kavoz_disp_rotspr_sheet(b.ram, 120, 250, 4000, 4000, 64, 64, 0.0f, 1.0f);
    EXPECT_EQ(b.count_not(0), 8 * 6);
    EXPECT_EQ(b.scr(64 - 4, 64 - 3), 7u);
    kavoz_disp_cls(b.ram, 0);
    kavoz_disp_rotspr_sheet(b.ram, 128, 0, 8, 8, 64, 64, 0.0f, 1.0f);
    kavoz_disp_rotspr_sheet(b.ram, 0, 256, 8, 8, 64, 64, 0.0f, 1.0f);
    kavoz_disp_rotspr_sheet(b.ram, -1, 0, 8, 8, 64, 64, 0.0f, 1.0f);
    kavoz_disp_rotspr_sheet(b.ram, 0, 0, -1, -1, 64, 64, 45.0f, 1.0f);
    EXPECT_EQ(b.count_not(0), 0);
    // sx = 1 at 4 bpp starts at pixel 0.
    b.set_sheet(0, 0, 3);
    kavoz_disp_rotspr_sheet(b.ram, 1, 0, 2, 2, 10, 10, 0.0f, 1.0f);
    EXPECT_EQ(b.scr(9, 9), 3u);
}

} // namespace

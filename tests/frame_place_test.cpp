/*
 * Checks the host frame blitter and palette helpers against a 480 × 480 RGB565 canvas.
 * kavoz_frame_place works out where a source frame lands: centred, cropped to its middle, offset
 * and clipped. kavoz_frame_draw then converts each pixel through a remap table and palette at 1, 4
 * and 8 bpp, copies 16 bpp as is, and cuts 32 bpp down to RGB565. TestFrame packs pixels into its
 * own buffer without using the pixel engines, patterned fills it with a fixed pattern, and Fixture
 * owns the canvas, prefilled with SENTINEL so any pixel the draw never writes still holds it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/ram.h"
#include "host/canvas.h"
#include "host/palette.h"

namespace {

// Any canvas cell that still holds this value after a draw was not written.
constexpr uint16_t SENTINEL = 0xDEAD;

// A frame of one layout with its own pixel buffer; pixels are written here
// independently of the pixel engines.
struct TestFrame {
    kavoz_ramdef def{};
    kavoz_ram ram{};
    std::vector<uint8_t> px;

    TestFrame(int w, int h, int bpp)
    {
        def.width = (uint16_t)w;
        def.height = (uint16_t)h;
        def.bpp = (uint8_t)bpp;
        // Bits per row are rounded up to whole bytes: width 100 at 1 bpp gives (100 + 7) / 8 = 13
        // bytes, and width 5 at 4 bpp gives 3.
        def.pitch = (uint32_t)((w * bpp + 7) / 8);
        ram.def = &def;
        // The buffer starts zeroed, so pixels never set read as value 0.
        px.assign((size_t)def.pitch * h, 0);
    }
    void set(int x, int y, uint32_t v)
    {
        uint8_t *row = px.data() + (size_t)y * def.pitch;
        switch (def.bpp) {
        // Sub-byte depths pack the least significant bits first: at 1 bpp pixel x is bit x % 8 of
        // byte x / 8, so pixel 15 is bit 7 of byte 1. The old bits are masked out before the new
        // ones are or-ed in.
        case 1: row[x / 8] = (uint8_t)((row[x / 8] & ~(1u << (x % 8))) | ((v & 1u) << (x % 8))); break;
        case 2: row[x / 4] = (uint8_t)((row[x / 4] & ~(3u << (x % 4 * 2))) | ((v & 3u) << (x % 4 * 2))); break;
        case 4: row[x / 2] = (uint8_t)((row[x / 2] & ~(0xFu << (x % 2 * 4))) | ((v & 0xFu) << (x % 2 * 4))); break;
        case 8: row[x] = (uint8_t)v; break;
        // Wider depths are written low byte first.
        case 16:
            row[2 * x] = (uint8_t)v;
            row[2 * x + 1] = (uint8_t)(v >> 8);
            break;
        case 32:
            for (int k = 0; k < 4; k++) row[4 * x + k] = (uint8_t)(v >> (8 * k));
            break;
        }
    }
};

// Pixel value of (x, y) in a test pattern, within the depth's range.
uint32_t pattern(int bpp, int x, int y)
{
    // Worked value: x = 9, y = 1 gives 27 + 7 + 5 = 39, which is 7 at 4 bpp, 1 at 1 bpp and 39 at
    // 8 bpp.
    uint32_t v = (uint32_t)(x * 3 + y * 7 + (x >> 3) * 5);
    switch (bpp) {
    case 1: return v & 1;
    case 2: return v & 3;
    case 4: return v & 0xF;
    case 8: return v & 0xFF;
    // The multiplier spreads the small sums over the whole 16-bit range, and the 32-bit case also
    // forces alpha to 0xFF.
    case 16: return (v * 2654435761u) >> 16;
    default: return 0xFF000000u | (v * 2654435761u >> 8);
    }
}

struct Fixture {
    std::vector<uint16_t> canvas = std::vector<uint16_t>(480 * 480, SENTINEL);
    uint8_t remap[256];
    uint16_t pal[256];
    Fixture()
    {
        for (int i = 0; i < 256; i++) {
            // The remap reverses indices and the palette is 0x4000 + 3i, so index 1 must come out
            // as pal[254] = 0x42FA. A draw that skipped the remap would give a different colour.
            remap[i] = (uint8_t)(255 - i);
            pal[i] = (uint16_t)(0x4000 + i * 3);
        }
    }
    uint16_t at(int x, int y) const { return canvas[(size_t)y * 480 + x]; }
    // What a source value becomes on the canvas at this depth.
    uint16_t expect(int bpp, uint32_t v) const
    {
        // At 32 bpp the top 5, 6 and 5 bits of red, green and blue are kept and alpha is dropped:
        // 0x80FF8040 gives 31 << 11 | 32 << 5 | 8 = 0xFC08.
        if (bpp == 16) return (uint16_t)v;
        if (bpp == 32)
            return (uint16_t)((((v >> 16) & 0xFF) >> 3) << 11 | (((v >> 8) & 0xFF) >> 2) << 5 | ((v & 0xFF) >> 3));
        return pal[remap[v]];
    }
    void draw(TestFrame &f, int dx = 0, int dy = 0, int sx = 0, int sy = 0)
    {
        // Always passes the full layout size, so sx and sy only move the source window inside it.
        kavoz_frame_draw(canvas.data(), &f.ram, f.px.data(), remap, pal, dx, dy, sx, sy, f.def.width, f.def.height);
    }
};

TestFrame patterned(int w, int h, int bpp)
{
    TestFrame f(w, h, bpp);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) f.set(x, y, pattern(bpp, x, y));
    return f;
}

// Worked row: dx 300, dy −200 on a 240 frame. Centring gives 420 and −80. The width is cut to 480
// − 420 = 60, and the 80 rows above the canvas move srcY from 6 to 86 and leave h = 160.
TEST(FramePlaceTest, PlacementCentresAndCuts)
{
    struct {
        int dx, dy, sx, sy, w, h;
        kavoz_frame_rect want;
    } cases[] = {
        {0, 0, 0, 0, 240, 240, {120, 120, 0, 0, 240, 240}},
        {0, 0, 0, 0, 800, 480, {0, 0, 160, 0, 480, 480}},
        {0, 0, 0, 0, 480, 800, {0, 0, 0, 160, 480, 480}},
        {0, 0, 0, 0, 241, 239, {119, 120, 0, 0, 241, 239}}, // (480 - 241) / 2 = 119
        {0, 0, 0, 0, 801, 481, {0, 0, 160, 0, 480, 480}},   // (480 - 801) / 2 = -160 toward zero
        {300, -200, 5, 6, 240, 240, {420, 0, 5, 86, 60, 160}},
        {-500, 0, 0, 0, 240, 240, {0, 0, 0, 0, 0, 0}},
        {0, 0, 0, 0, 0, 240, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        kavoz_frame_rect r = kavoz_frame_place(c.dx, c.dy, c.sx, c.sy, c.w, c.h);
        // An empty result only needs w or h to be zero, so its other fields are not compared.
        if (c.want.w == 0) {
            EXPECT_TRUE(r.w == 0 || r.h == 0) << c.dx << "," << c.w;
            continue;
        }
        EXPECT_EQ(r.dstX, c.want.dstX);
        EXPECT_EQ(r.dstY, c.want.dstY);
        EXPECT_EQ(r.srcX, c.want.srcX);
        EXPECT_EQ(r.srcY, c.want.srcY);
        EXPECT_EQ(r.w, c.want.w);
        EXPECT_EQ(r.h, c.want.h);
    }
}

// (480 − 240) / 2 = 120, so the frame covers canvas 120..359 on both axes, and one pixel past each
// edge must stay SENTINEL.
TEST(FramePlaceTest, Centred240FrameAt4bpp)
{
    Fixture fx;
    TestFrame f = patterned(240, 240, 4);
    fx.draw(f);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 240; x++)
            ASSERT_EQ(fx.at(120 + x, 120 + y), fx.expect(4, pattern(4, x, y))) << x << "," << y;
    EXPECT_EQ(fx.at(119, 120), SENTINEL);
    EXPECT_EQ(fx.at(360, 200), SENTINEL);
    EXPECT_EQ(fx.at(200, 119), SENTINEL);
    EXPECT_EQ(fx.at(200, 360), SENTINEL);
}

TEST(FramePlaceTest, WideFrameShowsMiddleColumns)
{
    Fixture fx;
    // The 800-wide frame shows source columns 160..639. Rows are sampled every 7th.
    TestFrame f = patterned(800, 480, 8);
    fx.draw(f);
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 480; x++) ASSERT_EQ(fx.at(x, y), fx.expect(8, pattern(8, 160 + x, y))) << x << "," << y;
}

class TallFrame : public ::testing::TestWithParam<int> {};

TEST_P(TallFrame, ShowsMiddleRowsAtEveryDepth)
{
    int bpp = GetParam();
    Fixture fx;
    TestFrame f = patterned(480, 800, bpp);
    fx.draw(f);
    for (int y = 0; y < 480; y++)
        for (int x = 0; x < 480; x += 3)
            ASSERT_EQ(fx.at(x, y), fx.expect(bpp, pattern(bpp, x, 160 + y))) << x << "," << y;
}

// 2 bpp is left out because that depth draws nothing (see UnsupportedDepthDrawsNothing).
INSTANTIATE_TEST_SUITE_P(Depths, TallFrame, ::testing::Values(1, 4, 8, 16, 32));

TEST(FramePlaceTest, Full16bppFrameIsCopiedAsIs)
{
    Fixture fx;
    TestFrame f = patterned(480, 480, 16);
    fx.draw(f);
    // A 480 × 480 frame at 16 bpp covers the canvas exactly, so its raw bytes must match the
    // canvas's 480 × 480 × 2 bytes.
    EXPECT_EQ(0, memcmp(fx.canvas.data(), f.px.data(), 480 * 480 * 2));
}

TEST(FramePlaceTest, Direct32KeepsTopBitsAndIgnoresAlpha)
{
    Fixture fx;
    TestFrame f(480, 480, 32);
    // The alpha byte plays no part: alpha 0 still gives white, and channels below 8 (4 for green)
    // truncate to 0.
    f.set(0, 0, 0x80FF8040u);
    f.set(1, 0, 0x00FFFFFFu);
    f.set(2, 0, 0xFF070307u);
    fx.draw(f);
    EXPECT_EQ(fx.at(0, 0), 0xFC08);
    EXPECT_EQ(fx.at(1, 0), 0xFFFF);
    EXPECT_EQ(fx.at(2, 0), 0x0000);
}

TEST(FramePlaceTest, OneBitPixelsLeastSignificantFirst)
{
    Fixture fx;
    TestFrame f(480, 480, 1);
    // Pixel 8 is bit 0 of byte 1, which is left clear.
    f.px[0] = 0x01; // pixel 0 set
    f.px[1] = 0x80; // pixel 15 set
    fx.draw(f);
    EXPECT_EQ(fx.at(0, 0), fx.pal[fx.remap[1]]);
    EXPECT_EQ(fx.at(1, 0), fx.pal[fx.remap[0]]);
    EXPECT_EQ(fx.at(15, 0), fx.pal[fx.remap[1]]);
    EXPECT_EQ(fx.at(8, 0), fx.pal[fx.remap[0]]);
}

// A 128 frame is drawn doubled: canvas (x, y) shows source (x / 2, 8 + y / 2), so (255, 239) reads
// source (127, 127). Source rows 0..7 and 128 doubled columns never appear.
TEST(FramePlaceTest, Magnified128FrameFillsTopLeft256x240)
{
    Fixture fx;
    TestFrame f = patterned(128, 128, 4);
    fx.draw(f);
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 256; x++)
            ASSERT_EQ(fx.at(x, y), fx.expect(4, pattern(4, x / 2, 8 + y / 2))) << x << "," << y;
    EXPECT_EQ(fx.at(256, 0), SENTINEL);
    EXPECT_EQ(fx.at(0, 240), SENTINEL);
    EXPECT_EQ(fx.at(479, 479), SENTINEL);
}

TEST(FramePlaceTest, Magnified128FrameStaysInsideTheCanvas)
{
    Fixture fx;
    TestFrame f = patterned(128, 128, 4);
    // A huge offset is clamped so the doubled frame ends at the canvas corner: its top-left is
    // (480 − 256, 480 − 240) = (224, 240), showing source (0, 8).
    fx.draw(f, 1000, 1000);
    EXPECT_EQ(fx.at(224, 240), fx.expect(4, pattern(4, 0, 8)));
    EXPECT_EQ(fx.at(479, 479), fx.expect(4, pattern(4, 127, 127)));
    EXPECT_EQ(fx.at(223, 240), SENTINEL);
}

TEST(FramePlaceTest, UnalignedSourceColumnReadsPixelByPixelWithinTheLayout)
{
    Fixture fx;
    TestFrame f = patterned(240, 240, 4);
    // At 4 bpp source column 3 is the high nibble of byte 1. The width is still 240, so only
    // columns 3..239 (237 of them) are drawn, and canvas row 125 is source row 5.
    fx.draw(f, 0, 0, 3, 0);
    for (int x = 0; x < 237; x++) ASSERT_EQ(fx.at(120 + x, 125), fx.expect(4, pattern(4, 3 + x, 5))) << x;
    EXPECT_EQ(fx.at(120 + 237, 125), SENTINEL); // column 240 is outside the layout
}

TEST(FramePlaceTest, WidthNotMultipleOf8IsDrawnToTheLastColumn)
{
    Fixture fx;
    TestFrame f = patterned(100, 60, 1);
    fx.draw(f);
    // Centring gives (480 − 100) / 2 = 190 and (480 − 60) / 2 = 210. For the 5 × 4 frame, (480 −
    // 5) / 2 = 237 and 238, so its last pixel (4, 3) lands on (241, 241).
    for (int x = 0; x < 100; x++) ASSERT_EQ(fx.at(190 + x, 210), fx.expect(1, pattern(1, x, 0))) << x;
    TestFrame g = patterned(5, 4, 4);
    fx.draw(g);
    EXPECT_EQ(fx.at(237 + 4, 238 + 3), fx.expect(4, pattern(4, 4, 3)));
}

TEST(FramePlaceTest, UnsupportedDepthDrawsNothing)
{
    Fixture fx;
    TestFrame f = patterned(240, 240, 2);
    fx.draw(f);
    for (uint16_t c : fx.canvas) ASSERT_EQ(c, SENTINEL);
}

TEST(FramePlaceTest, NoRemapIsIdentity)
{
    Fixture fx;
    TestFrame f = patterned(480, 480, 8);
    // A null remap makes the palette be indexed directly by the source value.
    kavoz_frame_draw(fx.canvas.data(), &f.ram, f.px.data(), nullptr, fx.pal, 0, 0, 0, 0, 480, 480);
    EXPECT_EQ(fx.at(7, 9), fx.pal[pattern(8, 7, 9)]);
}

TEST(FramePlaceTest, WidenRoundsEachChannel)
{
    // Black widens to opaque black: each result carries alpha 0xFF.
    EXPECT_EQ(kavoz_frame_widen565(0x0000), 0xFF000000u);
    EXPECT_EQ(kavoz_frame_widen565(0xFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(kavoz_frame_widen565(0xF800), 0xFFFF0000u);
    EXPECT_EQ(kavoz_frame_widen565(0x07E0), 0xFF00FF00u);
    EXPECT_EQ(kavoz_frame_widen565(0x001F), 0xFF0000FFu);
    // r 16 -> 131, g 32 -> 129, b 1 -> 8
    EXPECT_EQ(kavoz_frame_widen565((16 << 11) | (32 << 5) | 1), 0xFF838108u);
    uint16_t src[3] = {0x0000, 0xF800, 0x001F};
    uint32_t dst[3];
    // kavoz_frame_widen applies the same conversion to n entries.
    kavoz_frame_widen(src, dst, 3);
    EXPECT_EQ(dst[1], 0xFFFF0000u);
    EXPECT_EQ(dst[2], 0xFF0000FFu);
}

TEST(HostPalTest, BuildAlwaysHolds256EntriesAndSetWrapsIndex)
{
    uint32_t fallback[256];
    for (int i = 0; i < 256; i++) fallback[i] = 0xFF000000u | (uint32_t)i; // blue i -> RGB565 i >> 3
    const uint32_t colours[2] = {0xFFFF0000u, 0x80FFFFFFu};
    // Entries past the two given colours come from the fallback converted to RGB565: pal[2] is
    // blue 2 >> 3 = 0, and pal[255] is 31.
    uint16_t *pal = kavoz_host_pal_build(colours, 2, fallback);
    ASSERT_NE(pal, nullptr);
    EXPECT_EQ(pal[0], 0xF800);
    // alpha 0x80: each channel times alpha, top bits kept
    EXPECT_EQ(pal[1], (uint16_t)(((255 * 128) & 0xF800) | (((255 * 128) >> 5) & 0x07E0) | ((255 * 128) >> 11)));
    EXPECT_EQ(pal[2], 0);
    EXPECT_EQ(pal[255], 255 >> 3);
    // Index 259 wraps to 3 and −1 wraps to 255.
    kavoz_host_pal_set(pal, 256 + 3, 0xFFFFFFFFu);
    EXPECT_EQ(pal[3], 0xFFFF);
    kavoz_host_pal_set(pal, -1, 0x01FFFFFFu); // alpha below 2: 0
    EXPECT_EQ(pal[255], 0);
    free(pal);

    // With no colours and no fallback a 256-entry buffer is still returned, with entry 128 at 0.
    // The caller frees it with free.
    uint16_t *none = kavoz_host_pal_build(nullptr, 0, nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none[128], 0);
    free(none);
}

} // namespace

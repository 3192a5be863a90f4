// Host glyph drawing into VM RAM: 1-bit glyphs at every depth, coverage
// glyphs by threshold, 16-bpp blending and 32-bpp alpha, clip and camera.
#include <gtest/gtest.h>

#include <vector>

#include "ram_fixture.h"
#include "text/font_draw.h"

namespace {

struct Glyph {
    std::vector<uint8_t> bits;
    kavoz_glyph_t g{};
    // The glyph record points into bits, which the Glyph owns, so the Glyph must outlive every
    // draw of g.
    Glyph(uint16_t w, uint16_t h, uint32_t format, uint32_t pitch, std::vector<uint8_t> b) : bits(std::move(b))
    {
        g.width = w;
        g.height = h;
        g.info = KAVOZ_GLYPH_INFO(w + 1, format, pitch);
        g.bitmap = bits.data();
    }
};

// Row 0: pixels 0, 2 and 9; row 1: pixel 1.
Glyph mono() { return Glyph(10, 2, KAVOZ_GLYPH_FMT_MONO, 2, {0xA0, 0x40, 0x40, 0x00}); }

// One row of coverage values.
Glyph coverage(std::vector<uint8_t> row)
{
    const uint16_t w = static_cast<uint16_t>(row.size());
    // A pitch of 0 is passed for coverage rows; each value is one pixel's coverage, 0 to 255.
    return Glyph(w, 1, KAVOZ_GLYPH_FMT_COVERAGE, 0, std::move(row));
}

// Reference 16-bpp blend: channels widened to 8 bits, mixed by k/256 and cut back.
uint32_t blend565(uint32_t old, uint32_t c, uint32_t k)
{
    auto wide = [](uint32_t v, int shift, int bits) {
        const uint32_t x = (v >> shift) & ((1u << bits) - 1);
        // Both widenings map the top value to 255 and 0 to 0: a 5-bit 31 gives (31*263+7)>>5 =
        // 255, and a 6-bit 63 gives (63*1036+12)>>8 = 255.
        return bits == 5 ? (x * 263 + 7) >> 5 : (x * 1036 + 12) >> 8;
    };
    uint32_t out = 0;
    const int shifts[3] = {11, 5, 0}, bits[3] = {5, 6, 5};
    for (int i = 0; i < 3; i++) {
        // The old colour is weighted by 255-k and the new by k, then shifted down by 8, so even
        // k=255 keeps a small share of the old value before the channel is cut back to 5 or 6
        // bits.
        const uint32_t m = (wide(old, shifts[i], bits[i]) * (255 - k) + wide(c, shifts[i], bits[i]) * k) >> 8;
        out |= (m >> (8 - bits[i])) << shifts[i];
    }
    return out;
}

} // namespace

TEST(FontDrawGlyph, MonoGlyphsSetTheirBitsAtEveryDepth)
{
    const struct {
        const char *spec;
        uint32_t colour;
    } cases[] = {
        {"X-96x64_1", 1}, {"kavoz-4", 7}, {"X-200x100_8", 7}, {"kavoz-16", 0xF81F}, {"kavoz-32C", 0xFF00FF00u},
    };
    for (const auto &c : cases) {
        RamBlock b(c.spec);
        ASSERT_NE(b.ram, nullptr) << c.spec;
        Glyph g = mono();
        EXPECT_EQ(kavoz_font_draw_glyph(b.ram, &g.g, 5, 6, c.colour, 255), 0) << c.spec;
        // Drawn at (5,6), the four set bits land on (5,6), (7,6), (14,6) and (6,7), and nothing
        // else may change.
        EXPECT_EQ(b.count_not(0), 4) << c.spec;
        for (auto p : {std::make_pair(5, 6), std::make_pair(7, 6), std::make_pair(14, 6), std::make_pair(6, 7)})
            EXPECT_EQ(b.scr(p.first, p.second), c.colour) << c.spec << " " << p.first << "," << p.second;
    }
}

TEST(FontDrawGlyph, CoverageGlyphsUseTheThresholdUpTo8Bpp)
{
    for (const char *spec : {"X-96x64_1", "kavoz-4", "X-200x100_8"}) {
        RamBlock b(spec);
        Glyph g = coverage({0, 1, 94, 95, 96, 255});
        // A 1-bit screen only holds colour 1, so it gets a colour that fits.
        const uint32_t colour = b.def()->bpp == 1 ? 1 : 5;
        EXPECT_EQ(kavoz_font_draw_glyph(b.ram, &g.g, 0, 0, colour, 95), 0);
        // With threshold 95, the values 0, 1 and 94 stay clear and 95, 96 and 255 are drawn, so
        // the test is coverage >= threshold.
        const uint32_t want[6] = {0, 0, 0, colour, colour, colour};
        for (int x = 0; x < 6; x++) EXPECT_EQ(b.scr(x, 0), want[x]) << spec << " x=" << x;
        EXPECT_EQ(b.count_not(0), 3) << spec;
    }
}

TEST(FontDrawGlyph, SixteenBppBlendsByCoverage)
{
    RamBlock b("kavoz-16");
    const uint32_t under = 0x1234, colour = 0xF81F;
    const std::vector<uint8_t> ks = {0, 1, 2, 3, 128, 249, 250, 255};
    for (size_t x = 0; x < ks.size(); x++) b.set_scr(static_cast<int>(x), 0, under);
    Glyph g = coverage(ks);
    EXPECT_EQ(kavoz_font_draw_glyph(b.ram, &g.g, 0, 0, colour, 95), 0);
    for (size_t x = 0; x < ks.size(); x++) {
        const uint32_t k = ks[x];
        // Expected result: coverage 2 or less keeps the pixel, 250 or more writes the colour as it
        // is, and anything between is the reference blend.
        const uint32_t want = k <= 2 ? under : k >= 250 ? colour : blend565(under, colour, k);
        EXPECT_EQ(b.scr(static_cast<int>(x), 0), want) << "coverage " << k;
    }
    // The 16-bpp variant is what the dispatcher chose.
    RamBlock c("kavoz-16");
    for (size_t x = 0; x < ks.size(); x++) c.set_scr(static_cast<int>(x), 0, under);
    // The same glyph drawn straight through the 16-bpp routine must match the dispatcher pixel for
    // pixel.
    EXPECT_EQ(kavoz_font_draw_glyph_16(c.ram, &g.g, 0, 0, colour, 95), 0);
    for (size_t x = 0; x < ks.size(); x++) EXPECT_EQ(c.scr(static_cast<int>(x), 0), b.scr(static_cast<int>(x), 0));
}

TEST(FontDrawGlyph, ThirtyTwoBppScalesTheColoursAlpha)
{
    RamBlock drawn("kavoz-32C"), direct("kavoz-32C");
    const uint32_t under = 0xFF102030u, colour = 0xC0FF8000u;
    const std::vector<uint8_t> ks = {0, 1, 2, 128, 255};
    for (size_t x = 0; x < ks.size(); x++) {
        drawn.set_scr(static_cast<int>(x), 0, under);
        direct.set_scr(static_cast<int>(x), 0, under);
    }
    Glyph g = coverage(ks);
    EXPECT_EQ(kavoz_font_draw_glyph(drawn.ram, &g.g, 0, 0, colour, 95), 0);
    for (size_t x = 0; x < ks.size(); x++) {
        // For coverage above 1 the expected pixel is what writing the colour with its 0xC0 alpha
        // scaled by k/256 gives; for k=128 that is alpha 0x60, for k=255 it is 0xBF.
        if (ks[x] > 1) direct.set_scr(static_cast<int>(x), 0, (colour & 0xFFFFFF) | ((0xC0u * ks[x]) >> 8) << 24);
        EXPECT_EQ(drawn.scr(static_cast<int>(x), 0), direct.scr(static_cast<int>(x), 0)) << "coverage " << +ks[x];
    }
    EXPECT_EQ(drawn.scr(0, 0), under);
    EXPECT_EQ(drawn.scr(1, 0), under);
    EXPECT_NE(drawn.scr(3, 0), under);
}

TEST(FontDrawGlyph, ClipRectangleAndCameraCutTheGlyph)
{
    RamBlock b("kavoz-4");
    Glyph g(8, 8, KAVOZ_GLYPH_FMT_MONO, 2, std::vector<uint8_t>(16, 0));
    for (int r = 0; r < 8; r++) g.bits[r * 2] = 0xFF;
    // A camera x of -4 moves the glyph 4 pixels right, from x=8 to x=12.
    b.ram->drawstate->camera_x = -4;
    // The clip's far edges are exclusive: of the glyph's 8x8 box at (12,8), only columns 12-13 and
    // rows 10-11 fall inside it, which makes 4 pixels.
    b.clip(10, 10, 14, 12);
    EXPECT_EQ(kavoz_font_draw_glyph(b.ram, &g.g, 8, 8, 7, 95), 0);
    // The box starts at (12, 8); columns 12-13 and rows 10-11 are inside the clip.
    EXPECT_EQ(b.count_not(0), 4);
    EXPECT_EQ(b.scr(12, 10), 7u);
    EXPECT_EQ(b.scr(13, 11), 7u);
    // Wholly outside, and at the far ends of the coordinate range.
    for (auto p : {std::make_pair(100, 100), std::make_pair(-2000000000, 5), std::make_pair(2147483647, 2147483647),
                   std::make_pair(-2147483647 - 1, -2147483647 - 1)})
        EXPECT_EQ(kavoz_font_draw_glyph(b.ram, &g.g, p.first, p.second, 7, 95), 0);
    EXPECT_EQ(b.count_not(0), 4);
}

TEST(FontDrawGlyph, BrokenRecordsDrawNothing)
{
    RamBlock b("kavoz-4");
    Glyph g = mono();
    // A null RAM or null glyph returns 16.
    EXPECT_EQ(kavoz_font_draw_glyph(nullptr, &g.g, 0, 0, 7, 95), 16);
    EXPECT_EQ(kavoz_font_draw_glyph(b.ram, nullptr, 0, 0, 7, 95), 16);
    Glyph empty = mono();
    // A null bitmap is a glyph with nothing to draw, which returns 0.
    empty.g.bitmap = nullptr; // the space
    EXPECT_EQ(kavoz_font_draw_glyph(b.ram, &empty.g, 0, 0, 7, 95), 0);
    Glyph shortRows(17, 2, KAVOZ_GLYPH_FMT_MONO, 2, std::vector<uint8_t>(4, 0xFF)); // 17 pixels need 3 bytes
    EXPECT_EQ(kavoz_font_draw_glyph(b.ram, &shortRows.g, 0, 0, 7, 95), 16);
    // Format 5 is neither mono nor coverage, so the record is refused.
    Glyph oddFormat(2, 2, 5, 0, std::vector<uint8_t>(4, 0xFF));
    EXPECT_EQ(kavoz_font_draw_glyph(b.ram, &oddFormat.g, 0, 0, 7, 95), 16);
    // None of the refused records may have drawn a pixel.
    EXPECT_EQ(b.count_not(0), 0);
}

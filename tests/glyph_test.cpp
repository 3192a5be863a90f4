// Character drawing: bitmap glyphs at every scale, code page 437 tables,
// solid backgrounds, clipping, GB2312 bitmap fonts and the TrueType path.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "text/bitfont.h"
#include "text/glyph.h"
#include "text_fixture.h"

namespace {

const uint8_t *glyph_bits(const kavoz_font_desc &f, uint32_t n) { return f.data + n * f.height * ((f.width + 7) / 8); }
bool glyph_bit(const kavoz_font_desc &f, uint32_t n, int gx, int gy)
{
    const uint8_t *g = glyph_bits(f, n);
    return (g[gy * ((f.width + 7) / 8) + gx / 8] >> (7 - gx % 8)) & 1;
}

// ---- the tables ----

TEST(BitFont, DescriptorsAndSelection)
{
    struct Row {
        const kavoz_font_desc *f;
        int index;
        const char *name;
        uint32_t w, h, line;
    } rows[] = {{&font_vga_8x8, 0, "VGA8x8", 8, 8, 10},
                {&font_vga_8x16, 1, "VGA8x16", 8, 16, 18},
                {&font_mini_4x6, 9, "MINI4x6", 4, 6, 6},
                {&autofont_hz_16x16, 2, "hz16", 16, 16, 18},
                {&autofont_hz_24x24, 2, "hz24", 24, 24, 28}};
    for (const Row &r : rows) {
        EXPECT_EQ(r.f->index, r.index) << r.name;
        EXPECT_STREQ(r.f->name, r.name);
        EXPECT_EQ(r.f->width, r.w) << r.name;
        EXPECT_EQ(r.f->height, r.h) << r.name;
        EXPECT_EQ(r.f->line_height, r.line) << r.name;
    }
    EXPECT_EQ(font_vga_8x8.glyph_count, 256u);
    EXPECT_EQ(autofont_hz_16x16.data, nullptr);
    EXPECT_EQ(kavoz_font_sel(8, "x"), &font_vga_8x8);
    EXPECT_EQ(kavoz_font_sel(16, nullptr), &font_vga_8x16);
    for (int size : {0, 1, 6, 7, 9, 15, 24, -8}) EXPECT_EQ(kavoz_font_sel(size, nullptr), &font_mini_4x6) << size;
    for (int size : {0, 16, 24}) EXPECT_EQ(kavoz_font_sel_gb2312(size, nullptr), nullptr) << size;
}

TEST(BitFont, CodePage437Placement)
{
    // Full block, shades and box-drawing lines sit in their code page 437
    // slots in every font; the NUL slot and the space are blank.
    for (const kavoz_font_desc *f : {&font_vga_8x8, &font_vga_8x16, &font_mini_4x6}) {
        SCOPED_TRACE(f->name);
        const int w = f->width, h = f->height;
        int lit = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                EXPECT_TRUE(glyph_bit(*f, 0xDB, x, y)); // full block
                EXPECT_FALSE(glyph_bit(*f, 0x00, x, y));
                EXPECT_FALSE(glyph_bit(*f, 0x20, x, y));
                lit += glyph_bit(*f, 0xB1, x, y); // medium shade
            }
        EXPECT_GT(lit, w * h / 4);
        EXPECT_LT(lit, w * h * 3 / 4);
        // Horizontal line: exactly the lit rows are full; vertical line: every row
        // identical and lit.
        int full_rows = 0;
        for (int y = 0; y < h; ++y) {
            int n = 0;
            for (int x = 0; x < w; ++x) n += glyph_bit(*f, 0xC4, x, y);
            EXPECT_TRUE(n == 0 || n == w) << "row " << y;
            full_rows += n == w;
            EXPECT_EQ(std::memcmp(glyph_bits(*f, 0xB3), glyph_bits(*f, 0xB3) + y * ((w + 7) / 8), (w + 7) / 8), 0);
        }
        EXPECT_GE(full_rows, 1);
        // Lower half block: top rows clear, bottom rows full.
        EXPECT_FALSE(glyph_bit(*f, 0xDC, 0, 0));
        EXPECT_TRUE(glyph_bit(*f, 0xDC, w - 1, h - 1));
        // Every graphic slot of code page 437 has a shape.
        for (int n = 1; n < 256; ++n) {
            if (n == 0x20 || n == 0xFF) continue; // space and no-break space
            bool any = false;
            for (int y = 0; y < h && !any; ++y)
                for (int x = 0; x < w; ++x) any = any || glyph_bit(*f, n, x, y);
            EXPECT_TRUE(any) << "glyph " << n;
        }
    }
    // The VGA "A".
    const uint8_t a[8] = {0x38, 0x6c, 0xc6, 0xfe, 0xc6, 0xc6, 0xc6, 0x00};
    EXPECT_EQ(std::memcmp(glyph_bits(font_vga_8x8, 'A'), a, 8), 0);
    // Each 4 x 6 row is stored in both nibbles.
    for (int i = 0; i < 256 * 6; ++i) EXPECT_EQ(font_mini_4x6.data[i] >> 4, font_mini_4x6.data[i] & 15) << i;
}

// ---- bitmap glyph golden pixels ----

// The glyph as the documented drawing rule places it, into the model.
void model_glyph(ModelScreen &m, const kavoz_font_desc &f, uint32_t n, int x, int y, uint32_t flags, uint32_t c)
{
    const bool attr = flags & 1;
    const int xs = attr && (flags & 4) ? 2 : 1, ys = attr && (flags & 8) ? 2 : 1;
    const bool stripes = attr && (flags & 0x40);
    for (int r = 0; r < ys * (int)f.height; ++r) {
        if (stripes && ys == 2 && (r & 1)) continue;
        for (int q = 0; q < xs * (int)f.width; ++q) {
            if (stripes && xs == 2 && !(q & 1)) continue;
            if (glyph_bit(f, n, q / xs, r / ys)) m.set(x + q, y + r, c);
        }
    }
}

struct GlyphCase {
    const kavoz_font_desc *font;
    uint32_t glyph;
    int x, y;
    uint32_t flags;
};

class GlyphGolden : public ::testing::TestWithParam<int> {};

TEST_P(GlyphGolden, MatchesFontTableAndPixelFormat)
{
    const int bpp = GetParam();
    const uint32_t colour = bpp == 16 ? 0xF81Fu : 9u;
    const GlyphCase cases[] = {
        {&font_vga_8x8, 'A', 0, 0, 0x00},   {&font_vga_8x8, 'A', 0, 0, 0x05}, // 16 x 8
        {&font_vga_8x8, 'A', 0, 0, 0x45},   {&font_vga_8x8, 'g', 3, 2, 0x09},   {&font_vga_8x8, 0xB2, 1, 1, 0x4D},
        {&font_vga_8x8, '@', 5, 3, 0x0C}, // bit 0 clear: no scaling
        {&font_vga_8x16, 0x03, 7, 0, 0x00}, {&font_vga_8x16, 'Q', 2, 1, 0x05},  {&font_mini_4x6, 'k', 1, 1, 0x00},
        {&font_mini_4x6, 'k', 1, 1, 0x05},  {&font_mini_4x6, 0x02, 0, 0, 0x0D}, {&font_mini_4x6, 'W', 9, 4, 0x4D},
        {&font_vga_8x8, 'M', -3, -2, 0x00}, {&font_vga_8x8, 'M', 28, 20, 0x0D}, // partly off screen
    };
    for (const GlyphCase &c : cases) {
        SCOPED_TRACE(std::string(c.font->name) + " glyph " + std::to_string(c.glyph) + " flags " +
                     std::to_string(c.flags));
        TextScreen s(32, 24, bpp);
        EXPECT_EQ(kavoz_disp_drawCharacterFromFont(&s.vm, c.font, c.glyph, c.x, c.y, colour, 0, c.flags), 0);
        ModelScreen m(s);
        model_glyph(m, *c.font, c.glyph, c.x, c.y, c.flags, colour);
        EXPECT_EQ(s.screen(), m.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Bpp, GlyphGolden, ::testing::Values(4, 16));

TEST(Glyph, WideFourBySixIsTheSameShapeDoubled)
{
    TextScreen a(32, 16, 4), b(32, 16, 4);
    kavoz_disp_drawCharacterFromFont(&a.vm, &font_mini_4x6, 'R', 0, 0, 5, 0, 0);
    kavoz_disp_drawCharacterFromFont(&b.vm, &font_mini_4x6, 'R', 0, 0, 5, 0, 0x05);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(b.px(x, y), a.px(x / 2, y)) << x << "," << y;
    EXPECT_EQ(b.ink().x1, a.ink().x1 * 2);
}

TEST(Glyph, CallerBitsNarrowerThanAByteKeepTheirShapeWhenDoubled)
{
    // Four-pixel rows in the high nibble only (the documented row format).
    const uint8_t bits[3] = {0x80, 0x40, 0x30};
    TextScreen s(16, 8, 4);
    kavoz_disp_drawCharacterFromBytes(&s.vm, bits, 4, 3, 0, 0, 7, 0, 0x05);
    TextScreen::Box box = s.ink();
    EXPECT_EQ(box, (TextScreen::Box{0, 0, 8, 3}));
    EXPECT_EQ(s.px(0, 0), 7u);
    EXPECT_EQ(s.px(1, 0), 7u);
    EXPECT_EQ(s.px(2, 1), 7u);
    EXPECT_EQ(s.px(7, 2), 7u);
    EXPECT_EQ(s.px(4, 0), 0u);
}

TEST(Glyph, SolidBackgroundMovesWithTheCameraAndKeepsThePen)
{
    for (int bpp : {4, 16}) {
        TextScreen s(32, 24, bpp);
        s.ram->drawstate->camera_x = 2;
        s.ram->drawstate->camera_y = 1;
        s.ram->drawstate->pen = 0xA5C3E1F7u;
        const uint32_t fg = bpp == 16 ? 0xFFFFu : 7u, bg = bpp == 16 ? 0x1234u : 3u;
        kavoz_disp_drawCharacterFromFont(&s.vm, &font_vga_8x8, 'H', 10, 6, fg, bg, 0x11);
        EXPECT_EQ(s.ram->drawstate->pen, 0xA5C3E1F7u) << bpp;
        ModelScreen m(s);
        for (int y = 6 - 1; y <= 6 + 8 - 1; ++y)
            for (int x = 10 - 1; x <= 10 + 8 - 1; ++x) m.set(x - 2, y - 1, bg);
        model_glyph(m, font_vga_8x8, 'H', 8, 5, 0x11, fg);
        EXPECT_EQ(s.screen(), m.bytes) << bpp;
    }
}

TEST(Glyph, ClipAndDrawTarget)
{
    TextScreen s(32, 24, 4);
    kavoz_disp_clip(s.ram, 2, 2, 4, 3, false);
    kavoz_disp_drawCharacterFromFont(&s.vm, &font_vga_8x8, 0xDB, 0, 0, 6, 0, 0);
    EXPECT_EQ(s.ink(), (TextScreen::Box{2, 2, 6, 5}));
    // Wholly outside: nothing, even with a solid background.
    TextScreen t(32, 24, 4);
    kavoz_disp_clip(t.ram, 0, 0, 8, 8, false);
    kavoz_disp_drawCharacterFromFont(&t.vm, &font_vga_8x8, 0xDB, 9, 0, 6, 2, 0x11);
    EXPECT_EQ(t.ink().x0, -1);
    // Sprite sheet as the draw target.
    TextScreen u(32, 24, 4);
    u.ram->hwstate->draw_target = 0;
    kavoz_disp_drawCharacterFromFont(&u.vm, &font_vga_8x8, 0xDB, 0, 0, 6, 0, 0);
    EXPECT_EQ(u.ink().x0, -1);
    EXPECT_EQ(u.def->ops.getPixel(u.ram, 7, 7, u.ram->gfx), 6u);
}

TEST(Glyph, FontChoiceAndGlyphBounds)
{
    TextScreen s(32, 24, 4);
    // No descriptor and no fonts: nothing.
    kavoz_disp_drawCharacterFromFont(&s.vm, nullptr, 'A', 0, 0, 5, 0, 0);
    EXPECT_EQ(s.ink().x0, -1);
    // No GB2312 font: the system font with the low 8 bits.
    s.vm.sysFont = &font_vga_8x8;
    kavoz_disp_drawCharacterFromFont(&s.vm, nullptr, 0x100 + 0xDB, 0, 0, 5, 0, 0);
    EXPECT_EQ(s.ink(), (TextScreen::Box{0, 0, 8, 8}));
    // A glyph number beyond the font's glyphs draws nothing.
    TextScreen t(32, 24, 4);
    kavoz_disp_drawCharacterFromFont(&t.vm, &font_vga_8x8, 256, 0, 0, 5, 0, 0);
    kavoz_disp_drawCharacterFromFont(&t.vm, &font_vga_8x8, 0xFFFFFFFFu, 0, 0, 5, 0, 0);
    EXPECT_EQ(t.ink().x0, -1);
}

TEST(Glyph, GB2312BitmapFontGlyphNumbers)
{
    // A 16 x 16 GB2312 font made here: glyph n is lit in row n % 16 only.
    const uint32_t count = kavoz_font_gb2312_glyph(0x7E, 0x7E) + 1;
    std::vector<uint8_t> data(static_cast<size_t>(count) * 32, 0);
    const uint32_t zhong = kavoz_font_gb2312_glyph(0x56, 0x50); // U+4E2D is D6 D0
    EXPECT_EQ(zhong, 0xD6u * 191 + 0xD0 - 24703);
    data[zhong * 32 + (zhong % 16) * 2] = 0xFF;
    const kavoz_font_desc hz = {2, "hz16", 16, 16, 18, data.data(), count};
    TextScreen s(32, 24, 4);
    s.vm.gbFont = &hz;
    EXPECT_EQ(kavoz_disp_drawCharacter(&s.vm, 0x4E2D, 0, 0, 4, 0, 0), 0);
    EXPECT_EQ(s.ink(), (TextScreen::Box{0, static_cast<int>(zhong % 16), 8, static_cast<int>(zhong % 16) + 1}));
}

// ---- TrueType path through the seam ----

struct FakeTtf {
    static FakeTtf *current;
    std::string name;
    int32_t size = 0;
    uint32_t code = 0;
    int calls = 0;
    bool found = true;
    kavoz_disp_ttf_glyph glyph{};
    std::vector<uint8_t> bitmap;
    FakeTtf()
    {
        current = this;
        kavoz_disp_set_ttf_lookup(&lookup);
    }
    ~FakeTtf()
    {
        kavoz_disp_set_ttf_lookup(nullptr);
        current = nullptr;
    }
    static bool lookup(kavoz_font_manager_t *, const char *name, int32_t size, uint32_t code, kavoz_disp_ttf_glyph *out)
    {
        FakeTtf *f = current;
        ++f->calls;
        f->name = name;
        f->size = size;
        f->code = code;
        if (!f->found) return false;
        *out = f->glyph;
        out->bitmap = f->bitmap.data();
        return true;
    }
    // A w x h 8-bit coverage glyph with every pixel at `k`.
    void coverage(int w, int h, uint8_t k, int ascent = 10, int yoff = -8)
    {
        bitmap.assign(static_cast<size_t>(w) * h, k);
        glyph = {0, static_cast<int16_t>(yoff), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, nullptr, ascent};
    }
};
FakeTtf *FakeTtf::current = nullptr;

TEST(GlyphTtf, NoLookupOrNoFontDrawsNothing)
{
    TextScreen s(32, 24, 4);
    EXPECT_EQ(kavoz_disp_drawCharacter(&s.vm, 0x4E2D, 0, 0, 5, 0, 0), 0);
    FakeTtf fake;
    fake.found = false;
    EXPECT_EQ(kavoz_disp_drawCharacter(&s.vm, 0x4E2D, 0, 0, 5, 0, 0), 0);
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.name, "default");
    EXPECT_EQ(fake.size, 16);
    EXPECT_EQ(s.ink().x0, -1);
    // A system font takes code points below 256 away from TrueType.
    s.vm.sysFont = &font_vga_8x8;
    kavoz_disp_drawCharacter(&s.vm, 'A', 0, 0, 5, 0, 0);
    EXPECT_EQ(fake.calls, 1);
}

TEST(GlyphTtf, PlacementAndExtraAdvance)
{
    TextScreen s(64, 40, 4);
    FakeTtf fake;
    std::strcpy(s.ram->drawstate->font_name, "ascii");
    s.ram->drawstate->text_size = 16;
    // 12 wide in an 8-pixel cell (code point below 256): 2 pixels stick out.
    fake.coverage(12, 5, 255);
    EXPECT_EQ(kavoz_disp_drawCharacter(&s.vm, 'W', 10, 4, 3, 0, 0), 2);
    EXPECT_EQ(fake.name, "ascii");
    // left = 10 + ((8 - 12) >> 1) = 8; top = 4 + 10 - 8 = 6.
    EXPECT_EQ(s.ink(), (TextScreen::Box{8, 6, 20, 11}));
    // Narrow glyph: no extra advance, centred in the cell.
    TextScreen t(64, 40, 4);
    fake.coverage(4, 4, 255);
    EXPECT_EQ(kavoz_disp_drawCharacter(&t.vm, 0x4E2D, 0, 0, 3, 0, 0), 0);
    EXPECT_EQ(t.ink(), (TextScreen::Box{6, 2, 10, 6}));
    // Wide flag doubles both the glyph and the cell.
    TextScreen u(64, 40, 4);
    fake.coverage(12, 5, 255);
    EXPECT_EQ(kavoz_disp_drawCharacter(&u.vm, 'W', 10, 4, 3, 0, 0x05), 4);
}

TEST(GlyphTtf, ThresholdBySizeOnIndexedSpecs)
{
    struct Row {
        int size;
        uint8_t k;
        bool drawn;
    } rows[] = {{24, 95, false},  {24, 96, true},  {25, 118, false}, {25, 119, true}, {71, 160, false},
                {72, 161, false}, {72, 176, true}, {96, 195, false}, {96, 196, true}};
    FakeTtf fake;
    for (const Row &r : rows) {
        TextScreen s(64, 40, 4);
        s.ram->drawstate->text_size = static_cast<uint16_t>(r.size);
        fake.coverage(2, 2, r.k);
        kavoz_disp_drawCharacterFromTTF(&s.vm, 0x4E2D, 0, 0, 5, 0, 0);
        EXPECT_EQ(s.ink().x0 >= 0, r.drawn) << r.size << " " << int(r.k);
    }
}

TEST(GlyphTtf, BlendingAt16bpp)
{
    // Red over blue at coverage k, one pixel per row; the cell is 16 wide
    // and the glyph 1, so it lands in column (16 - 1) >> 1 = 7.
    struct Row {
        uint8_t k;
        uint32_t expect;
    } rows[] = {
        {1, 0x001F},              // below 2: nothing
        {2, 0x001F},              // 2: the old pixel stays
        {128, (15u << 11) | 15u}, // 255*128>>8 = 127 -> 15; 255*127>>8 = 126 -> 15
        {64, (7u << 11) | 23u},   // 255*64>>8 = 63 -> 7; 255*191>>8 = 190 -> 23
        {250, 0xF800},            // 250 and above: the colour itself
    };
    FakeTtf fake;
    TextScreen s(16, 16, 16);
    kavoz_disp_cls(s.ram, 0x001F);
    s.ram->drawstate->text_size = 16;
    fake.coverage(1, 1, 0, 0, 0);
    for (int i = 0; i < 5; ++i) {
        fake.bitmap[0] = rows[i].k;
        kavoz_disp_drawCharacterFromTTF(&s.vm, 0x4E2D, 0, i, 0xF800, 0, 0);
        EXPECT_EQ(s.px(7, i), rows[i].expect) << int(rows[i].k);
    }
    // Doubled glyphs never blend: on/off at the size's threshold.
    fake.bitmap[0] = 128;
    kavoz_disp_drawCharacterFromTTF(&s.vm, 0x4E2D, 0, 6, 0xF800, 0, 0x05);
    EXPECT_EQ(s.px(15, 6), 0xF800u);
}

TEST(GlyphTtf, ClipAndCameraCutTheGlyphAsDrawnWhole)
{
    // A glyph of mixed coverage drawn under a clip rectangle (and a camera)
    // equals the same glyph drawn whole with everything outside the clip
    // left as it was, at every depth and for coverage and 1-bit glyphs.
    FakeTtf fake;
    const int w = 11, h = 9;
    for (int bpp : {4, 16, 32}) {
        for (int mono : {0, 1}) {
            for (int cam : {0, 3}) {
                SCOPED_TRACE(testing::Message() << bpp << " bpp, mono " << mono << ", camera " << cam);
                fake.coverage(w, h, 0, 10, -8);
                if (mono) {
                    fake.bitmap.assign(2 * h, 0);
                    for (int i = 0; i < 2 * h; ++i) fake.bitmap[i] = static_cast<uint8_t>(0x5A ^ (i * 37));
                    fake.glyph.info = 1u << 16 | 2u << 24;
                } else {
                    for (int i = 0; i < w * h; ++i) fake.bitmap[i] = static_cast<uint8_t>((i * 53) % 256);
                }
                const uint32_t fg = bpp == 32 ? 0xC0FF8040u : bpp == 16 ? 0xF81Fu : 9u;
                const uint32_t under = bpp == 32 ? 0xFF102030u : bpp == 16 ? 0x07E0u : 2u;
                TextScreen whole(40, 30, bpp), cut(40, 30, bpp);
                for (TextScreen *t : {&whole, &cut}) {
                    kavoz_disp_cls(t->ram, under);
                    t->ram->drawstate->text_size = 16;
                    t->ram->drawstate->camera_x = static_cast<int16_t>(cam);
                    t->ram->drawstate->camera_y = static_cast<int16_t>(-cam);
                }
                kavoz_disp_clip(cut.ram, 13, 7, 6, 5, false);
                kavoz_disp_drawCharacterFromTTF(&whole.vm, 0x4E2D, 10, 4, fg, 0, 0);
                kavoz_disp_drawCharacterFromTTF(&cut.vm, 0x4E2D, 10, 4, fg, 0, 0);
                EXPECT_NE(whole.ink(under).x0, -1);
                for (int y = 0; y < 30; ++y)
                    for (int x = 0; x < 40; ++x) {
                        const bool inside = x >= 13 && x < 19 && y >= 7 && y < 12;
                        ASSERT_EQ(cut.px(x, y), inside ? whole.px(x, y) : under) << x << "," << y;
                    }
            }
        }
    }
}

TEST(GlyphTtf, OneBitGlyphsAndBadFormats)
{
    FakeTtf fake;
    TextScreen s(32, 24, 16);
    // 10 x 2, one bit per pixel, rows 2 bytes apart.
    fake.bitmap = {0xC0, 0x40, 0x00, 0x80};
    fake.glyph = {0, 0, 10, 2, (1u << 16) | (2u << 24), nullptr, 0};
    s.ram->drawstate->text_size = 20; // cell 20: left = (20 - 10) >> 1 = 5
    kavoz_disp_drawCharacterFromTTF(&s.vm, 0x4E2D, 0, 0, 0xFFFF, 0, 0);
    EXPECT_EQ(s.px(5, 0), 0xFFFFu);
    EXPECT_EQ(s.px(6, 0), 0xFFFFu);
    EXPECT_EQ(s.px(7, 0), 0u);
    EXPECT_EQ(s.px(14, 0), 0xFFFFu);
    EXPECT_EQ(s.px(13, 1), 0xFFFFu);
    // Rows shorter than the width, or an unknown format: nothing.
    TextScreen t(32, 24, 16);
    fake.glyph.info = (1u << 16) | (1u << 24);
    EXPECT_EQ(kavoz_disp_drawCharacterFromTTF(&t.vm, 0x4E2D, 0, 0, 0xFFFF, 0, 0), 0);
    fake.glyph.info = 2u << 16;
    EXPECT_EQ(kavoz_disp_drawCharacterFromTTF(&t.vm, 0x4E2D, 0, 0, 0xFFFF, 0, 0), 0);
    EXPECT_EQ(t.ink().x0, -1);
}

} // namespace

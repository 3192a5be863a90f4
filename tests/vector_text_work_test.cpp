// The vector engine's text weighs what the rasteriser will make of each
// glyph before drawing it (each edge the device rows it crosses): a glyph
// over the bound is left out, the glyphs of one draw share one budget, and
// the text says why once. The font is the print tests' zig-zag font: 4,000
// edges across the whole height in 'Z', and here 8 copies of them in 'C'
// (FreeType takes no glyph of more than 32,767 points).
#include <gtest/gtest.h>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

#include <string>
#include <vector>

#include "cart_fixture.h"
#include "truetype_fixture.h"
#include "vector/glyph_work.h"
#include "vector/tvg.h"

namespace {

using namespace tt_test;

constexpr int kW = 3200, kH = 420;
constexpr int kCopiesC = 8;
const char *kLeftOut = "text glyphs left out: ";

class VectorTextWork : public ::testing::Test {
protected:
    void SetUp() override
    {
        tvg_engine_init(0);
        FontSpec spec = zigzag_spec(kCopiesC);
        spec.advances = {500, 1000, 1000, 700}; // the zig-zags side by side
        bytes = build_font(spec);
        ASSERT_EQ(tvg_font_load_data("zz", (const char *)bytes.data(), (uint32_t)bytes.size(), "ttf", true),
                  TVG_RESULT_SUCCESS);
        canvas = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
        tvg_swcanvas_set_target(canvas, px.data(), kW, kW, kH, TVG_COLORSPACE_ARGB8888);
    }
    void TearDown() override
    {
        tvg_canvas_destroy(canvas);
        for (Tvg_Paint t : held) tvg_paint_unref(t, true);
        tvg_font_load_data("zz", nullptr, 0, nullptr, false);
        tvg_engine_term();
    }
    // A text in the zig-zag font at `size` points, its first line's top at 0.
    Tvg_Paint text(const char *s, float size)
    {
        Tvg_Paint t = tvg_text_new();
        tvg_paint_ref(t);
        held.push_back(t);
        EXPECT_EQ(tvg_text_set_font(t, "zz"), TVG_RESULT_SUCCESS);
        tvg_text_set_size(t, size);
        tvg_text_set_text(t, s);
        tvg_text_set_color(t, 0, 0, 0);
        return t;
    }
    void draw(Tvg_Paint t)
    {
        tvg_canvas_remove(canvas, nullptr);
        tvg_canvas_add(canvas, t);
        tvg_canvas_update(canvas);
        tvg_canvas_draw(canvas, true);
        tvg_canvas_sync(canvas);
    }
    // The columns from x0 to x1 hold a drawn pixel.
    bool inked(int x0, int x1) const
    {
        for (int y = 0; y < kH; y++)
            for (int x = x0; x < x1 && x < kW; x++)
                if (px[(size_t)y * kW + x]) return true;
        return false;
    }
    size_t leftOut(const carttest::LogCapture &log, const std::string &why) const
    {
        size_t n = 0;
        for (const std::string &l : log.lines()) n += l.find(kLeftOut + why) != std::string::npos;
        return n;
    }
    Bytes bytes;
    std::vector<uint32_t> px = std::vector<uint32_t>((size_t)kW * kH, 0);
    Tvg_Canvas canvas = nullptr;
    std::vector<Tvg_Paint> held;
};

// Pixels of one font unit at a size in points (96 dots per inch, 1,000 units an em).
double scale(double size) { return size * 96 / 72 / 1000; }
// A zig-zag glyph at a size: each of its 4,000 edges crosses the 1,000 units of its height and costs one more.
double zigzag_work(double size) { return kZigzagPoints * (1000 * scale(size) + 1); }

TEST_F(VectorTextWork, GlyphOverTheBoundIsLeftOutAndSaidOnce)
{
    carttest::LogCapture log;
    // 'C' at 60 points: 8 zig-zags of 80 rows, about 2.6 million
    ASSERT_GT(kCopiesC * zigzag_work(60), tvg::kGlyphWork);
    Tvg_Paint c = text("C", 60);
    draw(c);
    EXPECT_FALSE(inked(0, kW));
    draw(c);
    EXPECT_EQ(leftOut(log, "a glyph's outline costs too much to draw"), 1u);
    // the zig-zag alone at that size is an ordinary glyph
    ASSERT_LT(zigzag_work(60), tvg::kGlyphWork);
    Tvg_Paint z = text("Z", 60);
    draw(z);
    EXPECT_TRUE(inked(0, kW));
    EXPECT_EQ(leftOut(log, ""), 1u);
}

TEST_F(VectorTextWork, OneDrawSharesOneBudget)
{
    carttest::LogCapture log;
    // Eight zig-zags of 360 rows: each within the glyph's bound, the first
    // ones as many as the draw's budget takes.
    const double size = 270, each = zigzag_work(size), adv = 1000 * scale(size);
    ASSERT_LT(each, tvg::kGlyphWork);
    const int fit = (int)(tvg::kTextWork / each);
    ASSERT_LT(fit, 8);
    ASSERT_LE(1000 * scale(size), kH - 2);
    Tvg_Paint t = text("ZZZZZZZZ", size);
    draw(t);
    EXPECT_TRUE(inked((int)((fit - 1) * adv) + 2, (int)(fit * adv) - 2)); // the last that fits
    EXPECT_FALSE(inked((int)(fit * adv) + 2, kW));                        // none after it
    EXPECT_EQ(leftOut(log, "its glyphs cost too much to draw at once"), 1u);
    // a new draw has a new budget: the same glyphs again, said no more
    draw(t);
    EXPECT_TRUE(inked((int)((fit - 1) * adv) + 2, (int)(fit * adv) - 2));
    EXPECT_EQ(leftOut(log, ""), 1u);
    // drawn at half the size, every glyph costs half and all eight fit
    tvg_paint_scale(t, 0.5f);
    draw(t);
    EXPECT_TRUE(inked((int)(7 * adv / 2) + 2, (int)(8 * adv / 2) - 2));
}

// Glyphs wholly outside the target cost nothing: the eight zig-zags moved
// left so that only the last three show, and all three draw.
TEST_F(VectorTextWork, GlyphsOutsideTheTargetCostNothing)
{
    carttest::LogCapture log;
    const double size = 270, adv = 1000 * scale(size);
    Tvg_Paint t = text("ZZZZZZZZ", size);
    tvg_paint_translate(t, (float)(-5 * adv - 4), 0);
    draw(t);
    for (int k = 0; k < 3; k++) EXPECT_TRUE(inked((int)(k * adv) + 2, (int)((k + 1) * adv) - 6)) << k;
    EXPECT_EQ(leftOut(log, ""), 0u);
}

// Bytes the program has allocated and not freed (the sanitizer's own count
// in its build: freed blocks it holds back do not count).
size_t live_bytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A font keeps the outlines of the glyphs it was asked for, but not without
// bound: 400 glyphs of 32,000 points each (the 'C' of the zig-zag font, some
// 280 KiB of outline apiece, from a font file of a few hundred bytes a glyph)
// asked for one after the other leave the program not 100 MiB larger.
TEST(VectorFontOutlines, KeptOutlinesAreBounded)
{
    tvg_engine_init(0);
    FontSpec spec = zigzag_spec(kCopiesC);
    std::vector<Component> parts;
    for (int k = 0; k < kCopiesC; k++) parts.push_back({1, k, 0});
    for (uint16_t k = 0; k < 400; k++) {
        spec.glyphs.push_back(composite_glyph(parts));
        spec.cmap[static_cast<uint16_t>(0x100 + k)] = static_cast<uint16_t>(4 + k);
    }
    Bytes font = build_font(spec);
    ASSERT_EQ(tvg_font_load_data("many", (const char *)font.data(), (uint32_t)font.size(), "ttf", true),
              TVG_RESULT_SUCCESS);
    Tvg_Paint t = tvg_text_new();
    ASSERT_EQ(tvg_text_set_font(t, "many"), TVG_RESULT_SUCCESS);
    tvg_text_set_size(t, 10);
    const size_t before = live_bytes();
    for (uint32_t k = 0; k < 400; k++) {
        char ch[4] = {static_cast<char>(0xC0 | (0x100 + k) >> 6), static_cast<char>(0x80 | ((0x100 + k) & 0x3F)), 0};
        Tvg_Glyph_Metrics m;
        ASSERT_EQ(tvg_text_get_glyph_metrics(t, ch, &m), TVG_RESULT_SUCCESS);
        ASSERT_GT(m.max.x, m.min.x) << k; // the glyph was read
    }
    const size_t grew = live_bytes() - before;
    EXPECT_LT(grew, static_cast<size_t>(4) << 20);
    tvg_paint_unref(t, true);
    tvg_font_load_data("many", nullptr, 0, nullptr, false);
    tvg_engine_term();
}

} // namespace

// An unchanged text is weighed once: drawn again, none of its glyphs (the
// ones left out or the ones drawn) is weighed again; moved, all are.
TEST_F(VectorTextWork, UnchangedTextIsWeighedOnce)
{
    carttest::LogCapture log;
    const double adv = 1000 * scale(60);
    Tvg_Paint t = text("CCZZ", 60); // two glyphs over the bound, two zig-zags
    draw(t);
    const uint64_t first = tvg::glyphsWeighed();
    draw(t);
    EXPECT_EQ(tvg::glyphsWeighed(), first);
    EXPECT_FALSE(inked(0, (int)(2 * adv) - 2));
    EXPECT_TRUE(inked((int)(2 * adv) + 2, (int)(3 * adv) - 2));
    EXPECT_TRUE(inked((int)(3 * adv) + 2, (int)(4 * adv) - 2));
    tvg_paint_translate(t, 10, 0);
    draw(t);
    EXPECT_EQ(tvg::glyphsWeighed(), first + 4);
    EXPECT_FALSE(inked(0, (int)(2 * adv) + 8));
    EXPECT_EQ(leftOut(log, ""), 1u);
}

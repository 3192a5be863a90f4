// The rasteriser's work is weighed before a glyph is rendered: a small font
// whose glyph composes many copies of a long zig-zag is refused at once, and
// a run of renders (one print call) shares one budget. Glyphs are cached by
// glyph and size, so code points that map to one glyph share it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "text/truetype.h"
#include "truetype_fixture.h"

using namespace tt_test;

namespace {

struct FontDeleter {
    void operator()(kavoz_font_t *f) const { kavoz_font_destroy(f); }
};
using FontPtr = std::unique_ptr<kavoz_font_t, FontDeleter>;

class TrueTypeWork : public ::testing::Test {
protected:
    void SetUp() override
    {
        bytes = build_font(zigzag_spec());
        font.reset(kavoz_font_loader_load(kavoz_font_loader_stb(), "zz", bytes.data(), bytes.size(), 16, nullptr));
        ASSERT_NE(font, nullptr);
    }
    Bytes bytes;
    FontPtr font;
};

} // namespace

TEST_F(TrueTypeWork, FontIsSmallAndPassesTheOutlineCheck)
{
    EXPECT_LT(bytes.size(), 24000u); // about 20 KB
    EXPECT_TRUE(kavoz_sfnt_check_glyph(&font->sfnt, 2));
}

// Each edge of the zig-zag crosses 1,000 units of rows, size / 1000 pixels
// a unit, and is one piece: 4,000 edges (the contour's closing one included).
TEST_F(TrueTypeWork, WorkIsTheRowsEachEdgeCrosses)
{
    for (int size : {10, 100, 400}) {
        double expect = kZigzagPoints * (size + 1.0);
        EXPECT_NEAR((double)kavoz_font_stb_glyph_work(font.get(), 1, size), expect, expect * 1e-4) << size;
        EXPECT_NEAR((double)kavoz_font_stb_glyph_work(font.get(), 2, size), kCopies * expect, kCopies * expect * 1e-4)
            << size;
    }
}

TEST_F(TrueTypeWork, ComposedZigzagIsRefusedBeforeRendering)
{
    kavoz_glyph_t g{};
    // 65 x 4,000 edges of 400 rows: about 104 million, far over the glyph's bound
    ASSERT_GT(kavoz_font_stb_glyph_work(font.get(), 2, 400), (uint64_t)KAVOZ_GLYPH_MAX_WORK);
    uint64_t before = kavoz_font_work_used();
    EXPECT_EQ(kavoz_font_get_glyph(font.get(), 'C', 400, &g, nullptr, 0), KAVOZ_FONT_ENOMEM);
    EXPECT_EQ(kavoz_font_work_used(), before); // nothing rendered
    // the zig-zag alone at a small size is an ordinary glyph
    EXPECT_EQ(kavoz_font_get_glyph(font.get(), 'Z', 40, &g, nullptr, 0), KAVOZ_FONT_OK);
    EXPECT_GT(g.width, 0);
    EXPECT_GT(kavoz_font_work_used(), before);
}

// A run shares one budget: renders that would take it past are refused,
// what the cache holds costs nothing.
TEST_F(TrueTypeWork, RunSharesOneBudget)
{
    kavoz_glyph_t g{};
    const uint64_t each = kavoz_font_stb_glyph_work(font.get(), 1, 100);
    {
        kavoz_font_work_run run(each * 2 + each / 2);
        EXPECT_EQ(kavoz_font_work_used(), 0u);
        EXPECT_EQ(kavoz_font_get_glyph(font.get(), 'Z', 100, &g, nullptr, 0), KAVOZ_FONT_OK);
        EXPECT_EQ(kavoz_font_get_glyph(font.get(), 'Z', 101, &g, nullptr, 0), KAVOZ_FONT_OK);
        uint64_t used = kavoz_font_work_used();
        EXPECT_GE(used, each * 2);
        EXPECT_EQ(kavoz_font_get_glyph(font.get(), 'Z', 102, &g, nullptr, 0), KAVOZ_FONT_ENOMEM);
        EXPECT_EQ(kavoz_font_get_glyph(font.get(), 'Z', 100, &g, nullptr, 0), KAVOZ_FONT_OK); // cached
        EXPECT_EQ(kavoz_font_work_used(), used);
        {
            kavoz_font_work_run inner(UINT64_MAX); // shares the outer run's budget
            EXPECT_EQ(kavoz_font_get_glyph(font.get(), 'Z', 102, &g, nullptr, 0), KAVOZ_FONT_ENOMEM);
        }
    }
    // a new run has a new budget
    kavoz_font_work_run run;
    EXPECT_EQ(kavoz_font_get_glyph(font.get(), 'Z', 102, &g, nullptr, 0), KAVOZ_FONT_OK);
}

TEST_F(TrueTypeWork, CodePointsOfOneGlyphShareItsCacheEntry)
{
    kavoz_glyph_t a{}, b{};
    ASSERT_EQ(kavoz_font_get_glyph(font.get(), 'S', 20, &a, nullptr, 0), KAVOZ_FONT_OK);
    uint32_t count = font->cache.count;
    uint64_t used = kavoz_font_work_used();
    ASSERT_EQ(kavoz_font_get_glyph(font.get(), 's', 20, &b, nullptr, 0), KAVOZ_FONT_OK);
    EXPECT_EQ(font->cache.count, count);
    EXPECT_EQ(b.bitmap, a.bitmap);
    EXPECT_EQ(kavoz_font_work_used(), used);
    // another size is another entry
    ASSERT_EQ(kavoz_font_get_glyph(font.get(), 's', 21, &b, nullptr, 0), KAVOZ_FONT_OK);
    EXPECT_EQ(font->cache.count, count + 1);
}

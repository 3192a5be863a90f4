// The rasteriser's work is weighed before a glyph is rendered: a small font
// whose glyph composes many copies of a long zig-zag is refused at once, and
// a run of renders (one print call) shares one budget. Glyphs are cached by
// glyph and size, so code points that map to one glyph share it, and so are
// refusals: a glyph refused at a size is weighed once. A composite is weighed
// from its parts without its outline being made.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "cart_fixture.h"
#include "text/font_draw.h"
#include "text/print.h"
#include "text/truetype.h"
#include "text_fixture.h"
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

// Components placed with a scale: the work follows the rasteriser, which
// scales a component's points by the matrix and then by the length of each
// of its columns (0.5 twice: a quarter).
TEST_F(TrueTypeWork, WorkOfScaledComponents)
{
    struct Case {
        const char *what;
        uint16_t flags;
        std::vector<int16_t> scale;
        double rows; // font units each edge crosses
    } cases[] = {
        {"one scale", 8, {0x2000}, 250},
        {"x and y scales", 64, {0x4000, 0x2000}, 250},
        {"y scale 1", 64, {0x2000, 0x4000}, 1000},
    };
    for (const Case &c : cases) {
        FontSpec spec = zigzag_spec();
        spec.glyphs.push_back(composite_glyph({{1, 0, 0, c.flags, c.scale}, {1, 300, 0, c.flags, c.scale}}));
        Bytes b = build_font(spec);
        FontPtr f(kavoz_font_loader_load(kavoz_font_loader_stb(), "zs", b.data(), b.size(), 16, nullptr));
        ASSERT_NE(f, nullptr);
        for (int size : {10, 100}) {
            double expect = 2 * kZigzagPoints * (c.rows * size / 1000 + 1);
            EXPECT_NEAR((double)kavoz_font_stb_glyph_work(f.get(), 4, size), expect, expect * 1e-4) << c.what << size;
        }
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

namespace {

kavoz_font_stats_t since(const kavoz_font_stats_t &a)
{
    kavoz_font_stats_t b = kavoz_font_stats();
    return {b.weighed - a.weighed, b.checked - a.checked, b.points - a.points};
}

size_t told(const carttest::LogCapture &log)
{
    size_t n = 0;
    for (const std::string &l : log.lines()) n += l.find("glyphs left out") != std::string::npos;
    return n;
}

// A print of every printable character in a font that maps them all to one
// composite of 65 zig-zags (about 20 KB), through a VM's own font manager.
class TrueTypePrint : public ::testing::Test {
protected:
    void SetUp() override
    {
        FontSpec spec = zigzag_spec();
        for (uint16_t c = 32; c < 127; c++) spec.cmap[c] = 2;
        bytes = build_font(spec);
        manager = kavoz_font_manager_create(kavoz_font_loader_stb());
        ASSERT_TRUE(kavoz_font_manager_add_font(
            manager, kavoz_font_loader_load(kavoz_font_loader_stb(), "zz", bytes.data(), bytes.size(), 256, nullptr)));
        screen.vm.fontManager = manager;
        lookup = kavoz_disp_get_ttf_lookup();
        kavoz_disp_set_ttf_lookup(kavoz_font_ttf_lookup);
        for (char c = 32; c < 127; c++) line += c;
    }
    void TearDown() override
    {
        kavoz_disp_set_ttf_lookup(lookup);
        kavoz_font_manager_destroy(manager);
    }
    kavoz_font_stats_t print(int size)
    {
        kavoz_font_stats_t before = kavoz_font_stats();
        kavoz_disp_print_xyc(&screen.vm, line.data(), (int32_t)line.size(), 0, 0, 0xFFFF, 0, size, "zz");
        return since(before);
    }
    Bytes bytes;
    kavoz_font_manager_t *manager = nullptr;
    kavoz_disp_ttf_lookup_fn lookup = nullptr;
    TextScreen screen{240, 240, 16};
    std::string line;
};

} // namespace

// The composite is refused once for its size, from its parts' counts (the
// zig-zag's outline is made once, the composite's 65 copies never), and the
// refusal is remembered: the next prints weigh nothing. Said once.
TEST_F(TrueTypePrint, RefusedGlyphIsWeighedOnceAndToldOnce)
{
    carttest::LogCapture log;
    kavoz_font_stats_t first = print(40);
    EXPECT_EQ(first.weighed, 1u);
    EXPECT_LE(first.points, (uint64_t)kZigzagPoints + 100);
    for (int i = 0; i < 2; i++) {
        kavoz_font_stats_t again = print(40);
        EXPECT_EQ(again.weighed, 0u);
        EXPECT_EQ(again.points, 0u);
        EXPECT_EQ(again.checked, 0u);
    }
    // another size is weighed once more, and not told again
    EXPECT_EQ(print(41).weighed, 1u);
    EXPECT_EQ(print(41).weighed, 0u);
    EXPECT_EQ(told(log), 1u);
}

// Composites that nest past the reader's depth, refer to themselves or use
// more points in all than a glyph may are refused when first drawn, and not
// read again; sound ones that cost too much or are too large are weighed
// from their parts (the zig-zag made once) and their refusal remembered.
TEST(TrueTypeHostile, CompositesAreRefusedOnceWithoutTheirOutlines)
{
    struct Case {
        const char *what;
        std::vector<Bytes> extra; // glyphs 4 on; 'H' maps to the last
        int result;
    };
    auto chain = [](int levels, int width) {
        std::vector<Bytes> g;
        for (int k = 0; k < levels; k++) {
            std::vector<Component> parts;
            for (int i = 0; i < width; i++) parts.push_back({uint16_t(k ? 3 + k : 1), i, 0});
            g.push_back(composite_glyph(parts));
        }
        return g;
    };
    auto many = [](uint16_t glyph, int count) {
        std::vector<Component> parts;
        for (int i = 0; i < count; i++) parts.push_back({glyph, i, 0});
        return composite_glyph(parts);
    };
    Case cases[] = {
        {"refers to itself", {many(4, 200)}, KAVOZ_FONT_ENOTFOUND},
        {"a loop of two", {many(5, 100), many(4, 100)}, KAVOZ_FONT_ENOTFOUND},
        {"nested past the depth, two wide", chain(12, 2), KAVOZ_FONT_ENOTFOUND},
        {"more points than a glyph may have", {many(1, 66)}, KAVOZ_FONT_ENOTFOUND},
        {"sound, three deep: 4 x 4 x 4 zig-zags", chain(3, 4), KAVOZ_FONT_ENOMEM},
        {"sound, but too wide a box", {composite_glyph({{1, 0, 0}, {1, 30000, 0}})}, KAVOZ_FONT_ENOMEM},
    };
    for (const Case &c : cases) {
        FontSpec spec = zigzag_spec();
        spec.glyphs.insert(spec.glyphs.end(), c.extra.begin(), c.extra.end());
        spec.cmap['H'] = uint16_t(spec.glyphs.size() - 1);
        Bytes b = build_font(spec);
        FontPtr f(kavoz_font_loader_load(kavoz_font_loader_stb(), "zh", b.data(), b.size(), 16, nullptr));
        ASSERT_NE(f, nullptr) << c.what;
        kavoz_glyph_t g{};
        kavoz_font_stats_t before = kavoz_font_stats();
        EXPECT_EQ(kavoz_font_get_glyph(f.get(), 'H', 100, &g, nullptr, 0), c.result) << c.what;
        kavoz_font_stats_t first = since(before);
        EXPECT_LE(first.checked, 1u) << c.what;
        EXPECT_LE(first.points, (uint64_t)kZigzagPoints + 100) << c.what;
        before = kavoz_font_stats();
        EXPECT_EQ(kavoz_font_get_glyph(f.get(), 'H', 100, &g, nullptr, 0), c.result) << c.what;
        kavoz_font_stats_t again = since(before);
        EXPECT_EQ(again.checked, 0u) << c.what;
        EXPECT_EQ(again.weighed, 0u) << c.what;
        EXPECT_EQ(again.points, 0u) << c.what;
    }
}

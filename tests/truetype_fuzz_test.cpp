// Font files from carts are outside input: malformed fonts must be refused or
// drawn as nothing, never read outside their data.

#include <gtest/gtest.h>
#include <string.h>

#include <random>

#include "text/sfnt.h"
#include "text/truetype.h"
#include "truetype_fixture.h"

using namespace tt_test;

namespace {

// 'o' has a curved outline, 'C' is a composite of 'o' and 'I', 'I' a bar.
FontSpec curved_spec()
{
    FontSpec s;
    s.units_per_em = 1024;
    s.ascender = 768;
    s.descender = -256;
    s.glyphs = {
        square_glyph(0, 0, 256, 384),
        outline_glyph({{{0, 300, false}, {300, 600, false}, {600, 300, false}, {300, 0, false}},
                       {{200, 300, true}, {300, 200, true}, {400, 300, true}, {300, 400, false}}}),
        square_glyph(50, 0, 150, 700),
        composite_glyph({{1, 0, 0}, {2, 600, 0}, {1, 100, 100, 8, {0x2000}}}),
    };
    s.advances = {300, 640, 200, 900};
    s.cmap = {{'o', 1}, {'I', 2}, {'C', 3}};
    return s;
}

// curved_spec with composites that nest: 'A' places 'C' (itself a
// composite) and 'o' turned by a two-by-two matrix.
FontSpec nested_spec()
{
    FontSpec s = curved_spec();
    s.glyphs.push_back(composite_glyph({{3, 0, 0}, {1, 200, 100, 128, {0x2D41, 0x2D41, -0x2D41, 0x2D41}}}));
    s.cmap['A'] = 4;
    return s;
}

// Renders the first `count` of a set of code points at each size.
int render_all(kavoz_font_t *f, std::initializer_list<int> sizes = {7, 16, 33}, size_t count = 11)
{
    static const uint32_t cps[] = {'o', 'C', 'A', 0xE9, ' ', 'I', 'a', 'g', '@', 0x4E2D, 0x1F600};
    int drawn = 0;
    for (int size : sizes) {
        for (size_t i = 0; i < count && i < sizeof(cps) / sizeof(cps[0]); i++) {
            uint32_t cp = cps[i];
            kavoz_glyph_t g;
            int r = kavoz_font_get_glyph(f, cp, size, &g, nullptr, 0);
            EXPECT_TRUE(r == 0 || r == 2 || r == 9) << r;
            if (r == 0 && g.bitmap) {
                // touch every byte of the bitmap so the sanitizer sees its extent
                size_t n = KAVOZ_GLYPH_FORMAT(g.info) ? size_t(KAVOZ_GLYPH_PITCH(g.info)) * g.height
                                                      : size_t(g.width) * g.height;
                unsigned sum = 0;
                for (size_t i = 0; i < n; i++) sum += g.bitmap[i];
                drawn += sum > 0;
            }
        }
    }
    kavoz_font_get_vmetrics(f, 20);
    return drawn;
}

kavoz_font_t *load(const Bytes &b, bool mono = false)
{
    return kavoz_font_loader_load(mono ? kavoz_font_loader_stb_mono() : kavoz_font_loader_stb(), "f", b.data(),
                                  b.size(), 64, nullptr);
}

// Glyph 3 of curved_spec replaced, then 'C' (glyph 3) rendered.
int render_c(const Bytes &glyph3)
{
    FontSpec s = curved_spec();
    s.glyphs[3] = glyph3;
    Bytes b = build_font(s);
    kavoz_font_t *f = load(b);
    if (!f) return -1;
    kavoz_glyph_t g;
    int r = kavoz_font_get_glyph(f, 'C', 16, &g, nullptr, 0);
    kavoz_font_destroy(f);
    return r;
}

} // namespace

TEST(TrueTypeInput, CurvedAndCompositeGlyphsRender)
{
    Bytes b = build_font(curved_spec());
    kavoz_font_t *f = load(b);
    ASSERT_NE(f, nullptr);
    kavoz_glyph_t g;
    ASSERT_EQ(kavoz_font_get_glyph(f, 'o', 64, &g, nullptr, 0), 0);
    EXPECT_EQ(g.width, 38);                // 600 units at 1/16
    EXPECT_EQ(g.bitmap[19 * 38 + 8], 255); // ring at the left, hole in the middle
    EXPECT_EQ(g.bitmap[19 * 38 + 19], 0);
    ASSERT_EQ(kavoz_font_get_glyph(f, 'C', 64, &g, nullptr, 0), 0);
    EXPECT_EQ(g.x, 0);
    EXPECT_EQ(g.width, 63); // the box of the composite header: 1000 units
    kavoz_font_destroy(f);
}

TEST(TrueTypeInput, MalformedGlyphsAreDrawnAsNothing)
{
    struct Case {
        const char *what;
        Bytes glyph;
    } cases[] = {
        {"component refers to itself", composite_glyph({{3, 0, 0}})},
        {"component chain loops", composite_glyph({{1, 0, 0}, {3, 5, 5}})},
        {"point-matching arguments",
         [] {
             Bytes g = composite_glyph({{1, 0, 0}});
             set16(g, 10, 1); // flags: words, but no x/y offsets
             return g;
         }()},
        {"transformed beyond 16 bits",
         composite_glyph({{1, 32000, 0}, {1, 0, 0, 128, {0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF}}})},
        {"lone off-curve point", outline_glyph({{{10, 10, false}}})},
        {"contour count beyond the data",
         [] {
             Bytes g = square_glyph(0, 0, 10, 10);
             set16(g, 0, 200);
             return g;
         }()},
        {"point count beyond the data",
         [] {
             Bytes g = square_glyph(0, 0, 10, 10);
             set16(g, 10, 0xFFFE);
             return g;
         }()},
        {"instructions beyond the data",
         [] {
             Bytes g = square_glyph(0, 0, 10, 10);
             set16(g, 12, 0x4000);
             return g;
         }()},
        {"header cut short", Bytes{0, 1, 0, 0, 0, 0, 0, 0}},
    };
    for (auto &c : cases) EXPECT_EQ(render_c(c.glyph), 9) << c.what;
    // and a sound composite still draws
    EXPECT_EQ(render_c(composite_glyph({{1, 0, 0}, {2, 10, 0}})), 0);
}

TEST(TrueTypeInput, DeepCompositeNestingIsRefused)
{
    FontSpec s = curved_spec();
    // glyph 4 .. 13 each use the previous one: 'C' maps to the deepest
    for (uint16_t i = 0; i < 10; i++) s.glyphs.push_back(composite_glyph({{uint16_t(3 + i), 1, 0}}));
    s.cmap['C'] = uint16_t(s.glyphs.size() - 1);
    s.cmap['D'] = 6; // three levels: fine
    Bytes b = build_font(s);
    kavoz_font_t *f = load(b);
    ASSERT_NE(f, nullptr);
    kavoz_glyph_t g;
    EXPECT_EQ(kavoz_font_get_glyph(f, 'C', 16, &g, nullptr, 0), 9);
    EXPECT_EQ(kavoz_font_get_glyph(f, 'D', 16, &g, nullptr, 0), 0);
    kavoz_font_destroy(f);
}

TEST(TrueTypeInput, TableFaults)
{
    Bytes good = build_font(curved_spec());
    kavoz_sfnt_t sf;
    ASSERT_EQ(kavoz_sfnt_open(&sf, good.data(), good.size()), 0);
    EXPECT_EQ(kavoz_sfnt_open(nullptr, good.data(), good.size()), 16);
    EXPECT_EQ(kavoz_sfnt_open(&sf, nullptr, 10), 16);

    auto with = [&](size_t at, uint16_t v) {
        Bytes b = good;
        set16(b, at, v);
        return b;
    };
    ASSERT_EQ(kavoz_sfnt_open(&sf, good.data(), good.size()), 0);
    uint32_t hhea = sf.hhea, head = sf.head, loca = sf.loca;
    struct Case {
        const char *what;
        Bytes font;
        int result;
    } cases[] = {
        {"no horizontal metrics", with(hhea + 34, 0), 9},
        {"more long metrics than the table holds", with(hhea + 34, 500), 9},
        {"units per em 0", with(head + 18, 0), 9},
        {"unknown location format", with(head + 50, 2), 9},
        {"table count beyond the file", with(4, 4000), 9},
        {"collection pointing outside",
         [&] {
             Bytes b = {'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0x7F, 0, 0, 0};
             return b;
         }(),
         9},
    };
    for (auto &c : cases) {
        kavoz_sfnt_t t;
        EXPECT_EQ(kavoz_sfnt_open(&t, c.font.data(), c.font.size()), c.result) << c.what;
        kavoz_font_t *f = load(c.font);
        EXPECT_EQ(f, nullptr) << c.what;
        kavoz_font_destroy(f);
    }

    // glyph data past the glyf table: only that glyph is lost
    Bytes far = good;
    far[loca + 4 * 3] = 0x10; // end of glyph 2 far away (long offsets)
    kavoz_font_t *f = load(far);
    ASSERT_NE(f, nullptr);
    kavoz_glyph_t g;
    EXPECT_EQ(kavoz_font_get_glyph(f, 'I', 16, &g, nullptr, 0), 9);
    EXPECT_EQ(kavoz_font_get_glyph(f, 'o', 16, &g, nullptr, 0), 0);
    kavoz_font_destroy(f);
}

TEST(TrueTypeInput, GlyphCountLimitedToTheLocationTable)
{
    FontSpec s = curved_spec();
    s.cmap['Z'] = 40; // beyond every table
    Bytes b = build_font(s);
    kavoz_sfnt_t sf;
    ASSERT_EQ(kavoz_sfnt_open(&sf, b.data(), b.size()), 0);
    EXPECT_EQ(sf.num_glyphs, 4u);
    EXPECT_EQ(kavoz_sfnt_glyph_index(&sf, 'Z'), 0u);
    EXPECT_EQ(kavoz_sfnt_glyph_index(&sf, 'C'), 3u);
    // a maximum-profile count larger than the location table
    Bytes big = b;
    kavoz_sfnt_t t;
    for (size_t i = 0; i + 4 <= big.size(); i++)
        if (memcmp(&big[i], "maxp", 4) == 0) {
            uint32_t off = uint32_t(big[i + 8]) << 24 | big[i + 9] << 16 | big[i + 10] << 8 | big[i + 11];
            set16(big, off + 4, 0xFFFF);
            break;
        }
    ASSERT_EQ(kavoz_sfnt_open(&t, big.data(), big.size()), 0);
    EXPECT_EQ(t.num_glyphs, 4u);
    EXPECT_EQ(kavoz_sfnt_advance(&t, 1000), kavoz_sfnt_advance(&t, 3)); // last long metric
}

// Bounded fuzz: mutated real and built fonts are loaded with both loaders and
// a few glyphs rendered. Any outcome but a crash or a read outside the data
// is acceptable.
TEST(TrueTypeInput, MutatedFontsFuzz)
{
    kavoz_font_init();
    std::vector<Bytes> seeds;
    seeds.push_back(build_font(curved_spec()));
    seeds.push_back(build_font(nested_spec()));
    for (const char *key : {"ascii", "mascii", "dig"}) {
        size_t size = 0;
        const uint8_t *p = kavoz_font_filetbl_get(key, &size);
        ASSERT_NE(p, nullptr);
        seeds.emplace_back(p, p + size);
    }
    for (auto &s : seeds) {
        kavoz_font_t *f = load(s);
        ASSERT_NE(f, nullptr);
        EXPECT_GT(render_all(f), 0);
        kavoz_font_destroy(f);
    }

    std::mt19937 rng(20240611);
    int loaded = 0, iterations = 1500;
    for (int it = 0; it < iterations; it++) {
        const Bytes &seed = seeds[it % seeds.size()];
        Bytes b = seed;
        int kind = rng() % 4;
        // most mutations near the front, where the directory and the small tables are
        size_t span = (rng() % 2) ? std::min<size_t>(b.size(), 4096) : b.size();
        int edits = 1 + rng() % 12;
        for (int e = 0; e < edits; e++) {
            size_t at = rng() % span;
            switch (kind) {
            case 0: b[at] = uint8_t(rng()); break;
            case 1: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 2: {
                static const uint16_t extremes[] = {0, 1, 0x7FFF, 0x8000, 0xFFFF, 0xFFFE};
                if (at + 1 < b.size()) set16(b, at & ~size_t(1), extremes[rng() % 6]);
                break;
            }
            default: b[at] = uint8_t(b[at] + 1 - 2 * (rng() % 2)); break;
            }
        }
        if (rng() % 8 == 0) b.resize(rng() % b.size());
        kavoz_font_t *f = load(b, it % 2);
        if (!f) continue;
        loaded++;
        // small sizes: a mutated outline may span the whole 16-bit range
        render_all(f, {5, 9}, 6);
        kavoz_font_destroy(f);
    }
    EXPECT_GT(loaded, iterations / 4); // the fuzz reached the glyph code
}

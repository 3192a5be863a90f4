/*
 * Tests the font layer through its C interface: the file table of embedded font data, font
 * managers that load and look up fonts by name, glyph rendering with its metrics, 1-bit output and
 * result codes, fallback chains across managers, and the per-font glyph cache with its
 * time-ordered eviction. Fonts come either from the file table or from build_font, which assembles
 * a TrueType file from a FontSpec. box_spec gives a font whose glyph boxes land on whole pixels at
 * size 16, so expected metrics can be worked out by hand. The fixture calls kavoz_font_init before
 * each test, and the global manager and file table persist from one test to the next.
 */
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "text/truetype.h"
#include "truetype_fixture.h"

using namespace tt_test;

namespace {

// Keys the file table is expected to hold after kavoz_font_init; the first test walks every one.
const char *const kKeys[] = {"ascii", "mascii", "wascii", "DIN_VELDAR_Bold", "dig", "gp", "vampire", "default"};

Bytes embedded(const char *key)
{
    size_t size = 0;
    const uint8_t *p = kavoz_font_filetbl_get(key, &size);
    // A key absent from the table gives an empty vector, which load then refuses, as
    // LoadingRefusesWhatIsNoTrueTypeFont shows for empty input.
    return p ? Bytes(p, p + size) : Bytes();
}

// Lets unique_ptr release a font through kavoz_font_destroy, so a failing ASSERT does not leak it.
struct FontDeleter {
    void operator()(kavoz_font_t *f) const { kavoz_font_destroy(f); }
};
using FontPtr = std::unique_ptr<kavoz_font_t, FontDeleter>;
// Same for managers, released through kavoz_font_manager_destroy.
struct ManagerDeleter {
    void operator()(kavoz_font_manager_t *m) const { kavoz_font_manager_destroy(m); }
};
using ManagerPtr = std::unique_ptr<kavoz_font_manager_t, ManagerDeleter>;

// Loads b through the anti-aliased or the 1-bit stb loader; cap is the glyph cache capacity and
// fallback the name of the font asked for glyphs b lacks. A failed load gives an empty pointer.
FontPtr load(const Bytes &b, const char *name = "t", bool mono = false, uint32_t cap = 16,
             const char *fallback = nullptr)
{
    return FontPtr(kavoz_font_loader_load(mono ? kavoz_font_loader_stb_mono() : kavoz_font_loader_stb(), name, b.data(),
                                          b.size(), cap, fallback));
}

// A font whose ascender and descender span 1024 units, so that size 16 gives
// the exact scale 1/64: glyph 0 (the missing-glyph shape) a box (0,0)-(256,384),
// 'A' a box (64,0)-(576,640), 'B' a box (0,-128)-(512,704), the space no outline.
FontSpec box_spec()
{
    // Scale is size / (ascender − descender) = 16 / (768 − (−256)) = 1/64, so every coordinate
    // below divides by 64 into whole pixels.
    FontSpec s;
    s.units_per_em = 1024;
    s.ascender = 768;
    s.descender = -256;
    s.glyphs = {square_glyph(0, 0, 256, 384), square_glyph(64, 0, 576, 640), square_glyph(0, -128, 512, 704), Bytes()};
    // At 1/64 these are advances of 5, 10, 11 and 6 pixels.
    s.advances = {320, 640, 704, 384};
    // 'Q' is left unmapped so tests can ask for a missing glyph; the space maps to glyph 3, which
    // has no outline.
    s.cmap = {{'A', 1}, {'B', 2}, {' ', 3}};
    return s;
}

class TrueType : public ::testing::Test {
protected:
    // Runs before each test, so the file table holds the embedded fonts even after a test that
    // cleared it.
    void SetUp() override { kavoz_font_init(); }
};

} // namespace

// ---------------------------------------------------------------------------
// File table and embedded fonts

TEST_F(TrueType, FileTableHoldsTheEightEmbeddedFonts)
{
    for (const char *key : kKeys) {
        SCOPED_TRACE(key);
        Bytes b = embedded(key);
        // The 1000-byte floor catches an empty or truncated entry.
        ASSERT_GT(b.size(), 1000u);
        EXPECT_EQ(get16(b, 0), 1); // sfnt version 1.0
        EXPECT_EQ(get16(b, 2), 0);
        FontPtr f = load(b, key);
        ASSERT_TRUE(f);
        // every one draws digits, and all but the seven-segment font draw letters
        kavoz_glyph_t g;
        // Size 16 with no manager and depth 0, so the glyph must come from the font itself.
        EXPECT_EQ(kavoz_font_get_glyph(f.get(), '8', 16, &g, nullptr, 0), 0);
        EXPECT_NE(g.bitmap, nullptr);
        if (strcmp(key, "dig") != 0) {
            EXPECT_EQ(kavoz_font_get_glyph(f.get(), 'A', 16, &g, nullptr, 0), 0);
            EXPECT_NE(g.bitmap, nullptr);
        }
    }
}

TEST_F(TrueType, DefaultFontCoversAsciiAndCjk)
{
    FontPtr f = load(embedded("default"), "default", false, 16, "none"); // fallback: report gaps
    // The last three code points lie beyond ASCII, in the range the test name calls CJK. With a
    // fallback named "none", a gap would show as a nonzero result rather than as the missing-glyph
    // shape.
    for (uint32_t cp : {uint32_t('a'), uint32_t('Z'), uint32_t('~'), 0x4E2Du, 0x6587u, 0x3042u}) {
        kavoz_glyph_t g;
        EXPECT_EQ(kavoz_font_get_glyph(f.get(), cp, 24, &g, nullptr, 0), 0) << cp;
        EXPECT_NE(g.bitmap, nullptr) << cp;
    }
}

TEST_F(TrueType, FileTableAddRules)
{
    static const uint8_t bytes[4] = {1, 2, 3, 4};
    // Empty and null keys are refused with 0; a successful add returns 1.
    EXPECT_EQ(kavoz_font_filetbl_add("", bytes, 4), 0);
    EXPECT_EQ(kavoz_font_filetbl_add(nullptr, bytes, 4), 0);
    // size starts at 99 to prove that a failed get writes 0 into it.
    size_t size = 99;
    EXPECT_EQ(kavoz_font_filetbl_get("", &size), nullptr);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(kavoz_font_filetbl_add("tt-extra", bytes, 4), 1);
    // The table hands back the caller's own pointer, so the bytes must outlive the entry; static
    // storage here does.
    EXPECT_EQ(kavoz_font_filetbl_get("tt-extra", &size), bytes);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(kavoz_font_filetbl_add("tt-extra", bytes + 1, 2), 1); // replaces
    EXPECT_EQ(kavoz_font_filetbl_get("tt-extra", &size), bytes + 1);
    EXPECT_EQ(size, 2u);
    // Reinitialising empties the table, dropping added entries and embedded fonts alike.
    // kavoz_font_init then registers the embedded ones again, which later tests rely on.
    kavoz_font_filetbl_init();
    EXPECT_EQ(kavoz_font_filetbl_get("tt-extra", &size), nullptr);
    EXPECT_EQ(kavoz_font_filetbl_get("default", &size), nullptr);
    kavoz_font_init();
    EXPECT_NE(kavoz_font_filetbl_get("default", &size), nullptr);
}

// ---------------------------------------------------------------------------
// Managers

TEST_F(TrueType, UnknownNameFallsBackToDefaultOnce)
{
    // kavoz_font_manager returns the process-wide manager; unload_all empties it so that the
    // counts below start at zero.
    kavoz_font_manager_t *m = kavoz_font_manager();
    ASSERT_NE(m, nullptr);
    kavoz_font_manager_unload_all(m);
    // An unknown name loads and returns the font registered as default.
    kavoz_font_t *a = kavoz_font_manager_get_font(m, "no-such-font", 12);
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->name, "default");
    // Later misses, and a request for default itself, return that one font at any size instead of
    // loading another copy, so the manager holds a single font.
    EXPECT_EQ(kavoz_font_manager_get_font(m, "another-missing", 30), a);
    EXPECT_EQ(kavoz_font_manager_get_font(m, "default", 8), a);
    EXPECT_EQ(m->fonts.count, 1u);
    // A name present in the file table loads as its own font, through the global manager's
    // anti-aliased stb loader.
    kavoz_font_t *ascii = kavoz_font_manager_get_font(m, "ascii", 12);
    ASSERT_NE(ascii, nullptr);
    EXPECT_STREQ(ascii->name, "ascii");
    EXPECT_STREQ(ascii->type, "truetype(stb)");
    EXPECT_EQ(m->fonts.count, 2u);
}

TEST_F(TrueType, ManagerLoadsWithItsOwnLoader)
{
    // A manager created with the 1-bit loader loads every font it fetches with that loader.
    ManagerPtr m(kavoz_font_manager_create(kavoz_font_loader_stb_mono()));
    kavoz_font_t *f = kavoz_font_manager_get_font(m.get(), "gp", 8);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->type, "mono(stb)");
    // Fonts loaded through a manager get a 256-glyph cache and an empty fallback name.
    EXPECT_EQ(f->cache.capacity, 256u);
    EXPECT_EQ(f->fallback[0], 0);
    // no loader: nothing can be loaded, not even "default"
    ManagerPtr bare(kavoz_font_manager_create(nullptr));
    EXPECT_EQ(kavoz_font_manager_load(bare.get(), "ascii", 0, 4, nullptr), nullptr);
    EXPECT_EQ(kavoz_font_manager_get_font(bare.get(), "ascii", 8), nullptr);
    // Even with a loader, a key missing from the file table yields no font.
    EXPECT_EQ(kavoz_font_manager_load(m.get(), "missing-key", 0, 4, nullptr), nullptr);
}

TEST_F(TrueType, FontsMatchByNameAloneAndUnloadFirstMatch)
{
    ManagerPtr m(kavoz_font_manager_create(kavoz_font_loader_stb()));
    Bytes b = build_font(box_spec());
    // Two fonts are loaded from one buffer under the same name; both are accepted, so the manager
    // keeps duplicates.
    kavoz_font_t *one = kavoz_font_loader_load(kavoz_font_loader_stb(), "Cart", b.data(), b.size(), 8, nullptr);
    kavoz_font_t *two = kavoz_font_loader_load(kavoz_font_loader_stb(), "Cart", b.data(), b.size(), 8, nullptr);
    ASSERT_TRUE(one && two);
    EXPECT_TRUE(kavoz_font_manager_add_font(m.get(), one));
    EXPECT_TRUE(kavoz_font_manager_add_font(m.get(), two));
    // A null font or a null manager is refused.
    EXPECT_FALSE(kavoz_font_manager_add_font(m.get(), nullptr));
    EXPECT_FALSE(kavoz_font_manager_add_font(nullptr, one));

    // Matching is by exact, case-sensitive name. Size is ignored, and a null name matches any
    // font. kavoz_font_match and font_cmp must agree on every case.
    struct Case {
        const char *name;
        int size;
        bool match;
    } cases[] = {{"Cart", 8, true}, {"Cart", 99, true},  {nullptr, 0, true}, {"cart", 8, false},
                 {"Car", 8, false}, {"Cart ", 8, false}, {"", 8, false}};
    for (auto &c : cases) {
        EXPECT_EQ(kavoz_font_match(one, c.name, c.size), c.match) << (c.name ? c.name : "(null)");
        kavoz_font_key_t key{c.name, c.size};
        EXPECT_EQ(font_cmp(one, &key) == 0, c.match);
    }
    EXPECT_FALSE(kavoz_font_match(nullptr, "Cart", 8));
    // Lookup returns the first font added under that name, whatever size is asked.
    EXPECT_EQ(kavoz_font_manager_lookup(m.get(), "Cart", 40), one);
    EXPECT_EQ(kavoz_font_manager_lookup(m.get(), "CART", 40), nullptr);

    // Unloading removes only the first match, after which the second Cart answers lookups. An
    // absent name also returns 0 and changes nothing.
    EXPECT_EQ(kavoz_font_manager_unload_font(m.get(), "Cart", 1), 0);
    EXPECT_EQ(m->fonts.count, 1u);
    EXPECT_EQ(kavoz_font_manager_lookup(m.get(), "Cart", 8), two);
    EXPECT_EQ(kavoz_font_manager_unload_font(m.get(), "absent", 1), 0);
    EXPECT_EQ(m->fonts.count, 1u);
    EXPECT_EQ(kavoz_font_manager_unload_all(m.get()), 0);
    EXPECT_EQ(m->fonts.count, 0u);
    // release hands the font over to the manager, which still accepts fonts after unload_all.
    EXPECT_TRUE(kavoz_font_manager_add_font(m.get(), load(b).release())); // usable after unload_all
}

TEST_F(TrueType, ManagerResultCodesWithoutManager)
{
    // With a null manager each call returns its own code, and the getters return null.
    EXPECT_EQ(kavoz_font_manager_unload_font(nullptr, "x", 1), 2);
    EXPECT_EQ(kavoz_font_manager_unload_all(nullptr), 1);
    EXPECT_EQ(kavoz_font_manager_deinit(nullptr), 16);
    EXPECT_EQ(kavoz_font_manager_destroy(nullptr), 16);
    EXPECT_EQ(kavoz_font_manager_shrink_cache(nullptr, 0), 2);
    EXPECT_EQ(kavoz_font_manager_get_font(nullptr, "default", 8), nullptr);
    EXPECT_EQ(kavoz_font_manager_lookup(nullptr, "default", 8), nullptr);

    // init prepares a record the caller owns, here on the stack, and deinit unloads its fonts,
    // leaving the count at 0.
    kavoz_font_manager_t own; // a caller-owned record
    ASSERT_TRUE(kavoz_font_manager_init(&own, kavoz_font_loader_stb()));
    EXPECT_NE(kavoz_font_manager_get_font(&own, "dig", 10), nullptr);
    EXPECT_EQ(kavoz_font_manager_deinit(&own), 0);
    EXPECT_EQ(own.fonts.count, 0u);
}

TEST_F(TrueType, SettingTheGlobalManager)
{
    kavoz_font_manager_t *global = kavoz_font_manager();
    ManagerPtr m(kavoz_font_manager_create(kavoz_font_loader_stb()));
    // set installs m as the global manager. Putting the old one back before m is destroyed at
    // scope end keeps the global from pointing at a freed manager.
    EXPECT_EQ(kavoz_font_manager_set(m.get()), 0);
    EXPECT_EQ(kavoz_font_manager(), m.get());
    EXPECT_EQ(kavoz_font_manager_set(global), 0);
    kavoz_font_init(); // keeps the installed manager
    EXPECT_EQ(kavoz_font_manager(), global);
}

// ---------------------------------------------------------------------------
// Glyphs

TEST_F(TrueType, GlyphMetricsOfAKnownOutline)
{
    // At size 16 the box font's coordinates divide exactly by 64 (see box_spec).
    FontPtr f = load(build_font(box_spec()));
    ASSERT_TRUE(f);
    EXPECT_STREQ(f->type, "truetype(stb)");
    // Worked from box_spec: 'A' spans x 64..576 units, 1..9 pixels (x 1, width 8), and y 0..640,
    // so its top is −10 with height 10 and advance 640/64 = 10. 'B' spans y −128..704, so height
    // 832/64 = 13, top −11 and advance 11.
    struct Case {
        uint32_t cp;
        int x, y, w, h, adv;
    } cases[] = {
        {'A', 1, -10, 8, 10, 10},
        {'B', 0, -11, 8, 13, 11},
    };
    for (auto &c : cases) {
        kavoz_glyph_t g;
        ASSERT_EQ(kavoz_font_get_glyph(f.get(), c.cp, 16, &g, nullptr, 0), 0);
        EXPECT_EQ(g.x, c.x);
        EXPECT_EQ(g.y, c.y);
        EXPECT_EQ(g.width, c.w);
        EXPECT_EQ(g.height, c.h);
        EXPECT_EQ(KAVOZ_GLYPH_ADVANCE(g.info), uint32_t(c.adv));
        // The anti-aliased loader gives format 0 (the 1-bit loader gives 1), with pitch 0; rows
        // are width bytes long, as the loop below indexes.
        EXPECT_EQ(KAVOZ_GLYPH_FORMAT(g.info), 0u);
        EXPECT_EQ(KAVOZ_GLYPH_PITCH(g.info), 0u);
        // a box on the pixel grid is fully covered
        for (int i = 0; i < c.w * c.h; i++) ASSERT_EQ(g.bitmap[i], 255) << i;
    }
    // vmetrics packs the ascent in the low 16 bits (768/64 = 12) and the descent as a signed
    // 16-bit value above it (−256/64 = −4). The upper 32 bits are 0 for this font.
    uint64_t vm = kavoz_font_get_vmetrics(f.get(), 16);
    EXPECT_EQ(vm & 0xFFFF, 12u);
    EXPECT_EQ(int16_t(vm >> 16), -4);
    EXPECT_EQ(uint32_t(vm >> 32), 0u);
}

TEST_F(TrueType, PartialCoverageAtTheEdges)
{
    FontSpec s = box_spec();
    // x 96..544 at 1/64 is 1.5..8.5 pixels. The box still starts at pixel 1 and spans 8 columns,
    // but its first and last columns are only half covered.
    s.glyphs[1] = square_glyph(96, 0, 544, 640); // edges at 1.5 and 8.5 pixels
    FontPtr f = load(build_font(s));
    kavoz_glyph_t g;
    ASSERT_EQ(kavoz_font_get_glyph(f.get(), 'A', 16, &g, nullptr, 0), 0);
    ASSERT_EQ(g.x, 1);
    ASSERT_EQ(g.width, 8);
    for (int y = 0; y < g.height; y++) {
        // Half coverage is about 128 of 255; the tolerance of 2 allows for rounding in the
        // rasteriser.
        EXPECT_NEAR(g.bitmap[y * g.width], 128, 2);
        EXPECT_EQ(g.bitmap[y * g.width + 4], 255);
        EXPECT_NEAR(g.bitmap[y * g.width + 7], 128, 2);
    }
}

TEST_F(TrueType, SpaceHasAdvanceButNoBitmap)
{
    // Cache capacity 4 and a fallback name that nothing can resolve.
    FontPtr f = load(build_font(box_spec()), "t", false, 4, "elsewhere");
    kavoz_glyph_t g;
    // The byte pattern proves that get_glyph writes bitmap, width and info instead of leaving them
    // as they were.
    memset(&g, 0xAB, sizeof(g));
    EXPECT_EQ(kavoz_font_get_glyph(f.get(), ' ', 16, &g, nullptr, 0), 0); // never delegated
    EXPECT_EQ(g.bitmap, nullptr);
    EXPECT_EQ(g.width, 0);
    // 384/64 = 6 pixels.
    EXPECT_EQ(KAVOZ_GLYPH_ADVANCE(g.info), 6u);
    EXPECT_EQ(f->cache.count, 0u); // empty glyphs are not cached
    // 'Q' is unmapped and its fallback cannot be found, so the result is 22 rather than the
    // missing shape.
    EXPECT_EQ(kavoz_font_get_glyph(f.get(), 'Q', 16, &g, nullptr, 0), 22);
}

TEST_F(TrueType, MissingGlyphWithoutFallbackDrawsTheMissingShape)
{
    FontPtr f = load(build_font(box_spec()));
    kavoz_glyph_t g;
    // With no fallback name, an unmapped code point renders glyph 0: 256 by 384 units at 1/64 is 4
    // by 6 pixels, with advance 320/64 = 5.
    ASSERT_EQ(kavoz_font_get_glyph(f.get(), 'Q', 16, &g, nullptr, 0), 0);
    EXPECT_EQ(g.width, 4); // glyph 0
    EXPECT_EQ(g.height, 6);
    EXPECT_EQ(KAVOZ_GLYPH_ADVANCE(g.info), 5u);
}

TEST_F(TrueType, MonoThresholdBySize)
{
    // The cases sit on both sides of each step: sizes 1–24 use 95, 25–48 use 118, 49–71 use 160,
    // 72–95 use 175, and 96 and up use 195.
    struct Case {
        int size, threshold;
    } cases[] = {{1, 95},   {24, 95},  {25, 118}, {48, 118}, {49, 160},
                 {71, 160}, {72, 175}, {95, 175}, {96, 195}, {400, 195}};
    for (auto &c : cases) EXPECT_EQ(kavoz_font_mono_threshold(c.size), c.threshold) << c.size;
}

// The 1-bit loader gives the anti-aliased glyph thresholded by size.
TEST_F(TrueType, MonoGlyphIsThresholdedCoverage)
{
    // The same data goes through both loaders, each with a 64-glyph cache, so the 1-bit glyph can
    // be checked bit by bit against the anti-aliased one.
    Bytes b = embedded("default");
    FontPtr aa = load(b, "d", false, 64);
    FontPtr mono = load(b, "d", true, 64);
    EXPECT_STREQ(mono->type, "mono(stb)");
    // The sizes fall in each threshold band and on its edges.
    for (int size : {9, 24, 25, 40, 49, 72, 96}) {
        for (uint32_t cp : {uint32_t('A'), uint32_t('g'), uint32_t('@'), 0x4E2Du}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " cp " << cp);
            kavoz_glyph_t a, m;
            ASSERT_EQ(kavoz_font_get_glyph(aa.get(), cp, size, &a, nullptr, 0), 0);
            ASSERT_EQ(kavoz_font_get_glyph(mono.get(), cp, size, &m, nullptr, 0), 0);
            ASSERT_EQ(KAVOZ_GLYPH_FORMAT(m.info), 1u);
            EXPECT_EQ(m.x, a.x);
            EXPECT_EQ(m.y, a.y);
            ASSERT_EQ(m.width, a.width);
            ASSERT_EQ(m.height, a.height);
            EXPECT_EQ(KAVOZ_GLYPH_ADVANCE(m.info), KAVOZ_GLYPH_ADVANCE(a.info));
            int pitch = int(KAVOZ_GLYPH_PITCH(m.info));
            // Rows are padded to whole 16-bit units: width 8 gives 2 bytes, width 17 gives 4.
            ASSERT_EQ(pitch, 2 * ((a.width + 15) / 16));
            // Mirrors the bands of MonoThresholdBySize.
            int threshold = size < 25 ? 95 : size <= 48 ? 118 : size < 72 ? 160 : size < 96 ? 175 : 195;
            int set = 0;
            for (int y = 0; y < a.height; y++)
                for (int x = 0; x < pitch * 8; x++) {
                    // Bits are stored most significant first, so pixel x is bit 7 − x % 8 of byte
                    // x / 8. Padding bits past the width must be clear.
                    bool bit = (m.bitmap[y * pitch + x / 8] >> (7 - x % 8)) & 1;
                    bool want = x < a.width && a.bitmap[y * a.width + x] > threshold;
                    ASSERT_EQ(bit, want) << x << "," << y;
                    set += bit;
                }
            // Guards against an all-clear bitmap passing trivially.
            EXPECT_GT(set, 0);
        }
    }
}

TEST_F(TrueType, EmScaledFontReportsTheSizeAsAscent)
{
    FontSpec s = box_spec();
    s.units_per_em = 2048;
    // With no ascender or descender the span is 0, so the font scales by units per em and reports
    // units_per_em as its ascent.
    s.ascender = s.descender = s.line_gap = 0;
    FontPtr f = load(build_font(s));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->em_scaled, 1);
    EXPECT_EQ(f->ascent, 2048);
    for (int size : {1, 8, 13, 24, 100, 1000}) {
        uint64_t vm = kavoz_font_get_vmetrics(f.get(), size);
        // Scaling by the em, an ascent of 2048 at size/2048 per unit comes out as the size itself,
        // and everything above the low 16 bits is 0.
        EXPECT_EQ(vm & 0xFFFF, uint64_t(size));
        EXPECT_EQ(vm >> 16, 0u);
    }
}

TEST_F(TrueType, InvertedAscenderScalesByTheEm)
{
    FontSpec s = box_spec();
    s.ascender = -256;
    s.descender = 768; // a negative span would mirror every glyph
    FontPtr f = load(build_font(s));
    // The span is −1024, so the scale falls back to size / units_per_em = 16/1024 = 1/64, and 'A'
    // keeps its upright 8 by 10 box.
    EXPECT_FLOAT_EQ(kavoz_font_stb_scale(f.get(), 16), 1.0f / 64);
    kavoz_glyph_t g;
    ASSERT_EQ(kavoz_font_get_glyph(f.get(), 'A', 16, &g, nullptr, 0), 0);
    EXPECT_EQ(g.width, 8);
    EXPECT_EQ(g.height, 10);
}

TEST_F(TrueType, ErrorCodes)
{
    FontPtr f = load(build_font(box_spec()));
    kavoz_glyph_t g;
    // A null font or null output gives 16, as do size −1 and size 70000.
    EXPECT_EQ(kavoz_font_get_glyph(nullptr, 'A', 10, &g, nullptr, 0), 16);
    EXPECT_EQ(kavoz_font_get_glyph(f.get(), 'A', 10, nullptr, nullptr, 0), 16);
    EXPECT_EQ(kavoz_font_get_glyph_rb(nullptr, 'A', 10, &g, nullptr, 3), 16);
    EXPECT_EQ(kavoz_font_get_glyph(f.get(), 'A', -1, &g, nullptr, 0), 16);
    EXPECT_EQ(kavoz_font_get_glyph(f.get(), 'A', 70000, &g, nullptr, 0), 16);
    // a glyph bigger than a bitmap may be
    EXPECT_EQ(kavoz_font_get_glyph(f.get(), 'A', 5000, &g, nullptr, 0), 2);
    // size 0: nothing to draw
    EXPECT_EQ(kavoz_font_get_glyph(f.get(), 'A', 0, &g, nullptr, 0), 9);
    // A zeroed font record has none of a loaded font's data, so both get_glyph forms refuse it
    // with 16.
    kavoz_font_t bare;
    memset(&bare, 0, sizeof(bare));
    EXPECT_EQ(kavoz_font_get_glyph(&bare, 'A', 10, &g, nullptr, 0), 16);
    EXPECT_EQ(kavoz_font_get_glyph_rb(&bare, 'A', 10, &g, nullptr, 3), 16);
    // When there is no usable font, vmetrics returns the size itself.
    EXPECT_EQ(kavoz_font_get_vmetrics(nullptr, 17), 17u);
    EXPECT_EQ(kavoz_font_get_vmetrics(&bare, 21), 21u);
    // Null arguments return 16 or null, and shrink_cache and destroy must simply return.
    EXPECT_EQ(kavoz_font_glyph_destroy(nullptr), 16);
    EXPECT_EQ(kavoz_font_glyph_clone(nullptr), nullptr);
    kavoz_font_shrink_cache(nullptr, 0);
    kavoz_font_destroy(nullptr);
}

TEST_F(TrueType, LoadingRefusesWhatIsNoTrueTypeFont)
{
    Bytes good = build_font(box_spec());
    // A null loader, a null name and null data each stop loading.
    EXPECT_EQ(kavoz_font_loader_load(nullptr, "x", good.data(), good.size(), 4, nullptr), nullptr);
    EXPECT_EQ(kavoz_font_loader_load(kavoz_font_loader_stb(), nullptr, good.data(), good.size(), 4, nullptr), nullptr);
    EXPECT_EQ(kavoz_font_loader_load(kavoz_font_loader_stb(), "x", nullptr, 10, 4, nullptr), nullptr);
    EXPECT_FALSE(load(Bytes()));
    // 11 bytes is shorter than the 12-byte sfnt header.
    EXPECT_FALSE(load(Bytes(good.begin(), good.begin() + 11)));
    EXPECT_FALSE(load(Bytes(good.begin(), good.end() - 8))); // last table cut short
    Bytes otto = good;
    // The OTTO tag marks an OpenType file with CFF outlines, which the loader refuses.
    memcpy(otto.data(), "OTTO", 4);
    EXPECT_FALSE(load(otto));
    // Data of a plausible size but with no font structure.
    Bytes text(500, 'x');
    EXPECT_FALSE(load(text));
    // kavoz_font_stb_create_ex also refuses null data and a null name.
    EXPECT_EQ(kavoz_font_stb_create_ex("x", nullptr, 0, false, 4, nullptr), nullptr);
    EXPECT_EQ(kavoz_font_stb_create_ex(nullptr, good.data(), good.size(), false, 4, nullptr), nullptr);
}

TEST_F(TrueType, LongNamesAreCut)
{
    // A 40-character name is kept to its first 31 characters, for the font name and the fallback
    // name alike.
    std::string longname(40, 'n');
    FontPtr f = load(build_font(box_spec()), longname.c_str(), false, 4, longname.c_str());
    EXPECT_EQ(strlen(f->name), 31u);
    EXPECT_EQ(strlen(f->fallback), 31u);
}

TEST_F(TrueType, CartFontKeepsItsOwnCopyOfTheData)
{
    Bytes b = build_font(box_spec());
    FontPtr f = load(b);
    // The caller's buffer is overwritten and freed, yet 'B' still draws its 13-row box, so the
    // font must read from its own copy.
    std::fill(b.begin(), b.end(), 0xEE);
    b.clear();
    b.shrink_to_fit();
    kavoz_glyph_t g;
    EXPECT_EQ(kavoz_font_get_glyph(f.get(), 'B', 16, &g, nullptr, 0), 0);
    EXPECT_EQ(g.height, 13);
}

// ---------------------------------------------------------------------------
// Fallback chains

TEST_F(TrueType, FallbackChainFollowsManagersAndGivesUp)
{
    // The ascii font lacks 0x4E2D, the code point asked below, so every font in the chain misses
    // it.
    Bytes ascii = embedded("ascii"); // no CJK
    ManagerPtr vm(kavoz_font_manager_create(kavoz_font_loader_stb()));
    // A and B name each other as fallback, forming a cycle.
    kavoz_font_t *a = kavoz_font_loader_load(vm->loader, "A", ascii.data(), ascii.size(), 8, "B");
    kavoz_font_t *b = kavoz_font_loader_load(vm->loader, "B", ascii.data(), ascii.size(), 8, "A");
    ASSERT_TRUE(kavoz_font_manager_add_font(vm.get(), a));
    ASSERT_TRUE(kavoz_font_manager_add_font(vm.get(), b));
    kavoz_glyph_t g;
    // The walk ends in 22 with a depth limit of 3 and of 0 alike, and it loads no further fonts,
    // as the unchanged count of 2 shows.
    EXPECT_EQ(kavoz_font_get_glyph_rb(a, 0x4E2D, 16, &g, vm.get(), 3), 22);
    EXPECT_EQ(kavoz_font_get_glyph_rb(a, 0x4E2D, 16, &g, vm.get(), 0), 22);
    EXPECT_EQ(vm->fonts.count, 2u);
    // Glyphs that the font holds are drawn without walking the chain.
    EXPECT_EQ(kavoz_font_get_glyph_rb(a, ' ', 16, &g, vm.get(), 3), 0);
    EXPECT_EQ(kavoz_font_get_glyph_rb(a, 'x', 16, &g, vm.get(), 3), 0);

    // a fallback that is not loaded resolves through the file table ("default")
    kavoz_font_t *c = kavoz_font_loader_load(vm->loader, "C", ascii.data(), ascii.size(), 8, "gone");
    ASSERT_TRUE(kavoz_font_manager_add_font(vm.get(), c));
    // C's fallback gone names no font, so the manager turns to default, which it loads into
    // itself, as the lookup afterwards finds.
    ASSERT_EQ(kavoz_font_get_glyph_rb(c, 0x4E2D, 16, &g, vm.get(), 3), 0);
    EXPECT_NE(g.bitmap, nullptr);
    EXPECT_NE(kavoz_font_manager_lookup(vm.get(), "default", 0), nullptr);
}

TEST_F(TrueType, FallbackGoesToTheGlobalManager)
{
    Bytes ascii = embedded("ascii");
    // A manager without a loader cannot load default itself.
    ManagerPtr bare(kavoz_font_manager_create(nullptr)); // cannot load anything itself
    kavoz_font_t *a =
        kavoz_font_loader_load(kavoz_font_loader_stb_mono(), "A", ascii.data(), ascii.size(), 8, "default");
    ASSERT_TRUE(kavoz_font_manager_add_font(bare.get(), a));
    kavoz_glyph_t g;
    // The glyph comes from the global manager's default: it is format 0 although A is a 1-bit
    // font, and the bare manager still holds only A.
    ASSERT_EQ(kavoz_font_get_glyph_rb(a, 0x4E2D, 16, &g, bare.get(), 3), 0);
    EXPECT_EQ(KAVOZ_GLYPH_FORMAT(g.info), 0u); // drawn by the global (anti-aliased) "default"
    EXPECT_EQ(bare->fonts.count, 1u);
    EXPECT_NE(kavoz_font_manager_lookup(kavoz_font_manager(), "default", 0), nullptr);
}

// ---------------------------------------------------------------------------
// Glyph cache

namespace {

// Makes a cache entry whose width carries a marker, so a lookup shows which glyph it returned. The
// bitmap is heap memory, as a rendered glyph's would be.
kavoz_glyph_t *fake_glyph(uint16_t marker)
{
    kavoz_glyph_t *g = kavoz_font_glyph_create();
    g->width = marker;
    g->bitmap = static_cast<uint8_t *>(malloc(4));
    return g;
}

} // namespace

TEST_F(TrueType, CacheEvictsTheLeastRecentlyUsed)
{
    kavoz_glyph_cache_t c;
    // Capacity 2, with kavoz_destroy_glyph passed as the cache's destroy callback.
    ASSERT_EQ(kavoz_font_glyph_cache_init(&c, 2, kavoz_destroy_glyph), &c);
    EXPECT_EQ(kavoz_font_glyph_cache_add(&c, 'a', 10, fake_glyph(1)), 0);
    EXPECT_EQ(kavoz_font_glyph_cache_add(&c, 'b', 10, fake_glyph(2)), 0);
    c.items[0].time = 100; // as if added a while ago
    c.items[1].time = 200;
    kavoz_glyph_t out;
    // A hit copies the glyph into out and stamps the entry with a time newer than 200.
    ASSERT_EQ(kavoz_font_glyph_cache_lookup(&c, 'a', 10, &out), 0);
    EXPECT_EQ(out.width, 1);
    EXPECT_GT(c.items[0].time, 200u);
    // A third entry in a full cache evicts the oldest one, b at 200, since a was just refreshed.
    EXPECT_EQ(kavoz_font_glyph_cache_add(&c, 'c', 10, fake_glyph(3)), 0);
    EXPECT_EQ(c.count, 2u);
    EXPECT_EQ(kavoz_font_glyph_cache_lookup(&c, 'b', 10, &out), 9);
    EXPECT_EQ(kavoz_font_glyph_cache_lookup(&c, 'a', 10, &out), 0);
    EXPECT_EQ(kavoz_font_glyph_cache_lookup(&c, 'c', 10, &out), 0);
    EXPECT_EQ(kavoz_font_glyph_cache_lookup(&c, 'c', 11, &out), 9); // size is part of the key
    // A null cache or a null output gives 16.
    EXPECT_EQ(kavoz_font_glyph_cache_lookup(nullptr, 'c', 10, &out), 16);
    EXPECT_EQ(kavoz_font_glyph_cache_lookup(&c, 'c', 10, nullptr), 16);
    // deinit frees the entries and leaves the record empty, so an add on it then fails with 16.
    kavoz_font_glyph_cache_deinit(&c);
    EXPECT_EQ(c.items, nullptr);
    EXPECT_EQ(c.count, 0u);
    EXPECT_EQ(kavoz_font_glyph_cache_add(&c, 'a', 10, &out), 16); // no entries any more
}

TEST_F(TrueType, CacheInitRefusesZeroCapacity)
{
    kavoz_glyph_cache_t c;
    // Zero capacity and a null record are refused with null, while a font asked for capacity 0
    // gets capacity 1 (see the last test).
    EXPECT_EQ(kavoz_font_glyph_cache_init(&c, 0, kavoz_destroy_glyph), nullptr);
    EXPECT_EQ(kavoz_font_glyph_cache_init(nullptr, 4, kavoz_destroy_glyph), nullptr);
}

TEST_F(TrueType, CacheShrinkKeepsTheNewest)
{
    kavoz_glyph_cache_t c;
    // Capacity 8 leaves room for all six entries, so none is evicted while adding.
    ASSERT_TRUE(kavoz_font_glyph_cache_init(&c, 8, kavoz_destroy_glyph));
    // times 5, 1, 4, 2, 3 (and one past 2^32, newer than all)
    const uint64_t times[] = {5, 1, 4, 2, 3, (1ull << 32) + 1};
    for (uint32_t i = 0; i < 6; i++) {
        kavoz_font_glyph_cache_add(&c, 'a' + i, 12, fake_glyph(uint16_t(i)));
        // Overwrites each stamp so the order is known; this relies on each add filling the next
        // slot.
        c.items[i].time = times[i];
    }
    kavoz_font_glyph_cache_shrink(&c, 6); // nothing to do
    EXPECT_EQ(c.count, 6u);
    // Shrinking to 3 keeps the three newest stamps: f (2^32 + 1), a (5) and c (4). b, d and e, at
    // 1, 2 and 3, go. f survives only if times compare in full 64 bits; cut to 32 bits, its stamp
    // would be 1.
    kavoz_font_glyph_cache_shrink(&c, 3);
    ASSERT_EQ(c.count, 3u);
    kavoz_glyph_t out;
    for (char kept : {'f', 'a', 'c'}) EXPECT_EQ(kavoz_font_glyph_cache_lookup(&c, kept, 12, &out), 0) << kept;
    for (char gone : {'b', 'd', 'e'}) EXPECT_EQ(kavoz_font_glyph_cache_lookup(&c, gone, 12, &out), 9) << gone;
    kavoz_font_glyph_cache_shrink(&c, 0);
    EXPECT_EQ(c.count, 0u);
    // An emptied cache still accepts entries.
    EXPECT_EQ(kavoz_font_glyph_cache_add(&c, 'z', 12, fake_glyph(9)), 0);
    kavoz_font_glyph_cache_deinit(&c);
}

TEST_F(TrueType, CacheCompareOrdersNewestFirst)
{
    kavoz_glyph_cache_item_t a{}, b{};
    a.time = 10;
    b.time = (1ull << 32) + 5;
    // Newer items sort first, so a at 10 against b past 2^32 gives a positive result.
    EXPECT_GT(glyph_cache_item_compare_by_time(&a, &b), 0);
    EXPECT_LT(glyph_cache_item_compare_by_time(&b, &a), 0);
    EXPECT_EQ(glyph_cache_item_compare_by_time(&a, &a), 0);
}

TEST_F(TrueType, FontCacheHasFixedCapacity)
{
    // Capacity 3: after five distinct glyphs, only three remain.
    FontPtr f = load(embedded("mascii"), "m", false, 3);
    kavoz_glyph_t g, again;
    for (char ch : std::string("abcde")) ASSERT_EQ(kavoz_font_get_glyph(f.get(), ch, 14, &g, nullptr, 0), 0);
    EXPECT_EQ(f->cache.count, 3u);
    // 'e' was rendered last, so it survives eviction and the same bitmap pointer comes back.
    ASSERT_EQ(kavoz_font_get_glyph(f.get(), 'e', 14, &again, nullptr, 0), 0);
    EXPECT_EQ(again.bitmap, g.bitmap); // served from the cache
    ASSERT_EQ(kavoz_font_get_glyph(f.get(), 'e', 15, &again, nullptr, 0), 0);
    // Size is part of the key, so size 15 renders a new bitmap.
    EXPECT_NE(again.bitmap, g.bitmap);

    ManagerPtr m(kavoz_font_manager_create(kavoz_font_loader_stb()));
    // release stops FontPtr from destroying the font that is now handed to the manager.
    kavoz_font_t *raw = f.release();
    ASSERT_TRUE(kavoz_font_manager_add_font(m.get(), raw));
    // The manager's shrink_cache cuts its fonts' caches to the given count, down to 0.
    EXPECT_EQ(kavoz_font_manager_shrink_cache(m.get(), 1), 0);
    EXPECT_EQ(raw->cache.count, 1u);
    EXPECT_EQ(kavoz_font_manager_shrink_cache(m.get(), 0), 0);
    EXPECT_EQ(raw->cache.count, 0u);
}

TEST_F(TrueType, ZeroCapacityFontStillRendersOneGlyph)
{
    // A requested capacity of 0 is raised to 1 instead of being refused, as glyph_cache_init
    // refuses it.
    FontPtr f = load(build_font(box_spec()), "t", false, 0);
    ASSERT_TRUE(f);
    kavoz_glyph_t g;
    EXPECT_EQ(kavoz_font_get_glyph(f.get(), 'A', 10, &g, nullptr, 0), 0);
    EXPECT_NE(g.bitmap, nullptr);
    EXPECT_EQ(f->cache.capacity, 1u);
}

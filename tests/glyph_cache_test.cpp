// The glyph cache's bookkeeping as text drawing sees it: a run of text drawn
// from glyphs the cache keeps (hits, or misses that turn a full cache over
// and render into the glyph just evicted) is drawn exactly as with a cache
// that never keeps a glyph; a miss followed by a hit before the add still
// evicts the least recently used entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/textcode.h"
#include "ram_fixture.h"
#include "text/font_draw.h"
#include "text/print.h"
#include "text/truetype.h"

namespace {

struct TextFonts {
    kavoz_disp_ttf_lookup_fn saved = kavoz_disp_get_ttf_lookup();
    TextFonts()
    {
        kavoz_font_init();
        kavoz_disp_set_ttf_lookup(kavoz_font_ttf_lookup);
    }
    ~TextFonts() { kavoz_disp_set_ttf_lookup(saved); }
};

// A VM's own manager holding the "default" font's bytes as the cart font
// "cart", with a glyph cache of `capacity` entries, 1-bit or anti-aliased.
struct CartFont {
    kavoz_font_manager_t *manager;
    CartFont(uint32_t capacity, bool mono)
        : manager(kavoz_font_manager_create(mono ? kavoz_font_loader_stb_mono() : kavoz_font_loader_stb()))
    {
        size_t n = 0;
        const uint8_t *bytes = kavoz_font_filetbl_get("default", &n);
        kavoz_font_manager_add_font(manager,
                                    kavoz_font_loader_load(manager->loader, "cart", bytes, n, capacity, nullptr));
    }
    ~CartFont() { kavoz_font_manager_destroy(manager); }
};

// Lines of text: CJK characters (more distinct ones than the small caches
// hold, each several times) and ASCII, at two sizes.
std::vector<std::string> lines()
{
    std::vector<std::string> out;
    uint32_t seed = 99;
    for (int l = 0; l < 12; ++l) {
        std::string line = l % 3 == 0 ? "Ag" : "";
        for (int i = 0; i < 14; ++i) {
            seed = seed * 1103515245u + 12345u;
            const uint32_t cp = kavoz_gb2312_to_unicode(static_cast<uint8_t>(0x30 + (seed >> 16) % 3),
                                                        static_cast<uint8_t>(0x21 + (seed >> 20) % 20));
            uint8_t utf[4];
            line.append(reinterpret_cast<char *>(utf), UnicodeToUTF_8(utf, static_cast<uint16_t>(cp)));
        }
        out.push_back(line);
    }
    return out;
}

// The screen after printing the lines twice with the cart font.
std::vector<uint8_t> printed(const char *spec, uint32_t capacity, bool mono)
{
    RamBlock b(spec);
    CartFont font(capacity, mono);
    kavoz_textvm vm{};
    vm.ram = b.ram;
    vm.fontManager = font.manager;
    const std::vector<std::string> text = lines();
    for (int pass = 0; pass < 2; ++pass) {
        int y = pass * 4;
        for (const std::string &l : text) {
            const int32_t size = (y / 20) % 2 ? 24 : 16;
            kavoz_disp_print_xyc(&vm, l.data(), static_cast<int32_t>(l.size()), pass * 3, y,
                                 b.def()->bpp == 16 ? 0xFFE0 : 7, 0, size, "cart");
            y += 20;
        }
    }
    const size_t n = size_t{b.def()->height} * b.def()->pitch;
    return std::vector<uint8_t>(b.ram->screen, b.ram->screen + n);
}

TEST(GlyphCache, CachedTextIsDrawnAsWithACacheThatAlwaysMisses)
{
    TextFonts fonts;
    struct Case {
        const char *spec;
        bool mono;
    };
    for (const Case &c : {Case{"kavoz-16C", false}, Case{"kavoz-4C", true}}) {
        const std::vector<uint8_t> never = printed(c.spec, 1, c.mono);
        size_t lit = 0;
        for (uint8_t v : never) lit += v != 0;
        ASSERT_GT(lit, 1000u) << c.spec; // the text was drawn
        for (uint32_t capacity : {4u, 13u, 1024u})
            EXPECT_TRUE(printed(c.spec, capacity, c.mono) == never) << c.spec << " cache " << capacity;
    }
}

kavoz_glyph_t *marked_glyph(uint16_t marker)
{
    kavoz_glyph_t *g = kavoz_font_glyph_create();
    g->width = marker;
    return g;
}

TEST(GlyphCache, AHitAfterAMissStillEvictsTheLeastRecentlyUsed)
{
    kavoz_glyph_cache_t c;
    ASSERT_TRUE(kavoz_font_glyph_cache_init(&c, 2, kavoz_destroy_glyph));
    kavoz_font_glyph_cache_add(&c, 'a', 10, marked_glyph(1));
    kavoz_font_glyph_cache_add(&c, 'b', 10, marked_glyph(2));
    c.items[0].time = 100; // 'a' is the oldest
    c.items[1].time = 200;
    kavoz_glyph_t out;
    ASSERT_EQ(kavoz_font_glyph_cache_lookup(&c, 'z', 10, &out), 9);
    ASSERT_EQ(kavoz_font_glyph_cache_lookup(&c, 'a', 10, &out), 0); // now 'b' is
    ASSERT_EQ(kavoz_font_glyph_cache_add(&c, 'z', 10, marked_glyph(3)), 0);
    EXPECT_EQ(kavoz_font_glyph_cache_lookup(&c, 'a', 10, &out), 0);
    EXPECT_EQ(kavoz_font_glyph_cache_lookup(&c, 'b', 10, &out), 9);
    EXPECT_EQ(kavoz_font_glyph_cache_lookup(&c, 'z', 10, &out), 0);
    EXPECT_EQ(out.width, 3);
    kavoz_font_glyph_cache_deinit(&c);
}

TEST(GlyphCache, ReusedRecordsComeBackZeroed)
{
    kavoz_glyph_cache_t c;
    ASSERT_TRUE(kavoz_font_glyph_cache_init(&c, 1, kavoz_destroy_glyph));
    c.keep_spare = 1;
    struct Step {
        size_t bytes;
        uint16_t width, height;
    };
    // Equal, smaller and larger bitmaps than the one evicted before.
    const Step steps[] = {{100, 10, 10}, {100, 10, 10}, {30, 6, 5}, {200, 20, 10}, {64, 8, 8}};
    uint32_t cp = 1;
    for (const Step &s : steps) {
        kavoz_glyph_t *g = kavoz_font_glyph_alloc(&c, s.bytes);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->width, 0);
        EXPECT_EQ(g->info, 0u);
        for (size_t i = 0; i < s.bytes; ++i) ASSERT_EQ(g->bitmap[i], 0) << cp << " byte " << i;
        memset(g->bitmap, 0xAB, s.bytes); // as a rendering would leave it
        g->width = s.width;
        g->height = s.height;
        ASSERT_EQ(kavoz_font_glyph_cache_add(&c, cp++, 16, g), 0);
    }
    kavoz_font_glyph_cache_deinit(&c); // the spare too (the leak check sees it)
}

} // namespace

namespace {

// The bitmap bytes a cache's entries describe.
size_t described_bytes(const kavoz_glyph_cache_t &c)
{
    size_t sum = 0;
    for (uint32_t i = 0; i < c.count; i++) {
        const kavoz_glyph_t *g = c.items[i].glyph;
        if (!g || !g->bitmap) continue;
        const size_t row = KAVOZ_GLYPH_FORMAT(g->info) == KAVOZ_GLYPH_FMT_MONO ? KAVOZ_GLYPH_PITCH(g->info) : g->width;
        sum += row * g->height;
    }
    return sum;
}

} // namespace

// A font drawn ever larger keeps at most KAVOZ_GLYPH_CACHE_BYTES of bitmaps
// (one glyph of the largest size there is), however many entries its cache
// has; the newest glyph is always kept and found again.
TEST(GlyphCache, BitmapsStayWithinTheCacheBytes)
{
    TextFonts fonts;
    for (bool mono : {false, true}) {
        CartFont f(256, mono);
        kavoz_font_t *font = kavoz_font_manager_get_font(f.manager, "cart", 16);
        ASSERT_NE(font, nullptr);
        size_t most = 0;
        int drawn = 0;
        for (int size = 400; size < 1456; size += 8) {
            kavoz_glyph_t out;
            if (kavoz_font_get_glyph(font, 'W', size, &out, f.manager, 0) != 0) continue; // too large to render
            drawn++;
            most = std::max(most, described_bytes(font->cache));
            EXPECT_EQ(kavoz_font_glyph_cache_lookup(&font->cache, kavoz_sfnt_glyph_index(&font->sfnt, 'W'),
                                                    static_cast<uint16_t>(size), &out),
                      0)
                << size;
        }
        EXPECT_GT(drawn, 50) << mono;
        EXPECT_LE(most, KAVOZ_GLYPH_CACHE_BYTES) << mono;
        // small glyphs share the room: many of them stay
        for (uint32_t cp = 'A'; cp <= 'Z'; cp++) {
            kavoz_glyph_t out;
            ASSERT_EQ(kavoz_font_get_glyph(font, cp, 24, &out, f.manager, 0), 0);
        }
        EXPECT_GE(font->cache.count, 26u) << mono;
        EXPECT_LE(described_bytes(font->cache), KAVOZ_GLYPH_CACHE_BYTES) << mono;
    }
}

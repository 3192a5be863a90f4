// Display specs, RAM layouts, memory operations, random generator, palettes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "display/ram.h"

namespace {

// One expected display layout. The ids are names that should all resolve to the same spec. The
// sizes and offsets are what that spec and a RAM built from it must report. The first fields are
// geometry: sheet_h is the tile sheet height in pixels, across and rows are the tile grid, and
// count is across times rows. The rest are byte offsets into RAM, in the order the test checks
// them. userdata, rom and pitch are sizes.
struct LayoutRow {
    std::vector<const char *> ids;
    int w, h, bpp, sheet_h, across, rows, count, map_h;
    uint32_t userdata, rom, pitch;
    uint32_t map, flags, music, sfx, ud_off, cart, draw, hw, screen, length;
};

// Across all rows, rom equals ud_off, and cart minus ud_off equals userdata. Each later region
// follows in a fixed step: draw is cart plus 0x400, hw is draw plus 0x400, screen is hw plus 0x20,
// and length is screen plus pitch times height. Example for the 454-wide 4-bpp row: pitch 228
// times 454 is 103512, and 0x27650 plus that gives 0x40aa8.
const LayoutRow kRows[] = {
    {{"kavoz-PICO8", "kavoz-4P", "X-128x128_4"},
     128,
     128,
     4,
     256,
     16,
     32,
     512,
     32,
     0x1b00,
     0x7600,
     64,
     0x4000,
     0x6000,
     0x6400,
     0x6500,
     0x7600,
     0x9100,
     0x9500,
     0x9770,
     0x9790,
     0xb790},
    {{"kavoz-4", "X-240x240_4"},
     240,
     240,
     4,
     312,
     30,
     39,
     1170,
     128,
     0x2000,
     0x12840,
     120,
     0x9240,
     0x11240,
     0x11640,
     0x11740,
     0x12840,
     0x14840,
     0x14c40,
     0x14eb0,
     0x14ed0,
     0x1bf50},
    {{"kavoz-16", "X-240x240_16"},
     240,
     240,
     16,
     312,
     30,
     39,
     1170,
     128,
     0x2000,
     0x2df00,
     480,
     0x24900,
     0x2c900,
     0x2cd00,
     0x2ce00,
     0x2df00,
     0x2ff00,
     0x30300,
     0x30570,
     0x30590,
     0x4c790},
    {{"kavoz-4B", "X-454x454_4"},
     454,
     454,
     4,
     496,
     57,
     62,
     3534,
     128,
     0x2000,
     0x24fc0,
     228,
     0x1b9c0,
     0x239c0,
     0x23dc0,
     0x23ec0,
     0x24fc0,
     0x26fc0,
     0x273c0,
     0x27630,
     0x27650,
     0x40aa8},
    {{"kavoz-16B", "X-454x454_16"},
     454,
     454,
     16,
     496,
     57,
     62,
     3534,
     128,
     0x2000,
     0x77d00,
     912,
     0x6e700,
     0x76700,
     0x76b00,
     0x76c00,
     0x77d00,
     0x79d00,
     0x7a100,
     0x7a370,
     0x7a390,
     0xdf4f0},
    {{"kavoz-32B", "X-454x454_32"},
     454,
     454,
     32,
     496,
     57,
     62,
     3534,
     128,
     0x2000,
     0xe6400,
     1824,
     0xdce00,
     0xe4e00,
     0xe5200,
     0xe5300,
     0xe6400,
     0xe8400,
     0xe8800,
     0xe8a70,
     0xe8a90,
     0x1b2d50},
    {{"kavoz-4C", "X-480x480_4"},
     480,
     480,
     4,
     520,
     60,
     65,
     3900,
     128,
     0x2000,
     0x27d80,
     240,
     0x1e780,
     0x26780,
     0x26b80,
     0x26c80,
     0x27d80,
     0x29d80,
     0x2a180,
     0x2a3f0,
     0x2a410,
     0x46610},
    {{"kavoz-16C", "X-480x480_16"},
     480,
     480,
     16,
     520,
     60,
     65,
     3900,
     128,
     0x2000,
     0x83400,
     960,
     0x79e00,
     0x81e00,
     0x82200,
     0x82300,
     0x83400,
     0x85400,
     0x85800,
     0x85a70,
     0x85a90,
     0xf6290},
    {{"kavoz-32C", "X-480x480_32"},
     480,
     480,
     32,
     520,
     60,
     65,
     3900,
     128,
     0x2000,
     0xfd200,
     1920,
     0xf3c00,
     0xfbc00,
     0xfc000,
     0xfc100,
     0xfd200,
     0xff200,
     0xff600,
     0xff870,
     0xff890,
     0x1e0890},
    {{"kavoz-4L", "X-480x800_4"},
     480,
     800,
     4,
     840,
     60,
     105,
     6300,
     128,
     0x2000,
     0x3a980,
     240,
     0x31380,
     0x39380,
     0x39780,
     0x39880,
     0x3a980,
     0x3c980,
     0x3cd80,
     0x3cff0,
     0x3d010,
     0x6be10},
    {{"kavoz-16L", "X-480x800_16"},
     480,
     800,
     16,
     840,
     60,
     105,
     6300,
     128,
     0x2000,
     0xce400,
     960,
     0xc4e00,
     0xcce00,
     0xcd200,
     0xcd300,
     0xce400,
     0xd0400,
     0xd0800,
     0xd0a70,
     0xd0a90,
     0x18c290},
    {{"kavoz-32L", "X-480x800_32"},
     480,
     800,
     32,
     840,
     60,
     105,
     6300,
     128,
     0x2000,
     0x193200,
     1920,
     0x189c00,
     0x191c00,
     0x192000,
     0x192100,
     0x193200,
     0x195200,
     0x195600,
     0x195870,
     0x195890,
     0x30c890},
    {{"kavoz-4W", "X-800x480_4"},
     800,
     480,
     4,
     520,
     100,
     65,
     6500,
     128,
     0x2000,
     0x3c280,
     400,
     0x32c80,
     0x3ac80,
     0x3b080,
     0x3b180,
     0x3c280,
     0x3e280,
     0x3e680,
     0x3e8f0,
     0x3e910,
     0x6d710},
    {{"kavoz-16W", "X-800x480_16"},
     800,
     480,
     16,
     520,
     100,
     65,
     6500,
     128,
     0x2000,
     0xd4800,
     1600,
     0xcb200,
     0xd3200,
     0xd3600,
     0xd3700,
     0xd4800,
     0xd6800,
     0xd6c00,
     0xd6e70,
     0xd6e90,
     0x192690},
    {{"kavoz-32W", "X-800x480_32"},
     800,
     480,
     32,
     520,
     100,
     65,
     6500,
     128,
     0x2000,
     0x19fa00,
     3200,
     0x196400,
     0x19e400,
     0x19e800,
     0x19e900,
     0x19fa00,
     0x1a1a00,
     0x1a1e00,
     0x1a2070,
     0x1a2090,
     0x319090},
};

// Checks the spec fields, then a RAM built from the spec, so that region pointers and offsets are
// checked against the same table row.
TEST(SpecLayout, EveryNamedRowMatchesItsTable)
{
    for (const LayoutRow &row : kRows) {
        // Labels each failure with the row's first id, since the loop runs all rows in one test.
        SCOPED_TRACE(row.ids[0]);
        const kavoz_ramdef *d = kavoz_ramdef_find_geom(row.ids[0], nullptr);
        ASSERT_NE(d, nullptr);
        // Every alias must return the very same spec pointer, not an equal copy.
        for (const char *id : row.ids) EXPECT_EQ(kavoz_ramdef_find_geom(id, nullptr), d) << id;
        EXPECT_EQ(d->width, row.w);
        EXPECT_EQ(d->height, row.h);
        EXPECT_EQ(d->bpp, row.bpp);
        EXPECT_EQ(d->tile_size, 8);
        EXPECT_EQ(d->sheet_height, row.sheet_h);
        EXPECT_EQ(d->tiles_across, row.across);
        EXPECT_EQ(d->tile_rows, row.rows);
        EXPECT_EQ(d->tile_count, row.count);
        EXPECT_EQ(d->map_width, 128);
        EXPECT_EQ(d->map_height, row.map_h);
        EXPECT_EQ(d->userdata_size, row.userdata);
        EXPECT_EQ(d->cartdata_size, 1024u);
        EXPECT_EQ(d->rom_size, row.rom);
        EXPECT_EQ(d->pitch, row.pitch);
        // Slots 0 and 7 are expected to be zero in every named spec. Slots 1 to 6 are map, flags,
        // music, sfx, userdata and cartdata.
        const uint32_t offs[8] = {0, row.map, row.flags, row.music, row.sfx, row.ud_off, row.cart, 0};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(d->offsets[i], offs[i]) << "offset " << i;

        kavoz_ram *ram = kavoz_ram_dyn_alloc(d);
        ASSERT_NE(ram, nullptr);
        EXPECT_EQ(ram->length, row.length);
        // Each region pointer of the RAM is turned back into a byte offset and must land where the
        // spec table says.
        EXPECT_EQ(kavoz_ram_offset(ram, ram->map), row.map);
        EXPECT_EQ(kavoz_ram_offset(ram, ram->flags), row.flags);
        EXPECT_EQ(kavoz_ram_offset(ram, ram->music), row.music);
        EXPECT_EQ(kavoz_ram_offset(ram, ram->sfx), row.sfx);
        EXPECT_EQ(kavoz_ram_offset(ram, ram->userdata), row.ud_off);
        EXPECT_EQ(kavoz_ram_offset(ram, ram->cartdata), row.cart);
        EXPECT_EQ(kavoz_ram_offset(ram, ram->drawstate), row.draw);
        EXPECT_EQ(kavoz_ram_offset(ram, ram->hwstate), row.hw);
        EXPECT_EQ(kavoz_ram_offset(ram, ram->screen), row.screen);
        // The byte area starts right after the kavoz_ram header, so the header and its bytes live
        // in one allocation.
        EXPECT_EQ(reinterpret_cast<uint8_t *>(ram + 1), ram->gfx);
        EXPECT_NE(d->ops.cls, nullptr);
        // Across all rows, circfill is set only for the 16-bpp specs; cls is set for every row.
        EXPECT_EQ(d->ops.circfill != nullptr, row.bpp == 16);
        kavoz_ram_dyn_free(ram);
    }
}

// Collects every line the spec code logs, so tests can check whether a run-time spec was built.
std::vector<std::string> g_log;
void capture(const char *line) { g_log.push_back(line); }

// Routes the spec log hook into g_log for each test and puts the earlier hook back afterwards.
struct SpecFind : ::testing::Test {
    void SetUp() override
    {
        g_log.clear();
        kavoz_spec_log_hook = capture;
    }
    void TearDown() override { kavoz_spec_log_hook = old; }
    // The default member initializer runs at construction, before SetUp, so old holds the hook
    // that was there before capture was installed.
    void (*old)(const char *) = kavoz_spec_log_hook;
};

// An id with zero width, height and depth takes its geometry from the default given. With a null
// default it falls back to the 480x480 16-bpp spec. Either way it resolves to the existing named
// spec, and nothing is logged.
TEST_F(SpecFind, ZeroFieldsTakeTheDefaultGeometry)
{
    const kavoz_ramdef *named = kavoz_ramdef_find_geom("kavoz-16C", nullptr);
    kavoz_spec_display_default desk{480, 480, 16};
    EXPECT_EQ(kavoz_ramdef_find_geom("X-0x0_0", nullptr), named);
    EXPECT_EQ(kavoz_ramdef_find_geom("X-0x0_0", &desk), named);
    kavoz_spec_display_default small{128, 128, 4};
    EXPECT_EQ(kavoz_ramdef_find_geom("X-0x0_0", &small), kavoz_ramdef_find_geom("kavoz-PICO8", nullptr));
    EXPECT_TRUE(g_log.empty());
}

TEST_F(SpecFind, RefusesBadIds)
{
    // Covers these cases in turn: a side over 800, depths 5 and 2, a missing field, a missing
    // width, a wrong prefix, an unknown name, an empty id, negative fields, and digit strings too
    // long for 32 bits.
    for (const char *id : {"X-801x100_4", "X-100x801_4", "X-100x100_5", "X-100x100_2", "X-100x100", "X-x1_4",
                           "Y-100x100_4", "kavoz-unknown", "", "X--5x10_4", "X-10x-1_4", "X-10x10_-4",
                           "X-99999999999999999999x1_4", "X-1x1_-99999999999999999"}) {
        EXPECT_EQ(kavoz_ramdef_find_geom(id, nullptr), nullptr) << id;
    }
    // A null id is refused as well.
    EXPECT_EQ(kavoz_ramdef_find_geom(nullptr, nullptr), nullptr);
}

// A geometry id that matches a named size must return the named table entry. An empty log shows no
// spec was built at run time.
TEST_F(SpecFind, NamedSizesNeverBuildAtRunTime)
{
    EXPECT_EQ(kavoz_ramdef_find_geom("X-454x454_4", nullptr), kavoz_ramdef_find_geom("kavoz-4B", nullptr));
    EXPECT_EQ(kavoz_ramdef_find_geom("X-454x454_16", nullptr), kavoz_ramdef_find_geom("kavoz-16B", nullptr));
    EXPECT_TRUE(g_log.empty());
}

TEST_F(SpecFind, RunTimeSpecIsBuiltOnceAndCached)
{
    // The cache is process-wide: this geometry is used by no other test.
    const kavoz_ramdef *a = kavoz_ramdef_find_geom("X-203x97_8", nullptr);
    ASSERT_NE(a, nullptr);
    // The first lookup of a new geometry builds a spec and logs exactly one line.
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0], "auto ramdef from spec X-203x97_8:W=203,H=97,BPP=8");
    // A second lookup returns the cached pointer and logs nothing more. The table getter sees the
    // same entry.
    EXPECT_EQ(kavoz_ramdef_find_geom("X-203x97_8", nullptr), a);
    EXPECT_EQ(g_log.size(), 1u);
    EXPECT_EQ(kavoz_auto_ramdef_tbl_get("X-203x97_8"), a);
    EXPECT_EQ(a->width, 203);
    EXPECT_EQ(a->height, 97);
    EXPECT_EQ(a->bpp, 8);
}

// Checks the per-depth builders against hand-computed fields. Each builder returns memory the
// caller releases with free.
TEST(SpecAuto, FieldsOfTheBuilders)
{
    // Worked case: 454 pixels gives ceil(454/8) = 57 tiles across, and 57 plus 5 gives 62 tile
    // rows. The sheet height is 62 times 8, or 496, and the pitch is 57 times 4, or 228. S is
    // 57*62*8*4 = 113088 = 0x1B9C0, which is where the map starts.
    kavoz_ramdef *d = kavoz_spec_auto_spec_4(454, 454);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->tiles_across, 57);
    EXPECT_EQ(d->pitch, 228u);
    EXPECT_EQ(d->tile_rows, 62);
    EXPECT_EQ(d->sheet_height, 496);
    EXPECT_EQ(d->offsets[1], 0x1B9C0u);
    EXPECT_EQ(d->rom_size, 0x24FC0u);
    EXPECT_EQ(d->offsets[6], 0x1B9C0u + 0xB600);
    EXPECT_EQ(d->offsets[7], 0u);
    free(d);

    struct Case {
        int w, h, bpp;
    } cases[] = {{1, 1, 1}, {13, 7, 4}, {800, 800, 8}, {33, 9, 16}, {9, 800, 32}};
    for (auto c : cases) {
        // One builder per supported depth, picked by idx below: 1, 4, 8, 16, then 32.
        kavoz_ramdef *(*build[])(int32_t, int32_t) = {kavoz_spec_auto_spec_1, kavoz_spec_auto_spec_4,
                                                      kavoz_spec_auto_spec_8, kavoz_spec_auto_spec_16,
                                                      kavoz_spec_auto_spec_32};
        int idx = c.bpp == 1 ? 0 : c.bpp == 4 ? 1 : c.bpp == 8 ? 2 : c.bpp == 16 ? 3 : 4;
        kavoz_ramdef *s = build[idx](c.w, c.h);
        ASSERT_NE(s, nullptr);
        // The builders use these rules: round width and height up to whole 8-pixel tiles, then add
        // 5 extra tile rows to the sheet.
        uint32_t across = (c.w + 7) / 8, down = (c.h + 7) / 8 + 5;
        EXPECT_EQ(s->tiles_across, across);
        EXPECT_EQ(s->tile_rows, down);
        EXPECT_EQ(s->tile_count, across * down);
        EXPECT_EQ(s->sheet_height, down * 8);
        EXPECT_EQ(s->pitch, across * c.bpp);
        // S is the sheet size in bytes: across*8 pixels per row times down*8 rows times bpp bits,
        // divided by 8. Every later region sits at a fixed distance past S, and the ROM ends where
        // userdata starts.
        uint32_t S = across * down * 8 * c.bpp;
        const uint32_t offs[8] = {0, S, S + 0x8000, S + 0x8400, S + 0x8500, S + 0x9600, S + 0xB600, 0};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(s->offsets[i], offs[i]);
        EXPECT_EQ(s->rom_size, S + 0x9600);
        // Only the 16-bpp builder fills in the line op.
        EXPECT_EQ(s->ops.line != nullptr, c.bpp == 16);
        free(s);
    }
    // A width of 0, or a width over 800, makes the builder return null.
    EXPECT_EQ(kavoz_spec_auto_spec_4(0, 10), nullptr);
    EXPECT_EQ(kavoz_spec_auto_spec_4(801, 10), nullptr);
}

// Specs from the same builder and size compare equal. A one-pixel height change does not. Two
// nulls compare equal, and a spec against null does not.
TEST(SpecAuto, EqualityIsByteWise)
{
    kavoz_ramdef *a = kavoz_spec_auto_spec_16(100, 50);
    kavoz_ramdef *b = kavoz_spec_auto_spec_16(100, 50);
    kavoz_ramdef *c = kavoz_spec_auto_spec_16(100, 51);
    EXPECT_TRUE(kavoz_vm_ramdef_is_equal(a, b));
    EXPECT_FALSE(kavoz_vm_ramdef_is_equal(a, c));
    EXPECT_FALSE(kavoz_vm_ramdef_is_equal(a, nullptr));
    EXPECT_TRUE(kavoz_vm_ramdef_is_equal(nullptr, nullptr));
    free(a);
    free(b);
    free(c);
}

// ---------------------------------------------------------------- memory

struct Mem : ::testing::Test {
    // Each memory test gets a fresh RAM of the PICO8 layout. L is its length, the first address
    // out of range.
    void SetUp() override
    {
        ram = kavoz_ram_dyn_alloc(kavoz_ramdef_find_geom("kavoz-PICO8", nullptr));
        ASSERT_NE(ram, nullptr);
        L = static_cast<int32_t>(ram->length);
    }
    void TearDown() override { kavoz_ram_dyn_free(ram); }
    kavoz_ram *ram = nullptr;
    int32_t L = 0;
};

TEST_F(Mem, PeekAndPokeBounds)
{
    // Poke keeps only the low byte, so 0x1AB is stored as 0xAB.
    kavoz_vm_poke(ram, 0, 0x1AB);
    EXPECT_EQ(kavoz_vm_peek(ram, 0), 0xAB);
    kavoz_vm_poke(ram, L - 1, 7);
    EXPECT_EQ(kavoz_vm_peek(ram, L - 1), 7);
    // Pokes at L or at -1 are out of range and are dropped, and peeks there read 0.
    kavoz_vm_poke(ram, L, 9);
    kavoz_vm_poke(ram, -1, 9);
    EXPECT_EQ(kavoz_vm_peek(ram, L), 0);
    EXPECT_EQ(kavoz_vm_peek(ram, -1), 0);
    EXPECT_EQ(ram->gfx[L], 0); // spare byte untouched
}

// Multi-byte reads are little-endian and wrap around the end of RAM. Reading at L-1 takes byte
// L-1, then bytes 0, 1 and 2.
TEST_F(Mem, Peek2AndPeek4Wrap)
{
    kavoz_vm_poke(ram, L - 1, 0x34);
    kavoz_vm_poke(ram, 0, 0x92);
    kavoz_vm_poke(ram, 1, 0x56);
    // 0x9234 has its top bit set, so peek2 returns it as a negative int16.
    EXPECT_EQ(kavoz_vm_peek2(ram, L - 1), static_cast<int16_t>(0x9234));
    EXPECT_EQ(kavoz_vm_peek4(ram, L - 1), 0x00569234u | (static_cast<uint32_t>(kavoz_vm_peek(ram, 2)) << 24));
    // Negative addresses wrap as unsigned values.
    uint32_t a = static_cast<uint32_t>(-1);
    uint8_t lo = ram->gfx[a % ram->length];
    uint8_t hi = ram->gfx[0]; // 0xFFFFFFFF + 1 wraps to 0
    EXPECT_EQ(kavoz_vm_peek2(ram, -1), static_cast<int16_t>(lo | (hi << 8)));
    // INT32_MIN becomes 0x80000000 as an unsigned value. Both bytes are reduced modulo the length.
    EXPECT_EQ(kavoz_vm_peek2(ram, INT32_MIN),
              static_cast<int16_t>(ram->gfx[0x80000000u % ram->length] | (ram->gfx[0x80000001u % ram->length] << 8)));
}

// Unlike reads, multi-byte writes do not wrap. A write that would cross L stores nothing, so poke2
// at L-1 leaves that byte 0.
TEST_F(Mem, Poke2AndPoke4Edges)
{
    kavoz_vm_poke2(ram, L - 1, 0xFFFF);
    EXPECT_EQ(kavoz_vm_peek(ram, L - 1), 0);
    // A write that ends exactly at L-1 fits, and is stored low byte first.
    kavoz_vm_poke2(ram, L - 2, 0xBEEF);
    EXPECT_EQ(kavoz_vm_peek(ram, L - 2), 0xEF);
    EXPECT_EQ(kavoz_vm_peek(ram, L - 1), 0xBE);
    kavoz_vm_poke4(ram, L - 3, -1);
    EXPECT_EQ(kavoz_vm_peek(ram, L - 3), 0);
    kavoz_vm_poke4(ram, L - 4, 0x11223344);
    EXPECT_EQ(kavoz_vm_peek4(ram, L - 4), 0x11223344u);
    // Writes at negative or near-INT32_MAX addresses must not reach the spare byte past the end.
    kavoz_vm_poke4(ram, -2, 0x11223344);
    kavoz_vm_poke4(ram, INT32_MAX, 0x11223344);
    kavoz_vm_poke2(ram, INT32_MAX, 0x1122);
    EXPECT_EQ(ram->gfx[L], 0);
}

TEST_F(Mem, MemsetAndMemcpyBounds)
{
    kavoz_vm_memset(ram, 10, 0x5A, 4);
    EXPECT_EQ(kavoz_vm_peek4(ram, 10), 0x5A5A5A5Au);
    // A fill that ends exactly on the last byte is allowed.
    kavoz_vm_memset(ram, L - 2, 1, 2);
    EXPECT_EQ(kavoz_vm_peek(ram, L - 1), 1);
    // No 32-bit overflow of address + length.
    kavoz_vm_memset(ram, 0x7fffffff, 7, 2);
    kavoz_vm_memset(ram, 1, 7, 0x7fffffff);
    kavoz_vm_memset(ram, L - 1, 7, 2);
    kavoz_vm_memset(ram, -1, 7, 2);
    // Zero and negative lengths write nothing, so byte 0 stays 0.
    kavoz_vm_memset(ram, 0, 7, 0);
    kavoz_vm_memset(ram, 0, 7, -5);
    EXPECT_EQ(kavoz_vm_peek(ram, 0), 0);
    EXPECT_EQ(ram->gfx[L], 0);

    // The source and destination overlap by three bytes. The result matches a memmove: bytes 11 to
    // 14 hold 0x5A and byte 15 stays 0.
    kavoz_vm_memcpy(ram, 11, 10, 4); // overlap
    EXPECT_EQ(kavoz_vm_peek(ram, 14), 0x5A);
    EXPECT_EQ(kavoz_vm_peek(ram, 15), 0);
    // Each of these copies has a source or destination range that runs past the end or starts
    // below 0. None of them may change byte 0.
    kavoz_vm_memcpy(ram, 0x7fffffff, 10, 2);
    kavoz_vm_memcpy(ram, 0, 0x7fffffff, 2);
    kavoz_vm_memcpy(ram, 0, 10, 0x7fffffff);
    kavoz_vm_memcpy(ram, 0, L - 1, 2);
    kavoz_vm_memcpy(ram, 0, -1, 1);
    EXPECT_EQ(kavoz_vm_peek(ram, 0), 0);
    // A small in-range copy still works after the rejected ones.
    kavoz_vm_memcpy(ram, 0, 10, 1);
    EXPECT_EQ(kavoz_vm_peek(ram, 0), 0x5A);
}

TEST_F(Mem, RandomGenerator)
{
    // After a reset, the two state words sit at hwstate plus 4 and plus 8, with fixed start
    // values.
    kavoz_vm_rng_reset(ram);
    EXPECT_EQ(kavoz_vm_peek4(ram, kavoz_ram_offset(ram, ram->hwstate) + 4), 0x6ba94a83u);
    EXPECT_EQ(kavoz_vm_peek4(ram, kavoz_ram_offset(ram, ram->hwstate) + 8), 0xf28f1f8fu);
    uint32_t s0 = 0x6ba94a83, s1 = 0xf28f1f8f;
    // One step of the generator: rotate s1 by 16 bits and add s0, then add the new s1 to s0.
    s1 = ((s1 << 16) | (s1 >> 16)) + s0;
    s0 = s0 + s1;
    kavoz_vm_update_prng(ram);
    EXPECT_EQ(ram->hwstate->rng_state[0], s0);
    EXPECT_EQ(ram->hwstate->rng_state[1], s1);

    // rnd(0) returns 0 and still advances.
    EXPECT_EQ(kavoz_vm_rnd(ram, 0.0f), 0.0f);
    EXPECT_NE(ram->hwstate->rng_state[0], s0);

    // rnd(x): (s1 mod n) / 65536 with the advanced state.
    kavoz_vm_srand(ram, 42);
    // The state is copied into a second RAM and stepped there, which predicts the next state
    // without changing ram.
    kavoz_ram *copy = kavoz_ram_dyn_alloc(ram->def);
    memcpy(copy->hwstate, ram->hwstate, sizeof(kavoz_hwstate));
    kavoz_vm_update_prng(copy);
    float v = kavoz_vm_rnd(ram, 10.0f);
    // rnd works in 16.16 fixed point. Range 10 becomes 10*65536, the stepped s1 is taken modulo
    // that, and the result is divided back by 65536.
    EXPECT_EQ(v, static_cast<float>(copy->hwstate->rng_state[1] % (10u * 65536u)) / 65536.0f);
    EXPECT_GE(v, 0.0f);
    EXPECT_LT(v, 10.0f);
    kavoz_ram_dyn_free(copy);

    // seed 0 is the same as 0xdeadbeef.
    kavoz_vm_srand(ram, 0);
    uint32_t a0 = ram->hwstate->rng_state[0], a1 = ram->hwstate->rng_state[1];
    kavoz_vm_srand(ram, 0xdeadbeef);
    EXPECT_EQ(ram->hwstate->rng_state[0], a0);
    EXPECT_EQ(ram->hwstate->rng_state[1], a1);
}

TEST_F(Mem, RndSaturatesHugeAndNaN)
{
    kavoz_vm_srand(ram, 7);
    const float inf = std::numeric_limits<float>::infinity();
    // NaN gives 0. Infinities, huge values of either sign and values past the 16-bit range all
    // give a finite result in [0, 65536).
    for (float x : {std::nanf(""), inf, -inf, 1e30f, -1e30f, 40000.0f, -40000.0f}) {
        float v = kavoz_vm_rnd(ram, x);
        EXPECT_FALSE(std::isnan(v)) << x;
        if (std::isnan(x)) {
            EXPECT_EQ(v, 0.0f);
        } else {
            EXPECT_GE(v, 0.0f);
            EXPECT_LT(v, 65536.0f);
        }
    }
    // Huge positive values behave as the largest count.
    kavoz_vm_srand(ram, 7);
    kavoz_ram *copy = kavoz_ram_dyn_alloc(ram->def);
    memcpy(copy->hwstate, ram->hwstate, sizeof(kavoz_hwstate));
    kavoz_vm_update_prng(copy);
    // Huge positive ranges clamp to a modulus of 0x7fffffff.
    EXPECT_EQ(kavoz_vm_rnd(ram, 1e30f), static_cast<float>(copy->hwstate->rng_state[1] % 0x7fffffffu) / 65536.0f);
    kavoz_ram_dyn_free(copy);
}

// ---------------------------------------------------------------- palettes

TEST(SpecPalette, Rgb565Conversion)
{
    // The colour is scaled by alpha before it is packed. Alpha 0xff keeps pure red as 0xf800,
    // alpha 0xfa still gives full white, and alpha 1 gives black.
    EXPECT_EQ(kavoz_spec_argb_to_rgb565(0xffff0000), 0xf800);
    EXPECT_EQ(kavoz_spec_argb_to_rgb565(0xfaffffff), 0xffff);
    EXPECT_EQ(kavoz_spec_argb_to_rgb565(0x01ffffff), 0);
    // alpha 128: red 255*128 = 0x7f80 & 0xf800 = 0x7800; green (0x7f80>>5)&0x7e0 = 0x3e0; blue 0x7f80>>11 = 15
    EXPECT_EQ(kavoz_spec_argb_to_rgb565(0x80ffffff), 0x7800 | 0x3e0 | 15);
    // The 16-entry default ARGB palette must convert entry by entry into the stored 565 table.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(kavoz_spec_argb_to_rgb565(kavoz_spec_default_pal_argb[i]), kavoz_spec_default_pal_565[i]) << i;
}

TEST(SpecPalette, DefaultsPerDepth)
{
    // Default palettes depend on the depth. 8 bpp stores ARGB, with entry 8 red and entry 248 red
    // too, while entry 100 is zero. 16 bpp stores the same red as 565.
    kavoz_ram *r8 = kavoz_ram_dyn_alloc(kavoz_ramdef_find_geom("X-16x16_8", nullptr));
    kavoz_ram *r16 = kavoz_ram_dyn_alloc(kavoz_ramdef_find_geom("kavoz-16", nullptr));
    EXPECT_EQ(r8->pal[8], 0xffff0000u);
    EXPECT_EQ(r8->pal[248], 0xffff0000u);
    EXPECT_EQ(r8->pal[100], 0u);
    EXPECT_EQ(r16->pal[8], 0xf800u);
    const uint32_t mine[2] = {0xff123456, 0x80ffffff};
    // Setting two colours replaces entries 0 and 1 only; entry 2 keeps its default. The 16-bpp RAM
    // stores each colour converted to 565, and the 8-bpp RAM stores the raw ARGB.
    kavoz_ram_dyn_set_pal(r16, mine, 2);
    EXPECT_EQ(r16->pal[1], kavoz_spec_argb_to_rgb565(0x80ffffff));
    EXPECT_EQ(r16->pal[2], 0x792au);
    EXPECT_EQ(r16->pal[0], kavoz_spec_argb_to_rgb565(0xff123456));
    kavoz_ram_dyn_set_pal(r8, mine, 2);
    EXPECT_EQ(r8->pal[1], 0x80ffffffu);
    EXPECT_EQ(r8->pal[2], 0xff7e2553u);
    kavoz_ram_dyn_free(r8);
    kavoz_ram_dyn_free(r16);
}

TEST(SpecPalette, PalrgbAndFindPal)
{
    kavoz_ram *r4 = kavoz_ram_dyn_alloc(kavoz_ramdef_find_geom("kavoz-4", nullptr));
    kavoz_ram *r16 = kavoz_ram_dyn_alloc(kavoz_ramdef_find_geom("kavoz-16", nullptr));
    kavoz_ram *r32 = kavoz_ram_dyn_alloc(kavoz_ramdef_find_geom("kavoz-32C", nullptr));
    // palrgb returns the value it would store. For 4 and 32 bpp this is alpha, red, green and blue
    // packed from high byte to low byte.
    EXPECT_EQ(kavoz_ram_palrgb(r4, 3, 1, 2, 3, 255), 3u);
    EXPECT_EQ(r4->pal[3], 0xff010203u);
    // At index 300 nothing is stored on 32 bpp, but the packed value is still returned.
    EXPECT_EQ(kavoz_ram_palrgb(r32, 300, 1, 2, 3, 4), 0x04010203u); // bad index: no store
    // On 16 bpp the result is full red even with alpha 10, so alpha does not scale this
    // conversion.
    EXPECT_EQ(kavoz_ram_palrgb(r16, 2, 255, 0, 0, 10), 0xf800u);
    EXPECT_EQ(r16->pal[2], 0xf800u);
    // Index 40 is not stored on 16 bpp, though its 565 value is returned.
    EXPECT_EQ(kavoz_ram_palrgb(r16, 40, 0, 0, 255, 10), 0x001fu);
    EXPECT_EQ(r16->pal[40], 0u);

    // find_pal searches the first n entries for the nearest colour. An exact match and a close one
    // both give entry 8. With n = 0 it returns 0, and a huge n acts as if clamped to the palette
    // size.
    EXPECT_EQ(kavoz_vm_find_pal(r32, 16, 255, 0, 0, 255), 8);
    EXPECT_EQ(kavoz_vm_find_pal(r32, 16, 250, 5, 5, 255), 8);
    EXPECT_EQ(kavoz_vm_find_pal(r32, 0, 255, 0, 0, 255), 0);
    EXPECT_EQ(kavoz_vm_find_pal(r32, 100000, 255, 0, 0, 255), 8);
    kavoz_ram_dyn_free(r4);
    kavoz_ram_dyn_free(r16);
    kavoz_ram_dyn_free(r32);
}

TEST(SpecPalette, HostPaletteAlwaysHas256Entries)
{
    uint32_t host[256];
    // The 0xAA fill shows which entries the defaults overwrite and which they leave alone.
    memset(host, 0xAA, sizeof host);
    kavoz_spec_host_palette_defaults(host);
    // The spot checks show entry 8 red, entries 16 and 127 zeroed, entries 128 and 143 set, entry
    // 144 left with the fill, and entry 255 set.
    EXPECT_EQ(host[8], 0xffff0000u);
    EXPECT_EQ(host[16], 0u);
    EXPECT_EQ(host[127], 0u);
    EXPECT_EQ(host[128], 0xff291814u);
    EXPECT_EQ(host[143], 0xffff9d81u);
    EXPECT_EQ(host[144], 0xAAAAAAAAu); // untouched
    EXPECT_EQ(host[255], 0xffffccaau);

    uint32_t out[256];
    const uint32_t few[3] = {1, 2, 3};
    // The first n entries come from the given colours, and the rest are copied from the base
    // palette.
    kavoz_spec_host_pal_colours(out, few, 3, host);
    EXPECT_EQ(out[2], 3u);
    EXPECT_EQ(out[3], host[3]);
    EXPECT_EQ(out[255], host[255]);
    // A negative count with a null base leaves every entry zero.
    kavoz_spec_host_pal_colours(out, few, -4, nullptr);
    EXPECT_EQ(out[0], 0u);
    EXPECT_EQ(out[255], 0u);
}

} // namespace

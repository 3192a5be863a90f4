// Map cells, sprite flags, map drawing with layer masks and textured lines.
#include <gtest/gtest.h>

#include <vector>

#include "display/map.h"
#include "ram_fixture.h"

namespace {

// Tile t of the sheet filled with pixel value (t + x + 2y) mod 16 (never 0 at
// tile 1's first pixel... except where the sum wraps).
uint32_t tile_px(int t, int x, int y) { return static_cast<uint32_t>((t + x + 2 * y) % 16); }

struct MapFixture : RamBlock {
    explicit MapFixture(const char *id) : RamBlock(id) {}
    void paint_tile(int t)
    {
        const int across = def()->tiles_across;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) set_sheet((t % across) * 8 + x, (t / across) * 8 + y, tile_px(t, x, y));
    }
    uint16_t raw_cell(int i) const { return static_cast<uint16_t>(ram->map[2 * i] | (ram->map[2 * i + 1] << 8)); }
};

TEST(Map, CellsAndMapWidth)
{
    MapFixture f("kavoz-PICO8"); // 128 x 32 cells, 512 tiles
    kavoz_disp_mset(f.ram, 3, 2, 0x12345);
    EXPECT_EQ(f.raw_cell(2 * 128 + 3), 0x2345); // stored anyway
    EXPECT_EQ(kavoz_disp_mget(f.ram, 3, 2), 0); // not below the tile count
    kavoz_disp_mset(f.ram, 3, 2, 511);
    EXPECT_EQ(kavoz_disp_mget(f.ram, 3, 2), 511);
    const int outside[][2] = {{-1, 0}, {128, 0}, {0, 32}, {0, -1}};
    for (const auto &o : outside) {
        kavoz_disp_mset(f.ram, o[0], o[1], 5);
        EXPECT_EQ(kavoz_disp_mget(f.ram, o[0], o[1]), 0);
    }
    // The block after the map (sprite flags) is untouched by those writes.
    for (uint32_t i = 0; i < KAVOZ_FLAGS_SIZE; ++i) ASSERT_EQ(f.ram->flags[i], 0);

    // map_width 64 on the 128 x 32 map: 64 rows.
    f.ram->hwstate->map_width = 64;
    kavoz_disp_mset(f.ram, 0, 63, 42);
    EXPECT_EQ(f.raw_cell(63 * 64), 42);
    EXPECT_EQ(kavoz_disp_mget(f.ram, 0, 63), 42);
    EXPECT_EQ(kavoz_disp_mget(f.ram, 64, 0), 0);
    EXPECT_EQ(kavoz_disp_mget(f.ram, 0, 64), 0);
    // A poked width that does not divide the cells: the last partial row is outside.
    f.ram->hwstate->map_width = 255;
    const int rows = 128 * 32 / 255;
    kavoz_disp_mset(f.ram, 254, rows, 9);
    EXPECT_EQ(kavoz_disp_mget(f.ram, 254, rows), 0);
    kavoz_disp_mset(f.ram, 254, rows - 1, 9);
    EXPECT_EQ(kavoz_disp_mget(f.ram, 254, rows - 1), 9);
}

TEST(Map, SpriteFlagsStayInTheirRegion)
{
    MapFixture f("kavoz-PICO8");
    std::vector<uint8_t> after(f.ram->flags + KAVOZ_FLAGS_SIZE, f.ram->flags + KAVOZ_FLAGS_SIZE + 64);
    kavoz_disp_fset(f.ram, 1023, 0xA5);
    EXPECT_EQ(kavoz_disp_fget(f.ram, 1023), 0xA5);
    EXPECT_EQ(kavoz_disp_fget(f.ram, 1023 + 65536), 0xA5); // modulo 65536
    for (int n : {1024, 2000, 65535, -1, 0x7FFFFFFF}) {
        kavoz_disp_fset(f.ram, n, 0xFF);
        kavoz_disp_fset_bit(f.ram, n, 3, true);
        EXPECT_EQ(kavoz_disp_fget(f.ram, n), 0) << n;
        EXPECT_FALSE(kavoz_disp_fget_bit(f.ram, n, 3));
    }
    EXPECT_EQ(std::vector<uint8_t>(f.ram->flags + KAVOZ_FLAGS_SIZE, f.ram->flags + KAVOZ_FLAGS_SIZE + 64), after);

    kavoz_disp_fset(f.ram, 7, 0);
    kavoz_disp_fset_bit(f.ram, 7, 2, true);
    kavoz_disp_fset_bit(f.ram, 7, 32 + 4, true); // bit modulo 32
    EXPECT_EQ(kavoz_disp_fget(f.ram, 7), 0x14);
    kavoz_disp_fset_bit(f.ram, 7, 9, true); // 8 and above change nothing
    EXPECT_EQ(kavoz_disp_fget(f.ram, 7), 0x14);
    EXPECT_TRUE(kavoz_disp_fget_bit(f.ram, 7, 2));
    EXPECT_FALSE(kavoz_disp_fget_bit(f.ram, 7, 8));
    kavoz_disp_fset_bit(f.ram, 7, 2, false);
    EXPECT_EQ(kavoz_disp_fget(f.ram, 7), 0x10);
}

TEST(Map, DrawsWithLayerMasks)
{
    MapFixture f("kavoz-4"); // 1170 tiles, flags for the first 1024
    for (int t : {1, 2, 1030}) f.paint_tile(t);
    kavoz_disp_fset(f.ram, 1, 0x01);
    kavoz_disp_fset(f.ram, 2, 0x06);
    kavoz_disp_mset(f.ram, 10, 5, 1);
    kavoz_disp_mset(f.ram, 11, 5, 2);
    kavoz_disp_mset(f.ram, 12, 5, 1030);
    kavoz_disp_pal_ccp(f.ram, 0, 0, 0);
    kavoz_disp_palt(f.ram, 0, 0); // colour 0 opaque: every tile pixel shows

    struct Case {
        int layers;
        bool t1, t2, t1030;
    };
    const Case cases[] = {
        {0, true, true, true}, {1, true, false, false}, {4, false, true, false}, {8, false, false, false}};
    for (const Case &c : cases) {
        kavoz_disp_cls(f.ram, 0);
        kavoz_disp_palt(f.ram, 0, 0);
        kavoz_disp_map(f.ram, 10, 5, 16, 24, 3, 1, c.layers);
        const bool drawn[] = {c.t1, c.t2, c.t1030};
        const int tiles[] = {1, 2, 1030};
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    ASSERT_EQ(f.scr(16 + 8 * k + x, 24 + y), drawn[k] ? tile_px(tiles[k], x, y) : 0u)
                        << "layers " << c.layers << " tile " << tiles[k];
    }
}

// Huge blocks walk only the cells that can reach the screen and the map.
TEST(Map, HugeBlocksAndDefaultSize)
{
    MapFixture f("kavoz-PICO8");
    f.paint_tile(1);
    for (int r = 0; r < 32; ++r)
        for (int c = 0; c < 128; c += 3) kavoz_disp_mset(f.ram, c, r, 1);
    kavoz_disp_map(f.ram, 0, 0, 0, 0, 128, 32, 0);
    std::vector<uint32_t> ref;
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) ref.push_back(f.scr(x, y));
    kavoz_disp_cls(f.ram, 0);
    f.ram->drawstate->camera_x = -3;
    f.ram->drawstate->camera_y = 5;
    kavoz_disp_map(f.ram, -1000000000, -1000000000, -8000000, -8000000, 2000000000, 2000000000, 0);
    kavoz_disp_map(f.ram, 0, 0, -3, 5, 0x7FFFFFFF, 0x7FFFFFFF, 0);
    f.ram->drawstate->camera_x = f.ram->drawstate->camera_y = 0;
    // The huge call at cell -1e9 reaches no map cell; the second equals the reference shifted by the camera.
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) ASSERT_EQ(f.scr(x, y), ref[y * 128 + x]) << x << "," << y;

    int32_t cw = 0, ch = -1;
    kavoz_disp_map_default_size(f.ram, false, &cw, &ch);
    EXPECT_EQ(cw, 128);
    EXPECT_EQ(ch, 32);
    cw = 0;
    kavoz_disp_map_default_size(f.ram, true, &cw, &ch); // width 0 given: no division
    EXPECT_EQ(ch, 0);
    cw = -4;
    kavoz_disp_map_default_size(f.ram, true, &cw, &ch);
    EXPECT_EQ(ch, 0);
    f.ram->hwstate->map_width = 64;
    kavoz_disp_map_default_size(f.ram, false, &cw, &ch);
    EXPECT_EQ(cw, 64);
    EXPECT_EQ(ch, 64);
}

struct TlineFixture : MapFixture {
    TlineFixture() : MapFixture("kavoz-PICO8")
    {
        for (int t = 1; t <= 3; ++t) paint_tile(t);
        kavoz_disp_mset(ram, 0, 0, 1);
        kavoz_disp_mset(ram, 1, 0, 2);
        kavoz_disp_mset(ram, 2, 0, 3);
        kavoz_disp_palt(ram, 0, 0);
    }
    // Expected pixel for map coordinate u (16.16 tiles) on row 0 of the map.
    static uint32_t at(uint32_t u, int row_px = 0)
    {
        const int tile = static_cast<int>(u >> 16) + 1;
        return tile_px(tile, static_cast<int>((u >> 13) & 7), row_px);
    }
};

TEST(Tline, HorizontalAcrossTiles)
{
    TlineFixture f;
    kavoz_disp_tline_2(f.ram, 0, 10, 23, 10, 0, 0, 8192, 0);
    for (int x = 0; x < 24; ++x) ASSERT_EQ(f.scr(x, 10), TlineFixture::at(static_cast<uint32_t>(x) * 8192)) << x;
    EXPECT_EQ(f.scr(24, 10), 0u);
    EXPECT_EQ(f.scr(0, 9), 0u);
    // Drawn right to left the walk starts at x0.
    kavoz_disp_cls(f.ram, 0);
    kavoz_disp_tline_2(f.ram, 15, 3, 0, 3, 0, 0, 8192, 0);
    for (int x = 0; x < 16; ++x) ASSERT_EQ(f.scr(x, 3), TlineFixture::at(static_cast<uint32_t>(15 - x) * 8192)) << x;
}

TEST(Tline, ClippedStartAdvancesTheMapCoordinates)
{
    TlineFixture f;
    f.clip(5, 0, 128, 128);
    kavoz_disp_tline_2(f.ram, 0, 2, 20, 2, 0, 0, 8192, 0);
    for (int x = 0; x < 5; ++x) EXPECT_EQ(f.scr(x, 2), 0u);
    for (int x = 5; x <= 20; ++x) ASSERT_EQ(f.scr(x, 2), TlineFixture::at(static_cast<uint32_t>(x) * 8192)) << x;
    // Far outside to the left: the pre-advance runs in chunks and still lands right.
    kavoz_disp_cls(f.ram, 0);
    f.clip(0, 0, 128, 128);
    const int32_t start = -3000000;
    kavoz_disp_tline_2(f.ram, start, 4, 7, 4, 0, 0, 8192, 0);
    for (int x = 0; x <= 7; ++x) {
        // 256-tile wrap (no wrap bytes): u & 0xFFFFFF.
        const uint32_t u = (static_cast<uint32_t>(x - start) * 8192u) & 0xFFFFFFu;
        const uint32_t tile = u >> 16;
        const uint32_t want = tile < 3 ? TlineFixture::at(u) : 0u;
        ASSERT_EQ(f.scr(x, 4), want) << x;
    }
}

TEST(Tline, WrapMasks)
{
    TlineFixture f;
    // No wrap bytes: map x wraps at 256 tiles, high bits kept apart.
    kavoz_disp_tline_2(f.ram, 0, 0, 7, 0, 256 << 16, 0, 8192, 0);
    for (int x = 0; x < 8; ++x) ASSERT_EQ(f.scr(x, 0), TlineFixture::at(static_cast<uint32_t>(x) * 8192)) << x;
    // Wrap width 2 tiles: pixels 16..31 repeat 0..15.
    kavoz_disp_cls(f.ram, 0);
    f.ram->drawstate->tline_wrap_w = 2;
    kavoz_disp_tline_2(f.ram, 0, 1, 31, 1, 0, 0, 8192, 0);
    for (int x = 0; x < 32; ++x) ASSERT_EQ(f.scr(x, 1), TlineFixture::at(static_cast<uint32_t>(x % 16) * 8192)) << x;
    // The map offset moves the sampled cell.
    kavoz_disp_cls(f.ram, 0);
    f.ram->drawstate->tline_wrap_w = 0;
    f.ram->drawstate->tline_off_x = 1;
    kavoz_disp_tline_2(f.ram, 0, 1, 7, 1, 0, 0, 8192, 0);
    for (int x = 0; x < 8; ++x) ASSERT_EQ(f.scr(x, 1), tile_px(2, x, 0)) << x;
}

TEST(Tline, PointsVerticalsAndTransparency)
{
    TlineFixture f;
    kavoz_disp_tline_2(f.ram, 40, 40, 40, 40, 3 << 13, 0, 8192, 0);
    EXPECT_EQ(f.scr(40, 40), tile_px(1, 3, 0));
    EXPECT_EQ(f.count_not(0) <= 1, true);
    // Vertical (y-major), stepping down the tile's rows.
    kavoz_disp_cls(f.ram, 0);
    kavoz_disp_palt(f.ram, 0, 0);
    kavoz_disp_tline_2(f.ram, 9, 0, 9, 7, 0, 0, 0, 8192);
    for (int y = 0; y < 8; ++y) ASSERT_EQ(f.scr(9, y), tile_px(1, 0, y)) << y;
    // Transparent colours are skipped.
    kavoz_disp_cls(f.ram, 0);
    kavoz_disp_palt(f.ram, tile_px(1, 0, 0), 1);
    kavoz_disp_cls(f.ram, 0);
    f.set_scr(50, 50, 12);
    kavoz_disp_tline_2(f.ram, 50, 50, 50, 50, 0, 0, 0, 0);
    EXPECT_EQ(f.scr(50, 50), 12u);
    // Empty cells draw nothing.
    kavoz_disp_tline_2(f.ram, 60, 60, 60, 60, 10 << 16, 0, 0, 0);
    EXPECT_EQ(f.scr(60, 60), 0u);
    // Degenerate walks far outside draw nothing and return.
    kavoz_disp_tline_2(f.ram, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, 1, 1);
    kavoz_disp_tline_2(f.ram, 200, 0, 300, 0, 0, 0, 1, 1);
    EXPECT_EQ(f.scr(127, 0), 0u);
}

TEST(Tline, SpriteSheetSampler)
{
    TlineFixture f;
    // tspr reads sheet cell (col, row) directly: cell 1 is tile 1.
    kavoz_disp_tspr(f.ram, 0, 7, 15, 7, 1 << 16, 0, 8192, 0);
    for (int x = 0; x < 16; ++x) {
        const int tile = 1 + x / 8;
        ASSERT_EQ(f.scr(x, 7), tile_px(tile, x % 8, 0)) << x;
    }
    // Cells past the sheet's 16 x 32 tiles give no sample.
    kavoz_disp_cls(f.ram, 0);
    kavoz_disp_tspr(f.ram, 0, 0, 7, 0, 16 << 16, 0, 8192, 0);
    kavoz_disp_tspr(f.ram, 0, 1, 7, 1, 0, 32 << 16, 8192, 0);
    EXPECT_EQ(f.count_not(0), 0);
}

} // namespace

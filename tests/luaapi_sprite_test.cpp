// Script functions for sprites, the map, pixel blocks, sprite flags, the
// drawing state and palettes, checked against pixels read back from RAM.
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "cart_fixture.h"
#include "display/ram.h"
#include "luaapi_script_fixture.h"

namespace {

struct SpriteApi : ScriptFixture {
    void useSpec(const std::string &id)
    {
        write("spec.kvz", id + "\n__lua__\nfunction _draw() end\n");
        load("spec.kvz");
        ASSERT_NE(vm->L, nullptr) << lastError();
        ASSERT_EQ(vm->biosRunning, 0) << lastError();
    }

    void run(const std::vector<ScriptCase> &cases) { run_cases(*this, cases); }

    uint32_t px(int x, int y) { return vm->ram->def->ops.getPixel(vm->ram, x, y, vm->ram->screen); }
    uint32_t sheet(int x, int y) { return vm->ram->def->ops.getPixel(vm->ram, x, y, vm->ram->gfx); }

    // Sprite 1 (sheet 8..15 x 0..7) gets colour (x + 2y) mod 16; it holds 0
    // (transparent by default) at (0, 0) and (2, 7).
    static uint32_t src(int x, int y) { return static_cast<uint32_t>((x + 2 * y) % 16); }
    void paintSprite1() { lua("for y = 0, 7 do for x = 0, 7 do sset(8 + x, y, (x + 2 * y) % 16) end end"); }

    // Every pixel of the w x h block at (x0, y0) against `want`.
    void expectBlock(int x0, int y0, int w, int h, const std::function<uint32_t(int, int)> &want,
                     const std::string &what)
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) ASSERT_EQ(px(x0 + x, y0 + y), want(x, y)) << what << " at " << x << "," << y;
    }
};

constexpr uint32_t kBg = 5;

// ---------------------------------------------------------------- sprites

TEST_F(SpriteApi, SprDrawsWithFlipsAndTransparency)
{
    paintSprite1();
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(sheet(8 + x, y), src(x, y));
    struct {
        const char *args;
        bool fx, fy;
    } cases[] = {{"", false, false},
                 {", 1, 1, true", true, false},
                 {", 1, 1, false, true", false, true},
                 {", 1, 1, 1, 1", true, true}};
    for (const auto &c : cases) {
        lua("cls(5) spr(1, 20, 30" + std::string(c.args) + ")");
        expectBlock(
            20, 30, 8, 8,
            [&](int x, int y) {
                uint32_t v = src(c.fx ? 7 - x : x, c.fy ? 7 - y : y);
                return v == 0 ? kBg : v;
            },
            c.args);
        EXPECT_EQ(px(28, 30), kBg);
        EXPECT_EQ(px(20, 38), kBg);
    }
}

TEST_F(SpriteApi, SprSizesAndMissingArguments)
{
    paintSprite1();
    // Half a tile wide: four columns.
    lua("cls(5) spr(1, 0, 0, 0.5)");
    EXPECT_EQ(px(3, 1), src(3, 1));
    EXPECT_EQ(px(4, 1), kBg);
    // An explicit nil width is 0.0: nothing drawn. Two arguments draw nothing.
    lua("cls(5) spr(1, 0, 0, nil) spr(1, 0)");
    expectBlock(
        0, 0, 8, 8, [](int, int) { return kBg; }, "nil width");
}

TEST_F(SpriteApi, SsprStretchesAndFlips)
{
    paintSprite1();
    lua("cls(5) sspr(8, 0, 8, 8, 40, 40, 16, 16)");
    expectBlock(
        40, 40, 16, 16,
        [](int x, int y) {
            uint32_t v = src(x / 2, y / 2);
            return v == 0 ? kBg : v;
        },
        "2x");
    lua("cls(5) sspr(8, 0, 8, 8, 40, 40, 16, 8, true)");
    expectBlock(
        40, 40, 16, 8,
        [](int x, int y) {
            uint32_t v = src(7 - x / 2, y);
            return v == 0 ? kBg : v;
        },
        "2x wide, flipped");
    // Without dw, dh: the source size. Fewer than six arguments: nothing.
    lua("cls(5) sspr(8, 0, 8, 8, 40, 40) sspr(8, 0, 8, 8, 0)");
    expectBlock(
        40, 40, 8, 8, [](int x, int y) { return src(x, y) == 0 ? kBg : src(x, y); }, "1x");
    EXPECT_EQ(px(48, 40), kBg);
    EXPECT_EQ(px(1, 0), kBg);
}

TEST_F(SpriteApi, RotsprQuarterTurn)
{
    // Opaque 8 x 8 source: colour 1 + (x + 3y) mod 15.
    lua("for y = 0, 7 do for x = 0, 7 do sset(8 + x, y, 1 + (x + 3 * y) % 15) end end");
    auto s = [](int x, int y) { return static_cast<uint32_t>(1 + (x + 3 * y) % 15); };
    lua("cls(0) rotspr(8, 0, 8, 8, 60, 60, 90, 1)");
    // The 8 x 8 box centred on (60, 60): box row i shows source column 8 - i
    // read downwards, so row 0 (column 8, outside the source) stays empty.
    expectBlock(
        56, 56, 8, 8, [&](int x, int y) { return y == 0 ? 0u : s(8 - y, x); }, "90 degrees");
    EXPECT_EQ(px(64, 60), 0u);
    // Angle 0 draws the sprite unrotated; fewer than six arguments nothing.
    lua("cls(0) rotspr(8, 0, 8, 8, 60, 60, 0, 1) rotspr(8, 0, 8, 8, 20)");
    expectBlock(56, 56, 8, 8, s, "0 degrees");
    EXPECT_EQ(px(20, 0), 0u);
}

// ---------------------------------------------------------------- pixel blocks

TEST_F(SpriteApi, BlitStringSourceAnchorsAndRefusals)
{
    carttest::LogCapture log;
    // One 4-bpp row of 8 pixels 1..8 (even x in the low nibble).
    lua("s = '\\x21\\x43\\x65\\x87' cls(5)");
    struct {
        const char *code, *ret;
        int y, x0;    // row checked and its first drawn pixel
        int first, n; // first source pixel and count
    } draws[] = {
        // Right-anchored: the right edge at x = 10.
        {"return blit(10, 10, 2, s, 4, 8, 1, 4)", "true", 10, 2, 0, 8},
        // Centred: x reduced by half the width.
        {"return blit(10, 12, 4, s, nil, 8, 1, 4)", "true", 12, 6, 0, 8},
        // sx = 1 at 4 bpp starts on the next whole byte: source pixel 2.
        {"return blit(0, 14, 0, s, 4, 8, 1, 4, 0, 1, 0, 4, 1)", "true", 14, 0, 2, 4},
    };
    for (const auto &d : draws) {
        EXPECT_EQ(lua(d.code), d.ret) << d.code;
        EXPECT_EQ(px(d.x0 - 1, d.y), kBg) << d.code;
        for (int i = 0; i < d.n; ++i)
            EXPECT_EQ(px(d.x0 + i, d.y), static_cast<uint32_t>(d.first + i + 1)) << d.code << " pixel " << i;
        EXPECT_EQ(px(d.x0 + d.n, d.y), kBg) << d.code;
    }
    run({
        // Refused with the debug line: too short a string, an unknown depth.
        {"return blit(0, 0, 0, '\\x21\\x43\\x65', 4, 8, 1, 4)", ""},
        {"return blit(0, 0, 0, s, 4, 8, 1, 2)", ""},
        {"return blit(0, 0, 0, s, -1, 8, 1, 4)", ""},
        // Refused silently: empty source, region outside, fewer than 8 arguments.
        {"return blit(0, 0, 0, '', 4, 8, 1, 4)", ""},
        {"return blit(0, 0, 0, s, 4, 8, 1, 4, 0, 4, 0, 8)", ""},
        {"return blit(0, 0, 0, s, 4, 8, 0, 4)", ""},
        {"return blit(0, 0, 0, s, 4, 8, 1)", ""},
        {"return blit(0, 0, 0, {}, 4, 8, 1, 4)", ""},
        // Optional integers reject non-numbers.
        {"return (pcall(blit, 0, 0, 0, s, 'x', 8, 1, 4))", "false"},
        {"return (pcall(blit, 0, 0, 0, s, 4, 8, 1, 4, {}))", "false"},
    });
    EXPECT_TRUE(log.has("blit:EBA size=3,w=8,h=1,bpp=4,lbs=4"));
    EXPECT_TRUE(log.has("blit:EBA size=4,w=8,h=1,bpp=2,lbs=4"));
    EXPECT_TRUE(log.has("blit:EBA size=4,w=8,h=1,bpp=4,lbs=-1"));
    expectBlock(
        0, 0, 8, 8, [](int, int) { return kBg; }, "refusals draw nothing");
}

TEST_F(SpriteApi, BlitFromScreenAndSheet)
{
    paintSprite1();
    lua("cls(5) for y = 0, 3 do for x = 0, 3 do pset(10 + x, 10 + y, 1 + (x + 4 * y) % 14) end end");
    // Region (10, 10, 4, 4) of the screen copied to (100, 100); the string's
    // fourth byte may be a zero.
    EXPECT_EQ(lua("return blit(100, 100, 0, 'SCR', 0, 0, 0, 0, 0, 10, 10, 4, 4)"), "true");
    expectBlock(
        100, 100, 4, 4, [](int x, int y) { return static_cast<uint32_t>(1 + (x + 4 * y) % 14); }, "SCR");
    EXPECT_EQ(lua("return blit(50, 50, 0, 'SPR\\0', 'ignored', 0, 0, 0, 0, 8, 0, 8, 8)"), "true");
    expectBlock(
        50, 50, 8, 8, [](int x, int y) { return src(x, y) == 0 ? kBg : src(x, y); }, "SPR");
    // Another name is an ordinary 3-byte string: too short for 8 x 8.
    EXPECT_EQ(lua("return blit(50, 50, 0, 'SPX', 0, 8, 8, 4)"), "");
}

// ---------------------------------------------------------------- map and flags

// A block of the screen blitted onto itself one pixel to the right moves
// the row, as if the row had been read whole before the first write; here
// on the 240 x 240 4-bpp layout of a plain cart.
TEST_F(SpriteApi, BlitOfTheScreenOntoItselfMovesTheRow)
{
    ASSERT_EQ(vm->ram->def->bpp, 4);
    EXPECT_EQ(lua(R"(
        cls(0)
        for x = 0, 39 do pset(x, 0, x % 16) end
        palt(0, false)
        blit(1, 0, 0, "SCR", 0, 0, 0, 0, 0, 0, 0, 40, 1)   -- row 0, x 0..39 -> x 1..40
        local t = {}
        for x = 0, 40 do t[#t + 1] = string.format("%x", pget(x, 0)) end
        return "ROW " .. table.concat(t))"),
              "ROW 00123456789abcdef0123456789abcdef01234567");
}

TEST_F(SpriteApi, MapDrawsByLayer)
{
    // Tile 1 solid 7 with flag 1, tile 2 solid 9 with flag 2 (tiles across
    // 30 on this spec: tile 2 is sheet 16..23).
    lua("for y = 0, 7 do for x = 0, 7 do sset(8 + x, y, 7) sset(16 + x, y, 9) end end "
        "fset(1, 1) fset(2, 2) mset(3, 4, 1) mset(4, 4, 2)");
    struct {
        const char *layers;
        uint32_t a, b;
    } cases[] = {{"", 7, 9}, {", 0", 7, 9}, {", 1", 7, kBg}, {", 2", kBg, 9}, {", 4", kBg, kBg}, {", 257", 7, kBg}};
    for (const auto &c : cases) {
        lua("cls(5) map(3, 4, 16, 16, 2, 1" + std::string(c.layers) + ")");
        EXPECT_EQ(px(16, 16), c.a) << c.layers;
        EXPECT_EQ(px(23, 23), c.a) << c.layers;
        EXPECT_EQ(px(24, 16), c.b) << c.layers;
        EXPECT_EQ(px(32, 16), kBg) << c.layers;
    }
    // Defaults: the whole map from cell (0, 0) at (0, 0).
    lua("cls(5) map()");
    EXPECT_EQ(px(3 * 8, 4 * 8), 7u);
    EXPECT_EQ(px(4 * 8 + 7, 4 * 8 + 7), 9u);
    // map_width in the hardware block sets the row length of cells and the
    // default block: at width 4 cell (1, 2) is cell 9, and cell 4 * 128 + 3
    // lies in row 128, far below the screen.
    vm->ram->hwstate->map_width = 4;
    lua("mset(1, 2, 2) cls(5) map()");
    EXPECT_EQ(px(8, 16), 9u);
    EXPECT_EQ(px(3 * 8, 4 * 8), kBg);
    EXPECT_EQ(lua("return mget(1, 2), mget(4, 0), peek2(__vm_MAP + 18)"), "2,0,2");
    vm->ram->hwstate->map_width = 0;
}

TEST_F(SpriteApi, CellsAndFlagsOnASmallSpec)
{
    useSpec("X-32x32_4"); // 4 x 9 tiles (36), a 128 x 128 map
    ASSERT_EQ(vm->ram->def->tile_count, 36);
    run({
        {"mset(3, 4, 7) return mget(3, 4)", "7"},
        {"mset(3, 4, 40) return mget(3, 4), peek2(__vm_MAP + 2 * (4 * 128 + 3))", "0,40"},
        {"mset(0, 0, 0x12345) return peek2(__vm_MAP)", "9029"},
        {"mset(0, 1, 9) mset(128, 0, 5) mset(-1, 1, 5) return mget(0, 1), mget(128, 0), mget(-1, 0), mget(0, 128)",
         "9,0,0,0"},
        {"mset(0, 128, 5) return peek(__vm_FLAGS)", "0"},
        {"fset(5, 0xa5) return fget(5), fget(5, 0), fget(5, 1), fget(5, 8), fget(5, 32)", "165,true,false,false,true"},
        {"fset(5, 9, true) return fget(5)", "165"},
        {"fset(5, 33, true) fset(5, 0, false) return fget(5)", "166"},
        {"return fget(65536 + 5), fget(-65536 + 5)", "166,166"},
        {"fset(1023, 3) fset(1024, 7) return fget(1023), fget(1024), peek(__vm_MUSIC)", "3,0,0"},
        {"fset(6) return fget(6)", "0"},
        {"sset(31, 71, 3) return sget(31, 71), sget(32, 0), sget(0, 72), sget(-1, 0)", "3,0,0,0"},
        {"sset(1, 1, 6) return sget(1, 65536 + 1)", "6"},
        {"cursor(nil, nil, 11) sset(2, 2) sset(3, 3, nil) return sget(2, 2), sget(3, 3), select(3, cursor())",
         "11,11,11"},
    });
}

// ---------------------------------------------------------------- drawing state

TEST_F(SpriteApi, CameraClipAndCursor)
{
    run({
        {"return camera(10, 5)", "0,0"},
        {"return camera()", "10,5"},
        {"return camera()", "0,0"},
        {"camera(-1, 70000) return camera()", "-1,4464"},
        {"return clip(4, 4, 2, 2)", "0,0,240,240"},
        {"return clip()", "4,4,2,2"},
        {"clip(0, 0, 10, 10) clip(5, 5, 10, 10, true) return clip()", "5,5,5,5"},
        {"clip(10, 10, -5, 20) return clip()", "10,10,-5,20"},
        {"cursor(7, 8, 6) return cursor()", "7,8,6"},
        {"cursor(5) return cursor()", "5,8,6"},
        {"return cursor(0, 0, 12)", "5,8,6"},
        {"return cursor()", "0,0,12"},
        {"return (pcall(cursor, 'x'))", "false"},
    });
    // Later draws go through the camera and the clip rectangle.
    lua("cls(5) camera(10, 5) rectfill(10, 5, 10, 5, 8) camera()");
    EXPECT_EQ(px(0, 0), 8u);
    lua("cls(5) clip(4, 4, 2, 2) rectfill(0, 0, 20, 20, 3)");
    expectBlock(
        0, 0, 8, 8, [](int x, int y) { return x >= 4 && x < 6 && y >= 4 && y < 6 ? 3u : kBg; }, "clip");
    paintSprite1();
    lua("cls(5) clip(22, 0, 4, 8) spr(1, 20, 0) clip()");
    expectBlock(
        20, 0, 8, 8, [](int x, int y) { return x >= 2 && x < 6 && src(x, y) != 0 ? src(x, y) : kBg; },
        "clipped sprite");
}

TEST_F(SpriteApi, CursorKeepsTheFullPenValue)
{
    useSpec("kavoz-16");
    EXPECT_EQ(lua("cursor(3, 4, 0xF800) return cursor(0, 0, 0xF800)"), "3,4,63488");
    EXPECT_EQ(vm->ram->drawstate->pen, 0xF800u);
}

TEST_F(SpriteApi, FillPatterns)
{
    auto hit = [](uint16_t p, int x, int y) { return ((p >> (15 - ((y & 3) * 4 + (x & 3)))) & 1) != 0; };
    struct {
        const char *p;
        uint16_t pattern;
        bool transparent;
    } cases[] = {
        {"0x5a5a", 0x5a5a, false}, {"0x5a5a.8", 0x5a5a, true}, {"0xa5a5", 0xa5a5, false}, {"0x8001", 0x8001, false}};
    for (const auto &c : cases) {
        // Pen 0x37: colour 7, second colour 3 where the pattern bit is set.
        lua("cls(5) fillp(" + std::string(c.p) + ") rectfill(0, 0, 7, 7, 0x37) fillp()");
        EXPECT_EQ(vm->ram->drawstate->fill_pattern, 0);
        expectBlock(
            0, 0, 8, 8,
            [&](int x, int y) {
                if (!hit(c.pattern, x, y)) return 7u;
                return c.transparent ? kBg : 3u;
            },
            c.p);
    }
    run({
        {"fillp(0x5a5a.8) return fillp(0xa5a5)", "23130.5"},
        {"return fillp()", "42405"},
        {"return fillp()", "0"},
    });
}

// ---------------------------------------------------------------- palettes

TEST_F(SpriteApi, PalAndPaltRemapSprites)
{
    lua("for y = 0, 7 do for x = 0, 7 do sset(8 + x, y, x < 4 and 7 or 0) end end");
    struct {
        const char *setup;
        uint32_t left, right; // pixel drawn for colour 7 and for colour 0
    } cases[] = {
        {"", 7, kBg},
        {"pal(7, 12)", 12, kBg},
        {"pal({[7] = 13})", 13, kBg},
        {"pal(7 + 256, 14 + 256)", 14, kBg},
        {"palt(0, false)", 7, 0},
        {"palt(7, true)", kBg, kBg},
        {"palt(0x0101)", kBg, 0},    // bits 8 and 0: colours 7 and 15 only
        {"palt(0)", 7, 0},           // nothing transparent
        {"pal(7, 12) pal(0)", 7, 0}, // the draw palette reset makes every colour opaque
    };
    for (const auto &c : cases) {
        lua("pal() cls(5) " + std::string(c.setup) + " spr(1, 0, 0)");
        EXPECT_EQ(px(0, 0), c.left) << c.setup;
        EXPECT_EQ(px(4, 0), c.right) << c.setup;
    }
    run({
        {"pal() return pal(1, 2)", "1"},
        {"return pal(1, 3)", "2"},
        {"return pal({[1] = 2, [3] = 4})", ""},
        {"return pal(3, 9, 1), peek(__vm_DRAWSTAT + 256 + 3)", "3,9"},
        {"pal(1) return peek(__vm_DRAWSTAT + 256 + 3)", "3"},
        {"pal() return palt()", "-32768"},
        {"return palt()", "-32768"},
        {"return palt(0x0101), palt(3, true)", "-32768,0"},
        {"return palt(3, false), palt(0)", "1,257"},
        {"pal() return palt(0, false)", "1"},
    });
}

TEST_F(SpriteApi, PaltWithoutArgumentsAt8Bpp)
{
    useSpec("X-64x64_8");
    run({
        {"palt(5, 1) return palt()", "32768"},
        {"return palt(5, true), palt(0, false)", "0,1"},
    });
}

// ---------------------------------------------------------------- palette colours

TEST_F(SpriteApi, PalrgbSetsRamAndHostPalettes)
{
    size_t built = fh.palettesBuilt.size();
    free(vm->hostPal);
    vm->hostPal = nullptr;
    EXPECT_EQ(lua("return palrgb(3, 10, 20, 30)"), "3");
    EXPECT_EQ(vm->ram->pal[3], 0xFF0A141Eu);
    // The host object is made once from the host's default colours.
    ASSERT_EQ(fh.palettesBuilt.size(), built + 1);
    EXPECT_EQ(fh.palettesBuilt.back(), std::vector<uint32_t>(fh.palette, fh.palette + KAVOZ_HOST_PAL_SIZE));
    ASSERT_FALSE(fh.palettesSet.empty());
    EXPECT_EQ(fh.palettesSet.back().pal, vm->hostPal);
    EXPECT_EQ(fh.palettesSet.back().index, 3);
    EXPECT_EQ(fh.palettesSet.back().colour, 0xFF0A141Eu);
    // Index and components modulo 256, alpha optional.
    EXPECT_EQ(lua("return palrgb(256 + 4, 257, 2, 3, 0x180)"), "4");
    EXPECT_EQ(fh.palettesBuilt.size(), built + 1);
    EXPECT_EQ(fh.palettesSet.back().index, 4);
    EXPECT_EQ(fh.palettesSet.back().colour, 0x80010203u);
    EXPECT_EQ(lua("return (pcall(palrgb, 1, 2, 3, 4, 'x'))"), "false");
    // The next frame is presented with the changed colour.
    vm->fgFlags |= KAVOZ_FG_PRESENT;
    lua("flip()");
    ASSERT_FALSE(fh.frames.empty());
    EXPECT_EQ(fh.frames.back().palette[3], 0xFF0A141Eu);
}

TEST_F(SpriteApi, PalrgbResultByDepth)
{
    useSpec("kavoz-16");
    const uint32_t before = vm->ram->pal[200];
    EXPECT_EQ(lua("return palrgb(2, 255, 0, 0), palrgb(200, 0, 0, 255)"), "63488,31");
    EXPECT_EQ(vm->ram->pal[2], 0xF800u);
    EXPECT_EQ(vm->ram->pal[200], before); // only entries 0 to 15 are kept at 16 bpp
    useSpec("kavoz-32B");
    EXPECT_EQ(lua("return palrgb(1, 255, 0, 0, 128) == 0x80FF0000"), "true");
    EXPECT_EQ(vm->ram->pal[1], 0x80FF0000u);
}

TEST_F(SpriteApi, GetcolorByDepth)
{
    const uint32_t c8 = kavoz_spec_default_pal_argb[8];
    const std::string rgb8 = std::to_string((c8 >> 16) & 0xFF) + ", " + std::to_string((c8 >> 8) & 0xFF) + ", " +
                             std::to_string(c8 & 0xFF) + ", " + std::to_string(c8 >> 24);
    run({{("return getcolor(" + rgb8 + ")").c_str(), "8"}});
    useSpec("kavoz-16");
    run({
        {"return getcolor(255, 0, 0)", "63488"},
        {"return getcolor(255, 255, 255, 128)", "31727"},
        {"return getcolor(255, 255, 255, 1), getcolor(0, 0, 255 + 256)", "0,31"},
        {"return getcolor()", "0"},
        {"return (pcall(getcolor, 'x'))", "false"},
    });
    useSpec("kavoz-32B");
    run({{"return getcolor(255, 0, 0) == 0xFFFF0000, getcolor(1, 2, 3, 4) == 0x04010203", "true,true"}});
    useSpec("X-32x32_1");
    run({{"return getcolor(0, 0, 1), getcolor(), getcolor(256, 0, 0), getcolor(0, 0, 0, 255)", "1,0,1,0"}});
    useSpec("X-64x64_8");
    run({{"palrgb(200, 1, 2, 3) return getcolor(1, 2, 3)", "200"}});
}

// Non-finite numbers and extreme integers reach the engines without
// overflow or out-of-bounds access (the sanitizers watch this one).
TEST_F(SpriteApi, ExtremeArgumentsAreHarmless)
{
    for (const char *code :
         {"rotspr(8, 0, 8, 8, 60, 60, 0/0, 1)", "rotspr(8, 0, 8, 8, 60, 60, 45, 0/0)",
          "rotspr(8, 0, 8, 8, 60, 60, 1/0, 1)", "rotspr(8, 0, 8, 8, 60, 60, 45, 1/0)",
          "rotspr(8, 0, 8, 8, 60, 60, 45, -1/0)", "rotspr(8, 0, 8, 8, 60, 60, 1e30, 1e30)", "spr(1, 0, 0, 0/0, 1/0)",
          "spr(1, 0, 0, 1e30, -1e30)", "fillp(0/0) fillp(1/0) fillp(-1e30)",
          "sspr(0, 0, 0x7fffffff, 0x7fffffff, 0, 0, 0x7fffffff, -0x7fffffff)",
          "map(0x7fffffff, 0x7fffffff, -0x7fffffff, 0, 0x7fffffff, 0x7fffffff)",
          "camera(0x7fffffff, -0x7fffffff) spr(1, 0x7fffffff, -0x7fffffff) camera()",
          "blit(0x7fffffff, 0x7fffffff, 0x7fffffff, 'SCR', 0, 0, 0, 0, 0xff, 0, 0, 240, 240)",
          "blit(0, 0, 0, ('x'):rep(64), 0x7fffffff, 0x7fffffff, 0x7fffffff, 32)",
          "blit(0, 0, 0, ('x'):rep(64), nil, 0x7fffffff, 1, 32)",
          "clip(0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, true) clip()",
          "rotspr(-0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff, 0, 0, 30, 2)",
          "rotspr(200, 0, 0x7fffffff, 0x7fffffff, 0, 0, 30, 2)"})
        EXPECT_EQ(lua(code), "") << code;
}

} // namespace

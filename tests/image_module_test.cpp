// The image module's script functions: loading, aliases, GIF strips, streams
// and their timing, drawing, flags, and live images through a test provider.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "cart_fixture.h"
#include "display/draw.h"
#include "display/ram.h"
#include "img/air.h"
#include "luaapi_script_fixture.h"
#include "support/gif_writer.h"
#include "support/image_fixtures.h"

namespace {

// Red channel = index, so images loaded at 4 and 8 bpp keep the indices.
const std::vector<uint32_t> kPal = {0x000000, 0x010000, 0x020000, 0x030000, 0x040000, 0x050000, 0x060000, 0x070000};

// Frames of one colour index each, `delay` hundredths apart.
std::string solid_gif(int w, int h, int frames, int loops, int delay = 5)
{
    GifSpec g;
    g.width = w;
    g.height = h;
    g.global = kPal;
    g.loops = loops;
    for (int f = 0; f < frames; f++) {
        GifFrameSpec fr;
        fr.w = w;
        fr.h = h;
        fr.pixels.assign((size_t)w * h, (uint8_t)(f + 1));
        fr.delay = delay * (f + 1);
        g.frames.push_back(fr);
    }
    return gif_bytes(g);
}

struct ImageModule : ScriptFixture {
    void setBytes(const char *name, const std::string &bytes)
    {
        XLUA::lua_pushlstring(vm->L, bytes.data(), bytes.size());
        XLUA::lua_setglobal(vm->L, name);
    }
    void loadSpec(const std::string &spec)
    {
        write("s.kvz", spec + "\n__lua__\nfunction _draw() end\n");
        load("s.kvz");
        ASSERT_EQ(vm->biosRunning, 0) << lastError();
    }
    void clock(int64_t ms) { vm->host->utcMs = ms; }
};

} // namespace

TEST_F(ImageModule, ScreenAndSheetAliases)
{
    loadSpec("kavoz-4C"); // 480 x 480 at 4 bpp
    run_cases(*this,
              {
                  {"local a = img_loadscr('SCR', 470, 0, 20, 10) return img_info(a)", "10,10,4,0"},
                  {"return img_loadscr('SCR', 480, 0, 20, 10)", ""},
                  {"return img_loadscr('SCRN', 0, 0, 2, 2)", ""},
                  {"return img_loadscr('spr', 0, 0, 2, 2)", ""},
                  {"return img_loadscr('SPR', 0, 0, 2)", ""},
                  {"return img_loadscr('SPR', -1, 0, 2, 2)", ""},
                  {"return img_info(img_loadscr('SPR', 0, 0, 8, 8, 0x104))", "8,8,4,4"},
                  // A start inside a byte moves to the next whole byte and the
                  // width is cut to stay inside the row.
                  {"return img_info(img_loadscr('SCR', 477, 0, 3, 1))", "2,1,4,0"},
                  {"return img_loadscr('SCR', 479, 479, 1, 1)", ""},
                  {"return select(2, pcall(img_loadscr, 'SCR', 0, 0, 'x', 1)):find('#4', 1, true) ~= nil", "true"},
              });
    // x = 3 at 4 bpp starts at pixel 4: the alias shows what is drawn there.
    EXPECT_EQ(lua("cls(0) pset(4, 0, 9) pset(3, 0, 7) local a = img_loadscr('SCR', 3, 0, 4, 1) "
                  "img_draw(a, 0, 10) return pget(0, 10), pget(1, 10)"),
              "9,0");
}

TEST_F(ImageModule, GifStripFramesInfoAndFlags)
{
    setBytes("STRIP", solid_gif(4, 3, 4, -1));
    run_cases(
        *this,
        {
            {"s = img_load(STRIP, 8, 1, true) local w, h, b, f, fh, d = img_info(s) "
             "return w, h, b, fh, d.n, d[1], d[4]",
             "4,12,8,3,4,50,200"},
            {"return img_drawgif(s, 0, 0, 0)", "4,200"},
            {"return img_drawgif(s, 5, 0, 0)", "1,50"},
            {"return img_drawgif(s, 2, 0, 0)", "2,100"},
            {"return img_set_flag(s, '=', 1)", "1"},
            {"return img_set_flag(s, '+', 4)", "5"},
            {"return img_set_flag(s, '-', 1)", "4"},
            {"return img_set_flag(s, 'x', 0x102)", "2"},
            {"local t = img_load(STRIP) return select('#', img_info(t))", "4"},
            {"return img_load('not an image')", ""},
            {"return img_load(STRIP, 24)", ""},
            {"return select(2, pcall(img_draw, {}, 0, 0)):match('image expected, got table')",
             "image expected, got table"},
            {"usemod('vg') return tostring(s):match('^%a+'), select(2, pcall(img_info, vg_rect(0, 0, 1, 1))):match('image expected, got %a+')",
             "image,image expected, got paint"},
        });
    // img_drawgif picks the frame's rows: frame 3 of the strip is index 3.
    EXPECT_EQ(
        lua("s = img_load(STRIP, 4, 0, true) cls(0) img_drawgif(s, 3, 10, 20) return pget(10, 20), pget(13, 22), pget(14, 22)"),
        "3,3,0");
    // A userdata whose metatable was removed is no drawable (an alias: it owns no pixels to lose).
    lua("t = img_loadscr('SPR', 0, 0, 2, 2)");
    drop_metatable("t");
    EXPECT_EQ(lua("return (pcall(img_draw, t, 0, 0))"), "false");
    // Closing twice is harmless; a closed image draws nothing.
    EXPECT_EQ(lua("local t = img_load(STRIP, 4) img_close(t) img_close(t) cls(0) img_draw(t, 0, 0) "
                  "return pget(0, 0), (img_info(t))"),
              "0,4");
}

TEST_F(ImageModule, DrawWithAnchorsAndSubRectangles)
{
    // A 4 x 3 PNG at 4 bpp: the red channel is the index.
    std::vector<uint8_t> px;
    for (int i = 0; i < 12; i++) px.insert(px.end(), {(uint8_t)(i + 1), 0, 0});
    setBytes("PNG", png_bytes(4, 3, 3, px));
    run_cases(*this, {
                         {"p = img_load(PNG, 4, 0) local w, h, b = img_info(p) return w, h, b", "4,3,4"},
                         {"cls(0) img_draw(p, 10, 10) return pget(10, 10), pget(13, 12)", "1,12"},
                         // anchor right and bottom (flags 2 | 8)
                         {"cls(0) img_draw(p, 10, 10, 10) return pget(6, 7), pget(9, 9)", "1,12"},
                         {"cls(0) img_drawex(p, 0, 0, 0, 2, 1) return pget(0, 0), pget(1, 1), pget(2, 0)", "7,12,0"},
                         {"cls(0) img_drawex(p, 0, 0, 0, 4) return pget(0, 0)", "0"},
                         {"cls(0) img_drawzoom(p, 0, 0, 8, 6) return pget(1, 1), pget(7, 5)", "1,12"},
                         {"cls(0) img_drawzoom(p, 0, 0, 8, 6, 2, 0, 3, 3) return pget(0, 0)", "0"},
                         {"cls(0) img_drawrot(p, 20, 20, 0, 0, 0, 4, 3, 0, 1) return pget(20, 20) > 0, pget(30, 30)",
                          "true,0"},
                     });
}

TEST_F(ImageModule, GifStreamTiming)
{
    struct Case {
        int loops;
        const char *last; // the call after the last frame (forced)
    } cases[] = {
        {-1, "0,50"}, // no loop count: forever, back to frame 1
        {1, "0,100"}, // stays on its last frame
    };
    loadSpec("kavoz-16");
    for (const Case &c : cases) {
        setBytes("GIF", solid_gif(5, 2, 2, c.loops));
        clock(1000);
        EXPECT_EQ(lua("g = img_gif_load(GIF, 16) return img_info(g)"), "5,2,16,0");
        EXPECT_EQ(lua("return img_gif_next(g)"), "1,50");
        EXPECT_EQ(lua("return img_gif_next(g)"), "");
        clock(1049);
        EXPECT_EQ(lua("return img_gif_next(g)"), "");
        clock(1050);
        EXPECT_EQ(lua("return img_gif_next(g)"), "1,100");
        EXPECT_EQ(lua("return img_gif_next(g, true)"), c.last);
        // The palette is only copied on 4- and 8-bpp specs.
        EXPECT_EQ(lua("return img_gif_palrefresh(g)"), "");
    }
    EXPECT_EQ(lua("return img_gif_next(img_load(GIF))"), "");
    EXPECT_EQ(lua("return img_gif_load('GIF88a....')"), "");
}

TEST_F(ImageModule, GifFileAndPalette)
{
    write("img.gif", solid_gif(6, 4, 2, 0));
    run_cases(*this, {
                         {"f = img_gif_file('img.gif') return img_info(f)", "6,4,4,0"},
                         {"return img_gif_next(f, true)", "1,50"},
                         {"cls(0) img_draw(f, 0, 0) return pget(5, 3)", "1"},
                         {"return img_gif_palrefresh(f)", "8"},
                         {"return img_gif_palrefresh(f, 3)", "3"},
                         {"return img_gif_file('../img.gif')", ""},
                         {"return img_gif_file('missing.gif')", ""},
                         {"return img_gif_file('img.png')", ""},
                     });
}

TEST_F(ImageModule, AnimatedWebpTiming)
{
    std::vector<uint8_t> a, b;
    for (int i = 0; i < 4 * 2; i++) a.insert(a.end(), {255, 0, 0, 255}), b.insert(b.end(), {0, 0, 255, 255});
    setBytes("ANI", webp_anim_bytes(4, 2, {a, b}, {40, 60}, 2));
    clock(5000);
    run_cases(*this, {
                         {"w, n = img_webpani_load(ANI) return n, img_info(w)", "2,4,2,32,5"},
                         {"return img_webpani_next(w)", "1,40"},
                         {"return img_webpani_next(w)", ""},
                         {"return img_webpani_next(w, true)", "1,60"},
                         {"return img_webpani_next(w, true)", "0,40"}, // wraps: second pass
                         {"return img_webpani_next(w, true)", "1,60"},
                         {"return img_webpani_next(w, true)", "0,60"}, // two passes done: stays
                         {"img_webpani_reset(w) return img_webpani_next(w)", "1,40"},
                         {"return img_webpani_load('RIFX')", ""},
                     });
}

// The canvas of an animated WebP is checked before libwebp allocates it: at
// most 16,777,216 pixels and rows of at most 65,535 bytes (16,383 pixels).
// A two-frame animation of 1x1 frames, its canvas size rewritten.
TEST_F(ImageModule, AnimatedWebpCanvasCap)
{
    std::string ani = webp_anim_bytes(1, 1, {{255, 0, 0, 255}, {0, 0, 255, 255}}, {40, 60}, 0);
    ASSERT_EQ(ani.compare(12, 4, "VP8X"), 0);
    auto canvas = [&](int w, int h) {
        std::string b = ani;
        for (int k = 0; k < 3; k++) b[24 + k] = (char)((w - 1) >> (8 * k)), b[27 + k] = (char)((h - 1) >> (8 * k));
        return b;
    };
    setBytes("AT", canvas(16383, 1024));   // 16,776,192 pixels
    setBytes("TALL", canvas(16383, 1025)); // 16,792,575 pixels
    setBytes("WIDE", canvas(16384, 1));    // rows of 65,536 bytes
    setBytes("SMALL", canvas(100, 50));
    run_cases(*this, {
                         {"w, n = img_webpani_load(SMALL) return n, img_info(w)", "2,100,50,32,5"},
                         {"w, n = img_webpani_load(AT) return n, img_info(w)", "2,16383,1024,32,5"},
                         {"w = nil collectgarbage() return img_webpani_load(TALL)", ""},
                         {"return img_webpani_load(WIDE)", ""},
                     });
}

namespace {

// A provider handing out one fixed frame and counting its calls.
struct TestProvider {
    kavoz_airimg_frame frame{};
    std::string data;
    int acquired = 0, released = 0, decodes = 0;
    bool has_frame = true;
    kavoz_airimg_provider p{acquire, release, nullptr, this};

    static const kavoz_airimg_frame *acquire(void *u)
    {
        TestProvider *t = static_cast<TestProvider *>(u);
        if (!t->has_frame) return nullptr;
        t->acquired++;
        return &t->frame;
    }
    static void release(void *u, const kavoz_airimg_frame *) { static_cast<TestProvider *>(u)->released++; }
    // Frames are "w h rgb565" text: w x h pixels of one colour.
    static int decode(void *u, const uint8_t *data, uint64_t size, uint8_t *out, uint64_t out_size, uint16_t *w,
                      uint16_t *h)
    {
        TestProvider *t = static_cast<TestProvider *>(u);
        t->decodes++;
        unsigned fw = 0, fh = 0, c = 0;
        if (sscanf(std::string((const char *)data, size).c_str(), "%u %u %x", &fw, &fh, &c) != 3) return -1;
        *w = (uint16_t)fw;
        *h = (uint16_t)fh;
        if (!out) return (int)(fw * fh * 2);
        if (out_size < fw * fh * 2) return -1;
        for (unsigned i = 0; i < fw * fh; i++) {
            out[2 * i] = (uint8_t)c;
            out[2 * i + 1] = (uint8_t)(c >> 8);
        }
        return 0;
    }
    void set(const std::string &bytes, uint16_t w, uint16_t h, uint32_t seq)
    {
        data = bytes;
        frame = {(const uint8_t *)data.data(), data.size(), w, h, 11, 22, seq};
    }
};

} // namespace

TEST_F(ImageModule, LiveImagesWithoutProvider)
{
    kavoz_airimg_set_provider(nullptr);
    run_cases(*this, {
                         {"return img_scrair()", "false"},
                         {"return img_loadair()", ""},
                         {"return img_airinfo()", ""},
                     });
}

TEST_F(ImageModule, LiveImagesThroughAProvider)
{
    TestProvider t;
    std::vector<uint8_t> px;
    for (int i = 0; i < 6; i++) px.insert(px.end(), {(uint8_t)(i + 3), 0, 0});
    t.set(png_bytes(3, 2, 3, px), 0, 0, 0);
    kavoz_airimg_set_provider(&t.p);
    // No size from the provider and no decoder of its own to ask: 0 x 0.
    EXPECT_EQ(lua("return img_airinfo()"), "0,0,11," + std::to_string(t.data.size()) + ",22");
    run_cases(*this, {
                         {"local w, h, b = img_info(img_loadair()) return w, h, b", "3,2,4"},
                         // Direct at 4 bpp, centred on (10, 10) and moved inside the screen at (0, 0).
                         // x 9 at 4 bpp starts at the next whole byte; an odd last column is not written.
                         {"cls(0) return img_scrair(10, 10), pget(10, 9), pget(11, 10), pget(12, 10)", "true,3,7,0"},
                         {"cls(0) return img_scrair(0, 0), pget(0, 0), pget(1, 1)", "true,3,7"},
                     });
    EXPECT_EQ(t.acquired, t.released);
    t.has_frame = false;
    EXPECT_EQ(lua("return img_scrair()"), "false");
    kavoz_airimg_set_provider(nullptr);
}

// On a screen of odd width at 4 bpp a frame moved to the right edge starts at
// an odd x, which the direct decode moves on to the next whole byte: its
// columns stop at the screen's last pixel and the row's spare half byte stays.
TEST_F(ImageModule, LiveImageAtTheRightEdgeOfAnOddScreen)
{
    loadSpec("X-13x7_4");
    TestProvider t;
    std::vector<uint8_t> px;
    for (int i = 0; i < 8; i++) px.insert(px.end(), {(uint8_t)(i + 3), 0, 0});
    t.set(png_bytes(4, 2, 3, px), 0, 0, 0);
    kavoz_airimg_set_provider(&t.p);
    const uint32_t pitch = vm->ram->def->pitch; // pixel 13 would be the high half of byte 6
    lua("cls(0)");
    for (int y = 0; y < 7; y++) vm->ram->screen[y * pitch + 6] = 0x50;
    // x 9 (clamped from 100) starts at pixel 10: pixels 10 and 11, then 12 is
    // the last pixel of the screen and the second byte's pair does not fit.
    EXPECT_EQ(lua("return img_scrair(100, 0, 0), pget(10, 0), pget(11, 0), pget(12, 0), pget(10, 1), pget(11, 1)"),
              "true,3,4,0,7,8");
    for (int y = 0; y < 7; y++) EXPECT_EQ(vm->ram->screen[y * pitch + 6] & 0xF0, 0x50) << "row " << y;
    // Anchored at the ends of the integer range: decoded straight onto the
    // screen (moved inside it), then into the cache and drawn from it (off
    // the screen), without the anchor wrapping.
    t.frame.seq = 9;
    for (int i = 0; i < 3; i++) EXPECT_EQ(lua("return img_scrair(-2147483648, -2147483648, 2 | 8)"), "true") << i;
    kavoz_airimg_set_provider(nullptr);
}

TEST_F(ImageModule, LiveImageCacheBySeq)
{
    loadSpec("kavoz-16");
    TestProvider t;
    t.p.decode565 = TestProvider::decode;
    kavoz_airimg_set_provider(&t.p);
    struct Case {
        uint32_t seq;
        int decodes[3]; // decoder calls of three calls in a row
    } cases[] = {
        {5, {2, 2, 0}}, // direct, then into the cache, then only the cache
        {0, {2, 2, 2}}, // no seq: decoded every time
    };
    for (const Case &c : cases) {
        t.set("4 2 f800", 0, 0, c.seq);
        EXPECT_EQ(lua("return img_scrair(0, 0, 0)"), "true"); // a different seq before: fresh start
        for (int i = 0; i < 3; i++) {
            t.decodes = 0;
            t.set(c.seq ? "4 2 001f" : "4 2 07e0", 4, 2, c.seq ? c.seq + 1 : 0);
            EXPECT_EQ(lua("cls(0) return img_scrair(0, 0, 0), pget(3, 1), pget(4, 1)"),
                      c.seq ? "true,31,0" : "true,2016,0")
                << c.seq << " call " << i;
            EXPECT_EQ(t.decodes, c.decodes[i]) << c.seq << " call " << i;
        }
    }
    // Width and height 0: the size comes from the decoder.
    t.set("7 3 0000", 0, 0, 0);
    EXPECT_EQ(lua("return img_airinfo()"), "7,3,11,8,22");
    kavoz_airimg_set_provider(nullptr);
}

TEST_F(ImageModule, GifLoopCountPlaysThatManyTimes)
{
    loadSpec("kavoz-4C");
    for (int loops : {0, 1, 2, 3, 5}) {
        setBytes("GIF", solid_gif(2, 1, 2, loops));
        // Forced steps: frame 1, frame 2, then per further pass the end
        // (which rewinds and shows frame 1) and frame 2; once the passes are
        // played, the end on every call, the last frame staying.
        std::string want = "1 1";
        for (int pass = 2; pass <= (loops == 0 ? 12 : loops); pass++) want += " 0 1";
        while (want.size() < 12 * 2 - 1) want += " 0";
        want.resize(12 * 2 - 1);
        EXPECT_EQ(lua("g = img_gif_load(GIF, 4) local t = {} "
                      "for i = 1, 12 do t[i] = (img_gif_next(g, true)) end return table.concat(t, ' ')"),
                  want)
            << loops;
        EXPECT_EQ(lua("cls(0) img_draw(g, 0, 0) return pget(1, 0)"), "2") << loops;
    }
}

TEST_F(ImageModule, SourceRectanglesPastTheImageDrawNothing)
{
    loadSpec("kavoz-4C");
    std::vector<uint8_t> px;
    for (int i = 0; i < 12; i++) px.insert(px.end(), {(uint8_t)(i + 1), 0, 0});
    setBytes("PNG", png_bytes(4, 3, 3, px));
    run_cases(*this,
              {
                  {"p = img_load(PNG, 4, 0) cls(0) img_drawzoom(p, 0, 0, 2, 2, 2, 2, 2, 1) return pget(1, 1)", "12"},
                  {"cls(0) img_drawzoom(p, 0, 0, 2, 2, 2, 2, 3, 1) return pget(1, 1)", "0"},
                  // sums past 2^31 that would wrap in 32 bits
                  {"cls(0) img_drawrot(p, 20, 20, 0, 2147483647, 0, 1, 1) "
                   "img_drawrot(p, 20, 20, 0, 0, 1, 1, 2147483647) "
                   "img_drawzoom(p, 0, 0, 4, 4, 1, 0, 2147483647, 1) "
                   "img_drawzoom(p, 0, 0, 4, 4, 0, 2147483647, 1, 1) return pget(20, 20), pget(0, 0)",
                   "0,0"},
                  {"local im = img_loadscr('SCR', 0, 0, 8, 8) cls(0) img_drawrot(im, 20, 20, 0, 2147483647, 0, 1, 1) "
                   "return pget(20, 20)",
                   "0"},
              });
}

TEST_F(ImageModule, StillImagesDrawTheirPixels)
{
    loadSpec("kavoz-16");
    // 4 x 2 WebP: red, green, blue, white / four greys.
    const uint8_t cols[8][3] = {{255, 0, 0}, {0, 255, 0},  {0, 0, 255},     {255, 255, 255},
                                {0, 0, 0},   {64, 64, 64}, {128, 128, 128}, {192, 192, 192}};
    std::vector<uint8_t> rgba;
    for (const auto &c : cols) rgba.insert(rgba.end(), {c[0], c[1], c[2], 255});
    setBytes("WEBP", webp_bytes(4, 2, rgba, false));
    auto rgb565 = [&](int i) {
        return std::to_string((cols[i][0] >> 3) << 11 | (cols[i][1] >> 2) << 5 | cols[i][2] >> 3);
    };
    EXPECT_EQ(lua("w, sw, sh = img_loadwebp(WEBP, 16) return img_info(w), sw, sh"), "4,4,2");
    EXPECT_EQ(lua("cls(0) img_draw(w, 10, 10) return pget(10, 10), pget(12, 10), pget(13, 11)"),
              rgb565(0) + "," + rgb565(2) + "," + rgb565(7));
    // crop (2 x 1 from x 1) keeps the source size in the results
    EXPECT_EQ(lua("local c, cw, ch = img_loadwebp(WEBP, 16, 1, 1, 1, 0, 2, 1) cls(0) img_draw(c, 0, 0) "
                  "return img_info(c), cw, ch, pget(0, 0), pget(1, 0), pget(2, 0)"),
              "2,4,2," + rgb565(1) + "," + rgb565(2) + ",0");
    // scaled to twice the size: each source pixel covers 2 x 2
    EXPECT_EQ(lua("local s = img_loadwebp(WEBP, 16, 1, 2, 0, 0, 0, 0, 8, 4) cls(0) img_draw(s, 0, 0) "
                  "local w, h = img_info(s) return w, h, pget(0, 0), pget(7, 3)"),
              "8,4," + rgb565(0) + "," + rgb565(7));
    EXPECT_EQ(lua("return img_loadwebp(WEBP, 8)"), "");
    EXPECT_EQ(lua("return img_loadwebp('RIFF....WEBPVP8 ', 16)"), "");
}

TEST_F(ImageModule, GifDisposalsInStreamsAndStrips)
{
    // Frame 1: indices 1 and 3 with two transparent pixels; frame 2: index 2
    // over (1, 1)-(2, 2) with one transparent pixel, of the disposal under
    // test; frame 3: one transparent pixel. The red channel is the index, so
    // strips at 4 bpp keep it.
    loadSpec("kavoz-4C");
    const int first[16] = {1, 3, 1, 3, 3, 1, 3, 0, 1, 3, 1, 3, 0, 1, 3, 1};
    const char *pixels = "local t = {} for y = 0, 3 do for x = 0, 3 do t[#t + 1] = pget(x, y) end end "
                         "return table.concat(t)";
    for (int disposal = 0; disposal <= 3; disposal++) {
        GifSpec g;
        g.width = g.height = 4;
        g.global = {kPal[0], kPal[1], kPal[2], kPal[3]};
        GifFrameSpec f1, f2, f3;
        f1.w = f1.h = 4;
        f1.pixels.assign(first, first + 16);
        f1.transparent = 0;
        f2.x = f2.y = 1;
        f2.w = f2.h = 2;
        f2.pixels = {2, 2, 0, 2};
        f2.transparent = 0;
        f2.disposal = disposal;
        f3.w = f3.h = 1;
        f3.pixels = {0};
        f3.transparent = 0;
        g.frames = {f1, f2, f3};
        setBytes("GIF", gif_bytes(g));
        std::string stream2, stream3, strip2, strip3;
        for (int p = 0; p < 16; p++) {
            int x = p % 4, y = p / 4;
            bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2, green = inside && !(x == 1 && y == 2);
            // A stream clears a disposal-2 frame's rectangle before drawing it
            // and puts back the picture under a disposal-3 frame at the next one.
            int s2 = green ? 2 : inside && disposal == 2 ? 0 : first[p];
            stream2 += std::to_string(s2);
            stream3 += std::to_string(disposal == 3 ? first[p] : s2);
            // A strip shows each frame whole, then disposes of it before the next.
            int t2 = green ? 2 : first[p];
            strip2 += std::to_string(t2);
            strip3 += std::to_string(disposal < 2 ? t2 : disposal == 2 && inside ? 0 : first[p]);
        }
        EXPECT_EQ(lua(std::string("g = img_gif_load(GIF, 4) img_gif_next(g, true) img_gif_next(g, true) "
                                  "cls(0) img_draw(g, 0, 0) ") +
                      pixels),
                  stream2)
            << disposal;
        EXPECT_EQ(lua(std::string("img_gif_next(g, true) cls(0) img_draw(g, 0, 0) ") + pixels), stream3) << disposal;
        EXPECT_EQ(lua(std::string("s = img_load(GIF, 4, 0, true) cls(0) img_drawgif(s, 2, 0, 0) ") + pixels), strip2)
            << disposal;
        EXPECT_EQ(lua(std::string("cls(0) img_drawgif(s, 3, 0, 0) ") + pixels), strip3) << disposal;
    }
}

// Every load that gives nothing says why in one log line, as the vector and
// font loaders do.
TEST_F(ImageModule, FailuresAreLoggedWithTheirReason)
{
    const struct {
        const char *spec;
        const char *code; // answers nothing
        const char *line; // the log line holds this
    } cases[] = {
        {"X-64x64_1", "return img_load(PNG)", "img_load: failed: images cannot be loaded at 1 bit per pixel"},
        {"kavoz-32C", "return img_load('no image here', 32)", "img_load: failed: not a PNG, JPEG, GIF or WebP image"},
        {"kavoz-32C", "return img_load(PNG, 3)", "img_load: failed: 3 bits per pixel is not one of 1, 4, 8, 16, 32"},
        {"kavoz-32C", "return img_gif_file('nosuch.gif', 32)", "img_gif_file: failed: no such file path=nosuch.gif"},
        {"kavoz-32C", "return img_gif_load('GIF89a and then nothing', 32)", "img_gif_load: failed: not a GIF"},
        {"kavoz-32C", "return img_gif_load(PNG, 32)",
         "img_gif_load: failed: the data does not begin with GIF87a or GIF89a"},
        {"kavoz-32C", "still = img_load(PNG, 32) img_gif_next(still, true) return img_gif_next(still, true)",
         "img_gif_next: the image is not a GIF stream"},
    };
    for (const auto &c : cases) {
        loadSpec(c.spec);
        setBytes("PNG", png_bytes(2, 2, 3, std::vector<uint8_t>(12, 7)));
        carttest::LogCapture log;
        EXPECT_EQ(lua(std::string("return select('#', (function() ") + c.code + " end)())"), "0") << c.code;
        int said = 0;
        for (const std::string &l : carttest::LogCapture::lines()) said += l.find(c.line) != std::string::npos;
        EXPECT_EQ(said, 1) << c.code;
    }
}

// Every image function called at random with hostile arguments (closed and
// foreign handles, huge, negative and NaN sizes, truncated data) on screens of
// every depth. A call may fail with a Lua error or draw nothing, but it may
// not crash, trip the sanitizers or write past the screen and the sheet.
TEST_F(ImageModule, HostileCallsAtEveryDepth)
{
    std::vector<uint8_t> px;
    for (int i = 0; i < 15; i++) px.insert(px.end(), {(uint8_t)(i * 17), (uint8_t)(i * 5), 7, (uint8_t)(i * 16)});
    const std::string png = png_bytes(5, 3, 4, px);
    std::vector<uint8_t> rgba(5 * 3 * 4, 0x80);
    const std::string webp = webp_bytes(5, 3, rgba, true);
    const std::string ani = webp_anim_bytes(5, 3, {rgba, px}, {30, 50}, 2);
    GifSpec g;
    g.width = 7;
    g.height = 5;
    g.global = kPal;
    g.loops = 0;
    for (int f = 0; f < 3; f++) {
        GifFrameSpec fr;
        // the last frame lies partly outside the logical screen
        fr.x = f == 2 ? 5 : f;
        fr.y = f == 2 ? 4 : 0;
        fr.w = 4;
        fr.h = 3;
        fr.pixels.assign(12, (uint8_t)(f + 1));
        fr.delay = 1;
        fr.disposal = f;
        g.frames.push_back(fr);
    }
    const std::string gif = gif_bytes(g);
    const std::vector<std::pair<const char *, std::string>> blobs = {
        {"PNG", png}, {"WEBP", webp}, {"ANI", ani}, {"GIF", gif}};

    const char *const specs[] = {"X-13x7_1",  "X-13x7_4", "X-13x7_8", "X-13x7_16",
                                 "X-13x7_32", "kavoz-4",  "kavoz-16", "kavoz-32C"};
    const char *const values[] = {"0",     "1",     "-1",     "2",     "3",     "4",      "5",          "8",
                                  "13",    "255",   "256",    "65535", "65536", "-65536", "2147483647", "-2147483648",
                                  "(0/0)", "(1/0)", "(-1/0)", "1.5",   "nil",   "'x'",    "'SCR'",      "'SPR'",
                                  "true",  "{}",    "H[1]",   "H[2]",  "H[3]",  "H[4]",   "H[5]",       "H[6]",
                                  "H[7]",  "H[8]",  "H[9]",   "H[10]"};
    const char *const funcs[] = {"img_load",           "img_loadscr",       "img_loadwebp", "img_webpani_load",
                                 "img_webpani_next",   "img_webpani_reset", "img_gif_load", "img_gif_next",
                                 "img_gif_palrefresh", "img_draw",          "img_drawex",   "img_drawrot",
                                 "img_drawzoom",       "img_drawgif",       "img_info",     "img_set_flag",
                                 "img_close",          "img_airinfo",       "img_scrair",   "img_loadair"};
    const char *const datas[] = {"PNG", "WEBP", "ANI", "GIF", "T"};
    const char *seed = getenv("KAVOZ_IMG_SEED");
    const char *rounds = getenv("KAVOZ_IMG_ROUNDS");
    std::mt19937 rng(seed ? (unsigned)atoi(seed) : 63);
    // A live image source with an even-width frame, so img_scrair also
    // lands at odd columns next to the right edge.
    TestProvider live;
    live.set(png_bytes(4, 2, 4, std::vector<uint8_t>(px.begin(), px.begin() + 32)), 0, 0, 0);
    kavoz_airimg_set_provider(&live.p);
    auto pick = [&](size_t n) { return (size_t)(rng() % n); };
    for (const char *spec : specs) {
        SCOPED_TRACE(spec);
        loadSpec(spec);
        for (const auto &b : blobs) setBytes(b.first, b.second);
        kavoz_ram *r = vm->ram;
        const uint8_t *middle = r->map, *middle_end = r->cartdata + KAVOZ_CARTDATA_SIZE;
        const std::vector<uint8_t> before(middle, middle_end);
        const std::vector<uint8_t> spare(r->gfx + r->length, r->gfx + r->length + 8);
        // The bits of each screen and sheet row past the last pixel.
        auto padding = [&] {
            const uint32_t bits = (uint32_t)r->def->width * r->def->bpp, first = bits / 8;
            const uint8_t mask = (uint8_t)(0xFF << (bits % 8));
            std::vector<uint8_t> out;
            for (const uint8_t *buf : {r->screen, r->gfx}) {
                const int rows = buf == r->screen ? r->def->height : r->def->sheet_height;
                for (int y = 0; y < rows && first < r->def->pitch; y++) {
                    const uint8_t *row = buf + (size_t)y * r->def->pitch;
                    out.push_back(row[first] & mask);
                    out.insert(out.end(), row + first + 1, row + r->def->pitch);
                }
            }
            return out;
        };
        const std::vector<uint8_t> pad = padding();
        // A pool of handles of every kind: still, strip, alias, streams.
        ASSERT_EQ(lua("H = {img_load(PNG, 32), img_load(GIF, 8, 1, true), img_loadscr('SCR', 1, 1, 9, 9), "
                      "img_loadscr('SPR', 3, 2, 50, 50), img_gif_load(GIF, 4), img_webpani_load(ANI), "
                      "img_loadwebp(WEBP, 16), img_load(PNG, 4)} return #H"),
                  "8");
        // vector canvases are drawables too: one of its own, one on the screen
        lua("usemod('vg') H[9] = vg_new(6, 4) H[10] = vg_new(5, 3, 0, 'SCR', 2, 1)");
        for (int i = 0, end = rounds ? atoi(rounds) : 1500; i < end; i++) {
            std::string call;
            const std::string f = funcs[pick(sizeof funcs / sizeof *funcs)];
            const bool loads = f == "img_load" || f == "img_loadwebp" || f == "img_webpani_load" || f == "img_gif_load";
            if (loads) {
                // a whole or cut blob
                const auto &b = blobs[pick(blobs.size())];
                setBytes("T", b.second.substr(0, pick(b.second.size() + 1)));
                call = "local v = " + f + "(" + datas[pick(5)];
            } else {
                // mostly a handle first, of any kind, open or closed
                call = "local v = " + f + "(" +
                       (pick(4) ? "H[" + std::to_string(1 + pick(10)) + "]"
                                : values[pick(sizeof values / sizeof *values)]);
            }
            const size_t n = pick(11);
            for (size_t a = 0; a < n; a++) call += std::string(",") + values[pick(sizeof values / sizeof *values)];
            call += ") if v ~= nil and type(v) == 'userdata' then H[" + std::to_string(1 + pick(8)) + "] = v end";
            // draw targets moved about now and then
            if (pick(20) == 0) call += " camera(" + std::string(values[pick(6)]) + ", -3) clip(1, 1, 5, 4)";
            if (pick(20) == 0) call += " camera() clip()";
            if (pick(30) == 0) {
                // the sheet as draw target, bitplane and read masks
                r->hwstate->draw_target = pick(2) ? 0x60 : 0;
                r->hwstate->color_mask = pick(2) ? 0xFF : (uint8_t)rng();
                r->hwstate->read_mask8 = pick(2) ? 0xFF : (uint8_t)rng();
            }
            const std::string res = lua("local ok, e = pcall(function() " + call + " end) return 1");
            ASSERT_EQ(res, "1") << call;
            if (pick(50) == 0) lua("collectgarbage()");
            if (pick(200) == 0) lua("if H[9] then H[9]:close() end");
        }
        lua("H = nil collectgarbage()");
        live.frame.seq++;
        EXPECT_TRUE(std::equal(before.begin(), before.end(), middle)) << "map..cart data written";
        EXPECT_TRUE(std::equal(spare.begin(), spare.end(), r->gfx + r->length)) << "spare bytes written";
        EXPECT_TRUE(padding() == pad) << "row padding written";
    }
    kavoz_airimg_set_provider(nullptr);
}

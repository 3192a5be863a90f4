// Still-image loaders (PNG, WebP, GIF strips) and "#png" sprite sheets.
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart_fixture.h"
#include "display/bitmap.h"
#include "img/still.h"
#include "support/gif_writer.h"
#include "support/image_fixtures.h"

using carttest::CartPtr;
using carttest::Workspace;

namespace {

struct Bitmap {
    kavoz_bitmap bm{};
    ~Bitmap() { kavoz_bitmap_free(&bm, true); }
};

int setup(Bitmap &b, const std::string &s, int bpp, int flags)
{
    return kavoz_img_setup(&b.bm, (const uint8_t *)s.data(), (uint32_t)s.size(), bpp, flags);
}

std::vector<uint8_t> rgba_pattern(int w, int h)
{
    std::vector<uint8_t> v;
    for (int i = 0; i < w * h; i++) {
        v.push_back((uint8_t)(i * 37));
        v.push_back((uint8_t)(i * 11 + 5));
        v.push_back((uint8_t)(200 - i));
        v.push_back((uint8_t)(i * 53 + 1));
    }
    return v;
}

} // namespace

TEST(StillImage, GreyPngAtEightBppGivesGreyLevels)
{
    std::vector<uint8_t> grey = {0, 17, 128, 255, 3, 99};
    Bitmap b;
    ASSERT_EQ(setup(b, png_bytes(3, 2, 1, grey), 8, 0), 0);
    ASSERT_EQ(b.bm.width, 3);
    ASSERT_EQ(b.bm.height, 2);
    for (int i = 0; i < 6; i++) EXPECT_EQ(kavoz_bitmap_pget(&b.bm, i % 3, i / 3), grey[i]) << i;
    // Grey with alpha expands to RGBA: 32 bpp keeps both.
    Bitmap ga;
    ASSERT_EQ(setup(ga, png_bytes(2, 1, 2, {10, 255, 200, 255}), 32, 0), 0);
    EXPECT_EQ(kavoz_bitmap_pget(&ga.bm, 0, 0), 0xFF0A0A0Au);
    EXPECT_EQ(kavoz_bitmap_pget(&ga.bm, 1, 0), 0xFFC8C8C8u);
}

TEST(StillImage, PremultipliesOnlyWhenAsked)
{
    std::vector<uint8_t> px = {200, 100, 50, 128, 255, 255, 255, 0};
    std::string png = png_bytes(2, 1, 4, px);
    struct Case {
        int flags;
        uint32_t p0, p1;
        uint8_t flag_bits;
    } cases[] = {
        {1, 0x80000000u | (200 * 128 / 255) << 16 | (100 * 128 / 255) << 8 | (50 * 128 / 255), 0, 1},
        {0, 0x80C86432u, 0x00FFFFFFu, 0},
    };
    for (const Case &c : cases) {
        Bitmap b;
        ASSERT_EQ(setup(b, png, 32, c.flags), 0);
        EXPECT_EQ(kavoz_bitmap_pget(&b.bm, 0, 0), c.p0) << c.flags;
        EXPECT_EQ(kavoz_bitmap_pget(&b.bm, 1, 0), c.p1) << c.flags;
        EXPECT_EQ(b.bm.flags & KAVOZ_BITMAP_PREMULTIPLIED, c.flag_bits) << c.flags;
    }
}

TEST(StillImage, WebpSixteenBppCropAndScale)
{
    std::vector<uint8_t> red;
    for (int i = 0; i < 8 * 4; i++) red.insert(red.end(), {255, 0, 0, 255});
    std::string webp = webp_bytes(8, 4, red, false);
    Bitmap b;
    ASSERT_EQ(setup(b, webp, 16, 0), 0);
    EXPECT_EQ(b.bm.width, 8);
    EXPECT_EQ(b.bm.pitch, 16);
    EXPECT_EQ(b.bm.data[0], 0x00); // little-endian 0xF800
    EXPECT_EQ(b.bm.data[1], 0xF8);
    EXPECT_EQ(b.bm.flags, KAVOZ_BITMAP_PREMULTIPLIED | KAVOZ_BITMAP_OPAQUE);
    EXPECT_EQ(setup(b, webp, 8, 0), -1); // WebP needs 16 or 32 bpp

    std::vector<uint8_t> px = rgba_pattern(8, 4);
    std::string pat = webp_bytes(8, 4, px, true);
    struct Case {
        int opt, cx, cy, cw, ch, sw, sh, want_w, want_h;
    } cases[] = {
        {KAVOZ_WEBP_CROP, 2, 1, 4, 2, 0, 0, 4, 2},
        {KAVOZ_WEBP_SCALE, 0, 0, 0, 0, 16, 4, 16, 4},
        {KAVOZ_WEBP_CROP | KAVOZ_WEBP_SCALE, 0, 0, 4, 4, 2, 2, 2, 2},
    };
    for (const Case &c : cases) {
        Bitmap w;
        int sw = 0, sh = 0;
        ASSERT_EQ(kavoz_img_setup_webp(&w.bm, (const uint8_t *)pat.data(), (uint32_t)pat.size(), 32, 4, c.opt, c.cx,
                                       c.cy, c.cw, c.ch, c.sw, c.sh, &sw, &sh),
                  0)
            << c.opt;
        EXPECT_EQ(sw, 8);
        EXPECT_EQ(sh, 4);
        EXPECT_EQ(w.bm.width, c.want_w);
        EXPECT_EQ(w.bm.height, c.want_h);
        EXPECT_EQ(w.bm.pitch, c.want_w * 4);
        EXPECT_EQ(w.bm.flags, KAVOZ_BITMAP_PREMULTIPLIED | KAVOZ_BITMAP_OPAQUE);
    }
    // The crop's pixels: premultiplied ARGB of the source pixel (3, 2).
    Bitmap crop;
    ASSERT_EQ(kavoz_img_setup_webp(&crop.bm, (const uint8_t *)pat.data(), (uint32_t)pat.size(), 32, 0, KAVOZ_WEBP_CROP,
                                   2, 2, 2, 2, 0, 0, nullptr, nullptr),
              0);
    const uint8_t *s = &px[(2 * 8 + 3) * 4];
    uint32_t a = s[3];
    uint32_t got = kavoz_bitmap_pget(&crop.bm, 1, 0);
    EXPECT_EQ(got >> 24, a);
    for (int ch = 0; ch < 3; ch++) {
        int want = (int)(s[ch] * a / 255), have = (int)(got >> (16 - 8 * ch) & 255);
        EXPECT_LE(abs(want - have), 1) << ch;
    }
}

TEST(StillImage, GifStripStacksFramesWithDelays)
{
    GifSpec g;
    g.width = 3;
    g.height = 2;
    g.global = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    for (int f = 0; f < 3; f++) {
        GifFrameSpec fr;
        fr.w = 3;
        fr.h = 2;
        fr.pixels.assign(6, (uint8_t)(f + 1));
        fr.delay = 10 * (f + 1);
        g.frames.push_back(fr);
    }
    std::string bytes = gif_bytes(g);
    Bitmap b;
    ASSERT_EQ(kavoz_gif_setup(&b.bm, (const uint8_t *)bytes.data(), (uint32_t)bytes.size(), 32), 0);
    EXPECT_EQ(b.bm.width, 3);
    EXPECT_EQ(b.bm.height, 6);
    EXPECT_EQ(b.bm.frame_height, 2);
    ASSERT_EQ(b.bm.frame_count, 3);
    ASSERT_TRUE(b.bm.owns_extra);
    const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int f = 0; f < 3; f++) {
        EXPECT_EQ(((const int32_t *)b.bm.extra)[f], 100 * (f + 1));
        EXPECT_EQ(kavoz_bitmap_pget(&b.bm, 2, f * 2 + 1), colours[f]);
    }
    // The first frame alone through the still loader.
    Bitmap one;
    ASSERT_EQ(setup(one, bytes, 32, 0), 0);
    EXPECT_EQ(one.bm.height, 2);
    // A strip whose stacked height cannot fit a bitmap is refused.
    GifSpec tall = g;
    tall.height = 30000;
    for (GifFrameSpec &fr : tall.frames) fr.h = 1, fr.pixels.resize(3);
    std::string t = gif_bytes(tall);
    Bitmap none;
    EXPECT_EQ(kavoz_gif_setup(&none.bm, (const uint8_t *)t.data(), (uint32_t)t.size(), 32), -1);
    EXPECT_EQ(none.bm.data, nullptr);
}

TEST(StillImage, PngSpriteSheetInTextCart)
{
    // Red channel = palette index at 4 bpp.
    std::vector<uint8_t> px;
    const int idx[8] = {1, 2, 3, 4, 15, 14, 0, 9};
    for (int i : idx) px.insert(px.end(), {(uint8_t)i, 0, 0});
    Workspace ws;
    ws.write("sheet.png", png_bytes(4, 2, 3, px));
    ws.write("png.kvz", "kavoz-4\n__gfx__\nffff\n#png sheet.png\n__lua__\nx=1\n");
    kavoz_cart_png_decoder old = kavoz_cart_set_png_decoder(kavoz_img_decode_sheet);
    CartPtr c(kavoz_cart_load(nullptr, "png.kvz", ws.dir.c_str()));
    kavoz_cart_set_png_decoder(old);
    ASSERT_EQ(c->err, 0);
    const uint8_t *gfx = c->rom + c->layout.off[KAVOZ_ROM_REGION_GFX];
    uint32_t pitch = c->layout.pitch;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            EXPECT_EQ(gfx[y * pitch + x], (uint8_t)(idx[y * 4 + 2 * x] | idx[y * 4 + 2 * x + 1] << 4)) << x << y;
    EXPECT_EQ(gfx[2], 0); // the rest of the row stays empty
    EXPECT_EQ(gfx[2 * pitch], 0);
}

TEST(StillImage, BoundedFuzzOfTheLoaders)
{
    std::vector<std::string> bases = {
        png_bytes(5, 4, 4, rgba_pattern(5, 4)),
        webp_bytes(5, 4, rgba_pattern(5, 4), true),
        gif_bytes(GifSpec{4, 3, {0, 0xFFFFFF}, 0, 2, {GifFrameSpec{0, 0, 4, 3, std::vector<uint8_t>(12, 1)}}, true}),
    };
    std::mt19937 rng(99);
    for (int iter = 0; iter < 450; iter++) {
        std::string s = bases[iter % bases.size()];
        int edits = 1 + (int)(rng() % 4);
        for (int e = 0; e < edits; e++) s[rng() % s.size()] = (char)rng();
        if (iter % 4 == 0) s.resize(rng() % s.size());
        std::vector<uint8_t> exact(s.begin(), s.end());
        Bitmap a, b;
        kavoz_img_setup(&a.bm, exact.data(), (uint32_t)exact.size(), (iter & 1) ? 32 : 16, 1);
        kavoz_gif_setup(&b.bm, exact.data(), (uint32_t)exact.size(), 8);
    }
    // A PNG header claiming a huge size is refused before decoding.
    std::string big = png_bytes(1, 1, 3, {1, 2, 3});
    big[16] = 0x7F; // width 0x7F000001
    Bitmap h;
    EXPECT_EQ(setup(h, big, 32, 0), -1);
}

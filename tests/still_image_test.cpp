// Still-image loaders (PNG, JPEG, WebP, GIF strips) and "#png" sprite sheets.
#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>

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

// Value-initialises the bitmap so every field starts at zero before a loader runs, and frees it
// when the test scope ends, so a failed load or an ASSERT that returns early still releases
// whatever was set up.
struct Bitmap {
    kavoz_bitmap bm{};
    ~Bitmap() { kavoz_bitmap_free(&bm, true); }
};

// Hands the string's bytes and length, cast to 32 bits, to the still loader and returns its
// status: the tests treat 0 as a decoded image and -1 as a refusal.
int setup(Bitmap &b, const std::string &s, int bpp, int flags)
{
    return kavoz_img_setup(&b.bm, (const uint8_t *)s.data(), (uint32_t)s.size(), bpp, flags);
}

// Builds w x h RGBA pixels, four bytes each, where every channel steps by its own multiplier of
// the pixel index and wraps at 256, so neighbouring pixels differ and alpha varies. Pixel 2, for
// example, is 74, 27, 198, 107.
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
    // Six grey samples read row by row: (0, 0) is 0, (2, 0) is 128 and (0, 1) is 255.
    std::vector<uint8_t> grey = {0, 17, 128, 255, 3, 99};
    Bitmap b;
    ASSERT_EQ(setup(b, png_bytes(3, 2, 1, grey), 8, 0), 0);
    ASSERT_EQ(b.bm.width, 3);
    ASSERT_EQ(b.bm.height, 2);
    for (int i = 0; i < 6; i++) EXPECT_EQ(kavoz_bitmap_pget(&b.bm, i % 3, i / 3), grey[i]) << i;
    // Grey with alpha expands to RGBA: 32 bpp keeps both.
    Bitmap ga;
    // Two channels per pixel, grey then alpha: grey 10 is copied into red, green and blue under
    // alpha 255, giving 0xFF0A0A0A.
    ASSERT_EQ(setup(ga, png_bytes(2, 1, 2, {10, 255, 200, 255}), 32, 0), 0);
    EXPECT_EQ(kavoz_bitmap_pget(&ga.bm, 0, 0), 0xFF0A0A0Au);
    EXPECT_EQ(kavoz_bitmap_pget(&ga.bm, 1, 0), 0xFFC8C8C8u);
}

TEST(StillImage, PremultipliesOnlyWhenAsked)
{
    // Pixel 0 is half-transparent orange (alpha 128); pixel 1 is white with alpha 0, so
    // premultiplying turns it black.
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
    // 8 pixels at 2 bytes each give a 16-byte row.
    EXPECT_EQ(b.bm.pitch, 16);
    EXPECT_EQ(b.bm.data[0], 0x00); // little-endian 0xF800
    EXPECT_EQ(b.bm.data[1], 0xF8);
    // An image whose every pixel is opaque is marked both premultiplied and opaque.
    EXPECT_EQ(b.bm.flags, KAVOZ_BITMAP_PREMULTIPLIED | KAVOZ_BITMAP_OPAQUE);
    // The same bitmap is reused; asking for 8 bpp from a WebP fails with -1.
    EXPECT_EQ(setup(b, webp, 8, 0), -1); // WebP needs 16 or 32 bpp

    std::vector<uint8_t> px = rgba_pattern(8, 4);
    std::string pat = webp_bytes(8, 4, px, true);
    struct Case {
        // opt picks crop, scale or both; cx, cy, cw, ch give the crop rectangle, sw, sh the scaled
        // size, and want_w, want_h the size expected back. The third case crops a 4 x 4 corner and
        // then scales it to 2 x 2.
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
        // Whatever the crop or scale, the two out-parameters report the full 8 x 4 source.
        EXPECT_EQ(sw, 8);
        EXPECT_EQ(sh, 4);
        EXPECT_EQ(w.bm.width, c.want_w);
        EXPECT_EQ(w.bm.height, c.want_h);
        // At 32 bpp each row is width times 4 bytes, with no padding.
        EXPECT_EQ(w.bm.pitch, c.want_w * 4);
        EXPECT_EQ(w.bm.flags, KAVOZ_BITMAP_PREMULTIPLIED | KAVOZ_BITMAP_OPAQUE);
    }
    // The crop's pixels: premultiplied ARGB of the source pixel (3, 2).
    Bitmap crop;
    // A 2 x 2 crop at (2, 2); passing null for both size out-parameters is accepted.
    ASSERT_EQ(kavoz_img_setup_webp(&crop.bm, (const uint8_t *)pat.data(), (uint32_t)pat.size(), 32, 0, KAVOZ_WEBP_CROP,
                                   2, 2, 2, 2, 0, 0, nullptr, nullptr),
              0);
    // Crop pixel (1, 0) is source pixel (3, 2), whose RGBA starts at byte (2 * 8 + 3) * 4 = 76.
    const uint8_t *s = &px[(2 * 8 + 3) * 4];
    uint32_t a = s[3];
    uint32_t got = kavoz_bitmap_pget(&crop.bm, 1, 0);
    EXPECT_EQ(got >> 24, a);
    for (int ch = 0; ch < 3; ch++) {
        // Channel 0 (red) sits at bit 16, green at 8 and blue at 0; one level of rounding
        // difference is allowed.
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
        // Frame f is filled with palette index f + 1, so the frames come out red, green and blue
        // in turn.
        fr.pixels.assign(6, (uint8_t)(f + 1));
        // GIF delays are in hundredths of a second: 10, 20 and 30 here, which the strip's extra
        // data reports as 100, 200 and 300 milliseconds.
        fr.delay = 10 * (f + 1);
        g.frames.push_back(fr);
    }
    std::string bytes = gif_bytes(g);
    Bitmap b;
    ASSERT_EQ(kavoz_gif_setup(&b.bm, (const uint8_t *)bytes.data(), (uint32_t)bytes.size(), 32), 0);
    EXPECT_EQ(b.bm.width, 3);
    // The frames are stacked top to bottom: 3 frames of 2 rows make a strip 6 rows tall.
    EXPECT_EQ(b.bm.height, 6);
    EXPECT_EQ(b.bm.frame_height, 2);
    ASSERT_EQ(b.bm.frame_count, 3);
    ASSERT_TRUE(b.bm.owns_extra);
    const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int f = 0; f < 3; f++) {
        EXPECT_EQ(((const int32_t *)b.bm.extra)[f], 100 * (f + 1));
        // Row f * 2 + 1 is the last row of frame f, so each check lands inside a different frame.
        EXPECT_EQ(kavoz_bitmap_pget(&b.bm, 2, f * 2 + 1), colours[f]);
    }
    // The first frame alone through the still loader.
    Bitmap one;
    // The still loader reads the same bytes as one 2-row image, the first frame only.
    ASSERT_EQ(setup(one, bytes, 32, 0), 0);
    EXPECT_EQ(one.bm.height, 2);
    // A strip whose stacked height cannot fit a bitmap is refused.
    GifSpec tall = g;
    tall.height = 30000;
    // Shrinking each frame to one row of 3 pixels keeps the file small while the declared height
    // stacks to 3 x 30000 = 90000 rows.
    for (GifFrameSpec &fr : tall.frames) fr.h = 1, fr.pixels.resize(3);
    std::string t = gif_bytes(tall);
    Bitmap none;
    EXPECT_EQ(kavoz_gif_setup(&none.bm, (const uint8_t *)t.data(), (uint32_t)t.size(), 32), -1);
    // After the refusal no pixel buffer is left behind.
    EXPECT_EQ(none.bm.data, nullptr);
}

TEST(StillImage, PngSpriteSheetInTextCart)
{
    // Red channel = palette index at 4 bpp.
    std::vector<uint8_t> px;
    // These values go into the red channel, with green and blue at 0, and are read back as 4-bpp
    // palette indices.
    const int idx[8] = {1, 2, 3, 4, 15, 14, 0, 9};
    for (int i : idx) px.insert(px.end(), {(uint8_t)i, 0, 0});
    Workspace ws;
    ws.write("sheet.png", png_bytes(4, 2, 3, px));
    // The cart's graphics section holds one hex row and then a directive that takes the sheet from
    // sheet.png.
    ws.write("png.kvz", "kavoz-4\n__gfx__\nffff\n#png sheet.png\n__lua__\nx=1\n");
    // The PNG decoder is a global hook; the old one is put back right after loading, before any
    // ASSERT can return early and leave it installed for later tests.
    kavoz_cart_png_decoder old = kavoz_cart_set_png_decoder(kavoz_img_decode_sheet);
    CartPtr c(kavoz_cart_load(nullptr, "png.kvz", ws.dir.c_str()));
    kavoz_cart_set_png_decoder(old);
    ASSERT_EQ(c->err, 0);
    const uint8_t *gfx = c->rom + c->layout.off[KAVOZ_ROM_REGION_GFX];
    uint32_t pitch = c->layout.pitch;
    for (int y = 0; y < 2; y++)
        for (int x = 0; x < 2; x++)
            EXPECT_EQ(gfx[y * pitch + x], (uint8_t)(idx[y * 4 + 2 * x] | idx[y * 4 + 2 * x + 1] << 4)) << x << y;
    // A 4-pixel-wide image fills only the first 2 bytes of a row, and row 2 lies below its 2 rows,
    // so both stay zero.
    EXPECT_EQ(gfx[2], 0); // the rest of the row stays empty
    EXPECT_EQ(gfx[2 * pitch], 0);
}

TEST(StillImage, BoundedFuzzOfTheLoaders)
{
    std::vector<uint8_t> rgb(5 * 4 * 3);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(i * 13);
    // One valid file of each kind: PNG, WebP, single-frame GIF, and baseline and progressive JPEG.
    // Iteration i mutates base i mod 5.
    std::vector<std::string> bases = {
        png_bytes(5, 4, 4, rgba_pattern(5, 4)),
        webp_bytes(5, 4, rgba_pattern(5, 4), true),
        gif_bytes(GifSpec{4, 3, {0, 0xFFFFFF}, 0, 2, {GifFrameSpec{0, 0, 4, 3, std::vector<uint8_t>(12, 1)}}, true}),
        jpeg_bytes(5, 4, 3, rgb, 80, false),
        jpeg_bytes(5, 4, 3, rgb, 80, true),
    };
    // A fixed seed makes every run mutate the same bytes, so a failure can be reproduced.
    std::mt19937 rng(99);
    int decoded[5] = {0, 0, 0, 0, 0};
    const size_t kGuard = 64, kPitch = 5 * 4, kRows = 4;
    for (int iter = 0; iter < 1000; iter++) {
        std::string s = bases[iter % bases.size()];
        // Between 1 and 4 random bytes are overwritten; every fourth input is also cut to a random
        // shorter length, which may be zero.
        int edits = 1 + (int)(rng() % 4);
        for (int e = 0; e < edits; e++) s[rng() % s.size()] = (char)rng();
        if (iter % 4 == 0) s.resize(rng() % s.size());
        // The loaders get a buffer of exactly the mutated length, with none of the string's
        // trailing terminator to read into.
        std::vector<uint8_t> exact(s.begin(), s.end());
        Bitmap a, b;
        // Odd iterations decode at 32 bpp and even ones at 16, with premultiplying on; successes
        // are counted per base format.
        if (kavoz_img_setup(&a.bm, exact.data(), (uint32_t)exact.size(), (iter & 1) ? 32 : 16, 1) == 0)
            decoded[iter % bases.size()]++;
        // The GIF strip loader sees every input too; its result is ignored, since it need only
        // return without harm.
        kavoz_gif_setup(&b.bm, exact.data(), (uint32_t)exact.size(), 8);
        // A sprite sheet written in place: nothing outside its rows changes.
        std::vector<uint8_t> sheet(kGuard * 2 + kPitch * kRows, 0xA5);
        kavoz_img_decode_sheet(exact.data(), (uint32_t)exact.size(), 32, true, sheet.data() + kGuard, kPitch, kRows);
        for (size_t k = 0; k < kGuard; k++) {
            ASSERT_EQ(sheet[k], 0xA5) << iter;
            ASSERT_EQ(sheet[sheet.size() - 1 - k], 0xA5) << iter;
        }
    }
    // Each format still decodes after some of its mutations, so the fuzz
    // reaches the decoders' inner paths.
    for (int k = 0; k < 5; k++) EXPECT_GE(decoded[k], 2) << k;
    // A PNG header claiming a huge size is refused before decoding.
    std::string big = png_bytes(1, 1, 3, {1, 2, 3});
    // Byte 16 follows the 8-byte signature, the 4-byte chunk length and "IHDR", so it is the high
    // byte of the big-endian width, which becomes 0x7F000001.
    big[16] = 0x7F; // width 0x7F000001
    Bitmap h;
    EXPECT_EQ(setup(h, big, 32, 0), -1);
}

namespace {

// The ARGB a 32-bpp bitmap holds for each pixel of a PNG written from `s`,
// worked out from the samples: low depths scaled to 0..255, 16 bits cut to
// their high byte, palettes and transparency keys turned into colours and alpha.
std::vector<uint32_t> png_expected(const PngSpec &s)
{
    // PNG colour types 0 (grey) and 3 (palette) carry one sample per pixel, 4 (grey and alpha)
    // two, 2 (RGB) three, and 6 (RGBA) four.
    int ch = s.color_type == 0 || s.color_type == 3 ? 1 : s.color_type == 4 ? 2 : s.color_type == 2 ? 3 : 4;
    auto to8 = [&](uint16_t v) -> uint32_t {
        // Low depths stretch to 0..255: at depth 2, sample 1 becomes 85 and sample 3 becomes 255.
        // At depth 16 only the high byte survives.
        return s.depth == 16 ? v >> 8 : s.depth == 8 ? v : v * 255u / ((1u << s.depth) - 1);
    };
    std::vector<uint32_t> out;
    for (int p = 0; p < s.w * s.h; p++) {
        const uint16_t *v = &s.samples[(size_t)p * ch];
        uint32_t r, g, b, a = 255;
        if (s.color_type == 3) {
            r = s.palette[v[0] * 3];
            g = s.palette[v[0] * 3 + 1];
            b = s.palette[v[0] * 3 + 2];
            // Palette entries past the end of the alpha list stay fully opaque.
            if (v[0] < s.trns_alpha.size()) a = s.trns_alpha[v[0]];
        } else if (ch <= 2) {
            r = g = b = to8(v[0]);
            if (ch == 2) a = to8(v[1]);
            // The transparency key is matched against the raw samples, not the values scaled to 8
            // bits.
            if (s.trns_key && v[0] == s.key[0]) a = 0;
        } else {
            r = to8(v[0]);
            g = to8(v[1]);
            b = to8(v[2]);
            if (ch == 4) a = to8(v[3]);
            if (s.trns_key && v[0] == s.key[0] && v[1] == s.key[1] && v[2] == s.key[2]) a = 0;
        }
        out.push_back(a << 24 | r << 16 | g << 8 | b);
    }
    return out;
}

std::string with_empty_idats(const std::string &png, int count)
{
    // Steps back 4 bytes from the first "IDAT" to the start of its chunk, the length field.
    size_t at = png.find("IDAT") - 4; // the length field of the first IDAT
    // A chunk of length zero: four zero length bytes and the type.
    std::string empty("\0\0\0\0IDAT", 8);
    // A chunk's CRC covers its type and data; with no data, that is the CRC of "IDAT" alone,
    // stored big-endian below.
    uint32_t crc = (uint32_t)crc32(0, (const Bytef *)"IDAT", 4);
    for (int k = 3; k >= 0; k--) empty += (char)(crc >> (8 * k));
    std::string out = png.substr(0, at);
    for (int i = 0; i < count; i++) out += empty;
    // The empty chunks go in just before the first real IDAT, so the image data itself is
    // unchanged.
    return out + png.substr(at);
}

} // namespace

TEST(StillImage, PngOfEveryColourTypeAndBitDepth)
{
    struct Case {
        int type, depth;
        bool interlaced, trns;
    } cases[] = {
        {0, 1, false, false}, {0, 2, false, false},  {0, 4, false, false},  {0, 8, false, false}, {0, 16, false, false},
        {2, 8, false, false}, {2, 16, false, false}, {3, 1, false, false},  {3, 2, false, false}, {3, 4, false, false},
        {3, 8, false, false}, {4, 8, false, false},  {4, 16, false, false}, {6, 8, false, false}, {6, 16, false, false},
        {0, 8, false, true},  {2, 16, false, true},  {3, 4, false, true},   {6, 8, true, false},  {0, 2, true, false},
    };
    for (const Case &c : cases) {
        PngSpec s;
        s.w = 7;
        s.h = 5;
        s.color_type = c.type;
        s.depth = c.depth;
        s.interlaced = c.interlaced;
        int ch = c.type == 0 || c.type == 3 ? 1 : c.type == 4 ? 2 : c.type == 2 ? 3 : 4;
        uint32_t range = 1u << c.depth;
        for (int p = 0; p < s.w * s.h; p++)
            for (int k = 0; k < ch; k++)
                s.samples.push_back((uint16_t)(((uint32_t)p * (c.depth == 16 ? 4099u : 37u) + k * 777u + 5u) % range));
        if (c.type == 3) {
            // One palette entry per possible index, so every sample names a real colour; only
            // indices 0 to 2 get alpha from the tRNS list.
            for (uint32_t i = 0; i < range; i++)
                s.palette.insert(s.palette.end(), {(uint8_t)(i * 53), (uint8_t)(255 - i * 7), (uint8_t)(i * 3 + 1)});
            if (c.trns) s.trns_alpha = {0, 128, 7};
        } else if (c.trns) {
            s.trns_key = true; // the key is the colour of pixel 3
            // The key is pixel 3's grey or RGB sample, so at least that pixel must come back with
            // alpha 0.
            for (int k = 0; k < (ch >= 3 ? 3 : 1); k++) s.key[k] = s.samples[3 * ch + k];
        }
        std::string png = png_bytes_of(s);
        std::vector<uint32_t> want = png_expected(s);
        Bitmap b, idx;
        ASSERT_EQ(setup(b, png, 32, 0), 0) << c.type << "/" << c.depth;
        // The same file decoded at 8 bpp, compared below with the red byte of the expected colour.
        ASSERT_EQ(setup(idx, png, 8, 0), 0) << c.type << "/" << c.depth;
        ASSERT_EQ(b.bm.width, 7);
        ASSERT_EQ(b.bm.height, 5);
        for (int p = 0; p < 35; p++) {
            // Colour without alpha reads back opaque at 32 bpp.
            EXPECT_EQ(kavoz_bitmap_pget(&b.bm, p % 7, p / 7), want[(size_t)p])
                << c.type << "/" << c.depth << " pixel " << p;
            // 8 bpp takes the first channel (red, or grey) as the index.
            EXPECT_EQ(kavoz_bitmap_pget(&idx.bm, p % 7, p / 7), want[(size_t)p] >> 16 & 255)
                << c.type << "/" << c.depth << " pixel " << p;
        }
    }
}

TEST(StillImage, JpegBaselineAndProgressive)
{
    const int w = 16, h = 16;
    std::vector<uint8_t> rgb, grey;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Red and blue ramp across x and green down y, so errors show up in every channel.
            rgb.insert(rgb.end(), {(uint8_t)(x * 12), (uint8_t)(y * 12), (uint8_t)(200 - x * 6)});
            grey.push_back((uint8_t)(x * 8 + y * 4));
        }
    for (bool progressive : {false, true})
        for (int comp : {1, 3}) {
            std::string jpeg = jpeg_bytes(w, h, comp, comp == 3 ? rgb : grey, 95, progressive);
            Bitmap b, idx;
            ASSERT_EQ(setup(b, jpeg, 32, 0), 0) << progressive << comp;
            ASSERT_EQ(setup(idx, jpeg, 8, 0), 0) << progressive << comp;
            ASSERT_EQ(b.bm.width, w);
            ASSERT_EQ(b.bm.height, h);
            int worst = 0;
            for (int p = 0; p < w * h; p++) {
                uint32_t got = kavoz_bitmap_pget(&b.bm, p % w, p / w);
                EXPECT_EQ(got >> 24, 255u);
                for (int k = 0; k < 3; k++) {
                    // A one-component JPEG should come back with red, green and blue all equal to
                    // its grey.
                    int want = comp == 3 ? rgb[(size_t)p * 3 + k] : grey[(size_t)p];
                    worst = std::max(worst, abs(want - (int)(got >> (16 - 8 * k) & 255)));
                }
                int first = comp == 3 ? rgb[(size_t)p * 3] : grey[(size_t)p];
                worst = std::max(worst, abs(first - (int)kavoz_bitmap_pget(&idx.bm, p % w, p / w)));
            }
            // Lossy, but close to the source at quality 95.
            EXPECT_LE(worst, 12) << progressive << comp;
        }
}

TEST(StillImage, GifStripDisposalsZeroToThree)
{
    // Frame 1: a red and blue 4 x 4 with two transparent pixels; frame 2: a
    // green 2 x 2 at (1, 1) with one transparent pixel, of the disposal under
    // test; frame 3: one transparent pixel, which shows what frame 2 left.
    const uint32_t R = 0xFFFF0000u, G = 0xFF00FF00u, B = 0xFF0000FFu;
    // The zeros are frame 1's transparent pixels, which read back as 0 in the first frame of the
    // strip.
    const uint32_t first[16] = {R, B, R, B, B, R, B, 0, R, B, R, B, 0, R, B, R};
    for (int disposal = 0; disposal <= 3; disposal++) {
        GifSpec g;
        g.width = g.height = 4;
        g.global = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
        GifFrameSpec f1, f2, f3;
        f1.w = f1.h = 4;
        for (uint32_t c : first) f1.pixels.push_back(c == R ? 1 : c == B ? 3 : 0);
        f1.transparent = 0;
        f1.delay = 2;
        f2.x = f2.y = 1;
        f2.w = f2.h = 2;
        // The 2 x 2 patch in row order: green, except the bottom-left pixel, (1, 2) on the canvas,
        // which is transparent and shows frame 1 through.
        f2.pixels = {2, 2, 0, 2};
        f2.transparent = 0;
        f2.disposal = disposal;
        f2.delay = 3;
        f3.w = f3.h = 1;
        f3.pixels = {0};
        f3.transparent = 0;
        f3.delay = 4;
        g.frames = {f1, f2, f3};
        std::string bytes = gif_bytes(g);
        Bitmap b;
        ASSERT_EQ(kavoz_gif_setup(&b.bm, (const uint8_t *)bytes.data(), (uint32_t)bytes.size(), 32), 0) << disposal;
        ASSERT_EQ(b.bm.frame_count, 3);
        ASSERT_EQ(b.bm.height, 12);
        // Delays of 2, 3 and 4 hundredths come back as 20, 30 and 40 milliseconds.
        for (int f = 0; f < 3; f++) EXPECT_EQ(((const int32_t *)b.bm.extra)[f], 20 + 10 * f);
        for (int p = 0; p < 16; p++) {
            int x = p % 4, y = p / 4;
            bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
            bool green = inside && !(x == 1 && y == 2);
            uint32_t second = green ? G : first[p];
            // Disposals 0 and 1 leave frame 2 in place, disposal 2 clears its rectangle to 0, and
            // disposal 3 restores what frame 1 showed; the almost empty frame 3 reveals which one
            // happened.
            uint32_t third = disposal < 2 ? second : disposal == 2 ? (inside ? 0u : first[p]) : first[p];
            EXPECT_EQ(kavoz_bitmap_pget(&b.bm, x, y), first[p]) << disposal << " " << p;
            EXPECT_EQ(kavoz_bitmap_pget(&b.bm, x, 4 + y), second) << disposal << " " << p;
            EXPECT_EQ(kavoz_bitmap_pget(&b.bm, x, 8 + y), third) << disposal << " " << p;
        }
    }
}

// Files a hostile cart hands over: a clear failure or the right pixels.
TEST(StillImage, HostileGifStripOfDisposalThree)
{
    // A 3-frame 4 x 4 GIF whose frame 2 has disposal 3 and frame 3 is all transparent.
    GifSpec g;
    g.width = g.height = 4;
    g.global = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    GifFrameSpec f1, f2, f3;
    f1.w = f1.h = f2.w = f2.h = f3.w = f3.h = 4;
    f1.pixels.assign(16, 1);
    f2.pixels.assign(16, 2);
    f2.disposal = 3;
    f3.pixels.assign(16, 0);
    f3.transparent = 0;
    g.frames = {f1, f2, f3};
    std::string gif = gif_bytes(g);
    // The whole file stays under 160 bytes, so the decoder's work is not bounded by input size.
    EXPECT_LT(gif.size(), 160u);
    Bitmap strip;
    ASSERT_EQ(kavoz_gif_setup(&strip.bm, (const uint8_t *)gif.data(), (uint32_t)gif.size(), 32), 0);
    // Frame 2's disposal 3 brings back frame 1's red under the all-transparent frame 3, so rows 0
    // to 3 and 8 to 11 are red and rows 4 to 7 green.
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < 4; x++)
            EXPECT_EQ(kavoz_bitmap_pget(&strip.bm, x, y), y / 4 == 1 ? 0xFF00FF00u : 0xFFFF0000u) << x << "," << y;
}

TEST(StillImage, HostileJpegHuffmanTable)
{
    // A JPEG whose first Huffman table declares 16 x 255 codes.
    std::string jpeg = jpeg_bytes(8, 8, 3, std::vector<uint8_t>(192, 90), 90, false);
    std::string dht = "\xFF\xC4";
    // The segment length counts its own 2 bytes, the table class and id byte, 16 code counts and
    // 16 x 255 symbols: 4099.
    uint16_t seglen = 2 + 1 + 16 + 16 * 255;
    dht += (char)(seglen >> 8);
    dht += (char)seglen;
    dht += '\0';
    // Every one of the 16 counts is 255, which asks for more codes than the bit lengths can hold;
    // 1-bit codes alone allow only 2.
    dht += std::string(16, '\xFF') + std::string(16 * 255, '\x01');
    // Inserted right after the 2-byte start marker, ahead of the file's real tables.
    std::string bad = jpeg.substr(0, 2) + dht + jpeg.substr(2);
    Bitmap j;
    EXPECT_EQ(setup(j, bad, 32, 0), -1);
    EXPECT_EQ(j.bm.data, nullptr);
}

TEST(StillImage, HostilePngOfEmptyIdats)
{
    // A 2 x 2 RGBA PNG with 5000 empty IDAT chunks before its data.
    std::vector<uint8_t> px = {1, 2, 3, 4, 50, 60, 70, 80, 200, 201, 202, 255, 9, 8, 7, 6};
    // 5000 zero-length IDAT chunks come before the real one; the decode must still succeed.
    std::string png = with_empty_idats(png_bytes(2, 2, 4, px), 5000);
    Bitmap p;
    ASSERT_EQ(setup(p, png, 32, 0), 0);
    for (int i = 0; i < 4; i++) {
        const uint8_t *c = &px[(size_t)i * 4];
        // Flags 0, so the expected ARGB is the raw RGBA with nothing premultiplied.
        EXPECT_EQ(kavoz_bitmap_pget(&p.bm, i % 2, i / 2), (uint32_t)c[3] << 24 | c[0] << 16 | c[1] << 8 | c[2]) << i;
    }
}

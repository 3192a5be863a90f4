// Image decoders at their limits: files at each size limit and just past it,
// files whose few bytes ask for a huge decode (refused or cut short before
// the work), and CMYK JPEGs.
#include <gtest/gtest.h>
#include <string.h>
#include <webp/decode.h>

#include <string>
#include <vector>

#include "base/image_decode.h"
#include "display/bitmap.h"
#include "img/gif.h"
#include "img/still.h"
#include "support/image_fixtures.h"
#include "vector/tvg.h"

namespace {

struct Bitmap {
    kavoz_bitmap bm{};
    ~Bitmap() { kavoz_bitmap_free(&bm, true); }
};

// Bits written least significant first, as VP8L and GIF's LZW read them.
struct BitWriter {
    std::string out;
    uint64_t bits = 0;
    int n = 0;
    void put(uint32_t v, int count)
    {
        bits |= (uint64_t)v << n;
        n += count;
        while (n >= 8) {
            out += (char)(bits & 255);
            bits >>= 8;
            n -= 8;
        }
    }
    std::string done()
    {
        if (n) put(0, 8 - n);
        return out;
    }
};

void le32(std::string &s, uint32_t v)
{
    for (int k = 0; k < 4; k++) s += (char)(v >> (8 * k));
}

// A lossless WebP of w x h pixels in a few bytes: every prefix code is a
// simple code of one symbol, so each pixel takes no bits at all.
std::string webp_flat_lossless(uint32_t w, uint32_t h)
{
    BitWriter b;
    b.put(0x2f, 8);
    b.put(w - 1, 14);
    b.put(h - 1, 14);
    b.put(1, 1); // alpha used
    b.put(0, 3); // version
    b.put(0, 1); // no transform
    b.put(0, 1); // no colour cache
    b.put(0, 1); // no meta prefix codes
    for (int code = 0; code < 5; code++) {
        b.put(1, 1); // simple code
        b.put(0, 1); // one symbol
        b.put(1, 1); // of 8 bits
        b.put(0, 8);
    }
    std::string vp8l = b.done() + std::string(8, '\0');
    if (vp8l.size() & 1) vp8l += '\0';
    std::string riff = "WEBPVP8L";
    le32(riff, (uint32_t)vp8l.size());
    riff += vp8l;
    std::string file = "RIFF";
    le32(file, (uint32_t)riff.size());
    return file + riff;
}

// A GIF whose one frame of fw x fh pixels (at fx, fy) is the single colour 0
// over and over: after the table fills, every code is the longest string,
// about 4000 pixels for 12 bits. `codes` such codes follow the table's
// growth.
std::string gif_flat_frame(int sw, int sh, int fx, int fy, int fw, int fh, bool interlaced, size_t codes)
{
    std::string s = "GIF89a";
    auto u16 = [&](int v) {
        s += (char)(v & 255);
        s += (char)(v >> 8 & 255);
    };
    u16(sw);
    u16(sh);
    s += '\x80'; // a global table of two colours
    s += '\0';
    s += '\0';
    s += std::string("\x11\x22\x33\x44\x55\x66", 6);
    s += ',';
    u16(fx);
    u16(fy);
    u16(fw);
    u16(fh);
    s += interlaced ? '\x40' : '\0';
    const int min_size = 2, clear = 1 << min_size;
    s += (char)min_size;
    BitWriter b;
    int size = min_size + 1, next = clear + 2;
    b.put(clear, size);
    b.put(0, size);
    for (size_t k = 0; k < codes; k++) {
        int code = next < 4096 ? next : 4095;
        b.put(code, size);
        if (next < 4096) {
            if (next == (1 << size) - 1 && size < 12) size++;
            next++;
        }
    }
    b.put(clear + 1, size);
    std::string data = b.done();
    for (size_t at = 0; at < data.size(); at += 255) {
        size_t n = data.size() - at < 255 ? data.size() - at : 255;
        s += (char)n;
        s.append(data, at, n);
    }
    s += '\0';
    s += ';';
    return s;
}

} // namespace

// A 42-byte lossless WebP claims 16384 x 16384 pixels: the decoder would
// fill 1 GiB however small the asked output, so the file's own size is
// checked against the cap, with or without a crop or a scale.
TEST(ImageLimits, WebpBombRefusedWhateverTheOutputSize)
{
    std::string bomb = webp_flat_lossless(16384, 16384);
    ASSERT_EQ(bomb.size(), 42u);
    int w = 0, h = 0;
    ASSERT_TRUE(WebPGetInfo((const uint8_t *)bomb.data(), bomb.size(), &w, &h));
    ASSERT_EQ(w, 16384);
    ASSERT_EQ(h, 16384);
    const struct {
        int opt, cx, cy, cw, ch, sw, sh;
    } outputs[] = {
        {KAVOZ_WEBP_SCALE, 0, 0, 0, 0, 4, 4},
        {KAVOZ_WEBP_CROP, 0, 0, 4, 4, 0, 0},
        {KAVOZ_WEBP_CROP | KAVOZ_WEBP_SCALE, 8, 8, 64, 64, 4, 4},
    };
    for (const auto &o : outputs) {
        Bitmap b;
        int srcw = 0, srch = 0;
        EXPECT_EQ(kavoz_img_setup_webp(&b.bm, (const uint8_t *)bomb.data(), (uint32_t)bomb.size(), 32, 0, o.opt, o.cx,
                                       o.cy, o.cw, o.ch, o.sw, o.sh, &srcw, &srch),
                  -1)
            << o.opt;
        EXPECT_EQ(b.bm.data, nullptr);
    }
}

// Every decoder at its limit and one past it: the side limit, and the pixel
// cap with sides inside the side limit, so each is seen on its own.
TEST(ImageLimits, EachLimitHoldsAtItsValue)
{
    const uint32_t side = KAVOZ_IMAGE_MAX_SIDE;
    ASSERT_EQ(side, 16384u);
    ASSERT_EQ(KAVOZ_IMG_MAX_PIXELS, 16777216u);
    struct Case {
        const char *kind;
        uint32_t w, h;
        bool loads;
    } cases[] = {
        {"png", side, 1, true},      {"png", side + 1, 1, false}, {"png", 1, side, true},
        {"png", 1, side + 1, false}, {"png", 4096, 4096, true},   {"png", 4097, 4096, false},
        {"png", side, 1025, false},  {"jpeg", side, 8, true},     {"jpeg", side + 1, 8, false},
        {"jpeg", 4096, 4096, true},  {"jpeg", 4096, 4097, false}, {"webp", 4096, 4096, true},
        {"webp", 4097, 4096, false}, {"webp", 1, side, true},     {"webp", side, 1025, false},
    };
    for (const Case &c : cases) {
        std::string file;
        std::string kind = c.kind;
        if (kind == "png") {
            PngSpec s;
            s.w = (int)c.w;
            s.h = (int)c.h;
            s.color_type = 0;
            s.depth = 1;
            s.samples.assign((size_t)c.w * c.h, 1);
            file = png_bytes_of(s);
        } else if (kind == "jpeg") {
            file = jpeg_bytes((int)c.w, (int)c.h, 1, std::vector<uint8_t>((size_t)c.w * c.h, 200), 50, false);
        } else {
            file = webp_flat_lossless(c.w, c.h);
        }
        Bitmap b;
        int rc = kind == "webp" ? kavoz_img_setup_webp(&b.bm, (const uint8_t *)file.data(), (uint32_t)file.size(), 32,
                                                       0, KAVOZ_WEBP_SCALE, 0, 0, 0, 0, 4, 4, nullptr, nullptr)
                                : kavoz_img_setup(&b.bm, (const uint8_t *)file.data(), (uint32_t)file.size(), 8, 0);
        EXPECT_EQ(rc == 0, c.loads) << c.kind << " " << c.w << "x" << c.h;
        // The vector engine's raster pictures keep to the same limits.
        Tvg_Paint pic = tvg_picture_new();
        EXPECT_EQ(tvg_picture_load_data(pic, file.data(), (uint32_t)file.size(), nullptr, nullptr, false) ==
                      TVG_RESULT_SUCCESS,
                  c.loads)
            << "picture " << c.kind << " " << c.w << "x" << c.h;
        tvg_paint_del(pic);
        if (c.loads && rc == 0 && kind != "webp") {
            EXPECT_EQ(b.bm.width, c.w);
            EXPECT_EQ(b.bm.height, c.h);
        }
    }
}

// The bounded decoder against a pixel budget set one below and at the
// image's own size.
TEST(ImageLimits, PixelBudgetJustUnderAndAtTheSize)
{
    const int w = 37, h = 23;
    std::vector<uint8_t> rgb((size_t)w * h * 3);
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = (uint8_t)(i * 7);
    const std::string files[] = {png_bytes(w, h, 3, rgb), jpeg_bytes(w, h, 3, rgb, 90, false),
                                 jpeg_bytes(w, h, 3, rgb, 90, true)};
    for (const std::string &f : files) {
        for (uint64_t budget : {(uint64_t)w * h - 1, (uint64_t)w * h}) {
            kavoz_image_pixels px;
            bool ok = kavoz_image_decode((const uint8_t *)f.data(), f.size(), budget, 4, &px);
            EXPECT_EQ(ok, budget == (uint64_t)w * h) << kavoz_image_sniff((const uint8_t *)f.data(), f.size());
            EXPECT_EQ(px.data != nullptr, ok);
            if (ok) {
                EXPECT_EQ(px.width, (uint32_t)w);
                EXPECT_EQ(px.height, (uint32_t)h);
            }
            kavoz_image_free(&px);
        }
    }
}

// CMYK and YCCK JPEGs as Adobe writes them (inverted inks): each colour is
// its inverted ink times the inverted black, C to red, M to green, Y to blue.
TEST(ImageLimits, CmykJpegColoursInChannelOrder)
{
    // Two 16 x 16 blocks of one colour each, so the lossy coding stays near the values.
    const uint8_t inks[2][4] = {{255, 128, 0, 255}, {40, 200, 120, 128}};
    const int w = 32, h = 16;
    std::vector<uint8_t> cmyk;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) cmyk.insert(cmyk.end(), inks[x / 16], inks[x / 16] + 4);
    for (bool ycck : {false, true}) {
        std::string jpg = jpeg_cmyk_bytes(w, h, cmyk, ycck);
        kavoz_image_pixels px;
        ASSERT_TRUE(kavoz_image_decode((const uint8_t *)jpg.data(), jpg.size(), 1u << 20, 0, &px)) << ycck;
        ASSERT_EQ(px.channels, 3);
        kavoz_image_pixels rgba;
        ASSERT_TRUE(kavoz_image_decode((const uint8_t *)jpg.data(), jpg.size(), 1u << 20, 4, &rgba)) << ycck;
        for (int block = 0; block < 2; block++) {
            const uint8_t *ink = inks[block];
            int x = block * 16 + 8, y = 8;
            for (int c = 0; c < 3; c++) {
                int want = (ink[c] * ink[3] + 127) / 255;
                EXPECT_NEAR(px.data[((size_t)y * w + x) * 3 + c], want, 3)
                    << "ycck " << ycck << " block " << block << " channel " << c;
                EXPECT_NEAR(rgba.data[((size_t)y * w + x) * 4 + c], want, 3);
            }
            EXPECT_EQ(rgba.data[((size_t)y * w + x) * 4 + 3], 255);
        }
        kavoz_image_free(&px);
        kavoz_image_free(&rgba);
    }
}

// A 1 x 1 screen with a frame of 65535 x 65535 in 1.6 MB of codes: decoding
// stops once the frame's one pixel on the screen is done, and the rest of
// its data is skipped.
TEST(ImageLimits, GifFrameFarLargerThanTheScreen)
{
    struct Case {
        int sw, sh, fx, fy, fw, fh;
        bool interlaced;
        size_t codes;
        uint64_t most; // pixels the decoder may produce
    } cases[] = {
        {1, 1, 0, 0, 65535, 65535, false, 1060000, 1},    {1, 1, 0, 0, 65535, 65535, true, 200000, 1},
        {3, 2, 0, 0, 65535, 65535, false, 200000, 4 * 6}, // bounded by four screens
        {2, 2, 5, 0, 65535, 65535, false, 200000, 0},     // wholly off the screen
        {64, 64, 0, 0, 64, 64, false, 20, 20 * 4096},     // ordinary: every pixel
    };
    for (const Case &c : cases) {
        std::string gif = gif_flat_frame(c.sw, c.sh, c.fx, c.fy, c.fw, c.fh, c.interlaced, c.codes);
        kzgif_gif *g = kzgif_open_gif_data(gif.data(), gif.size(), 8);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(kzgif_get_frame(g), 1) << c.sw << "x" << c.sh;
        EXPECT_LE(g->decoded, c.most) << c.sw << "x" << c.sh << " " << c.fw << "x" << c.fh;
        EXPECT_EQ(kzgif_get_frame(g), 0); // the trailer follows the skipped data
        kzgif_close_gif(g);
        Bitmap b;
        EXPECT_EQ(kavoz_img_setup(&b.bm, (const uint8_t *)gif.data(), (uint32_t)gif.size(), 32, 0), 0);
        if (c.fx == 0) EXPECT_EQ(kavoz_bitmap_pget(&b.bm, 0, 0), 0xFF112233u);
    }
    // Many frames of a GIF strip, each claiming far more than the screen.
    std::string one = gif_flat_frame(1, 2, 0, 0, 65535, 2, false, 2000);
    std::string frame = one.substr(13 + 6, one.size() - 13 - 6 - 1);
    std::string strip = one.substr(0, 13 + 6);
    for (int k = 0; k < 1000; k++) strip += frame;
    strip += ';';
    Bitmap s;
    ASSERT_EQ(kavoz_gif_setup(&s.bm, (const uint8_t *)strip.data(), (uint32_t)strip.size(), 32), 0);
    EXPECT_EQ(s.bm.frame_count, 1000);
}

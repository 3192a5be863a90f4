// The streaming GIF decoder: frames, palettes, transparency, disposal, loops,
// interlace, rewinding, file input and malformed data.
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "img/gif.h"
#include "support/gif_writer.h"

namespace {

// Eight 24-bit colours. two_frames marks index 7 as the transparent one in its second frame.
const std::vector<uint32_t> kPal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080, 0x123456, 0xABCDEF};

// Returns null when the data or the requested depth is refused.
kzgif_gif *open_mem(const std::string &s, int bpp) { return kzgif_open_gif_data(s.data(), s.size(), bpp); }

// The value the output image should hold for palette index `i` at `bpp`.
uint32_t expect_value(int bpp, const std::vector<uint32_t> &pal, int i)
{
    // Indexed depths keep the index masked to the depth (index 5 is 1 at 1 bpp). 16 bpp truncates
    // to RGB565, so 0x123456 gives 2 << 11 | 13 << 5 | 10 = 0x11AA. 32 bpp is opaque ARGB.
    uint32_t c = pal[i];
    uint32_t r = c >> 16 & 255, g = c >> 8 & 255, b = c & 255;
    switch (bpp) {
    case 1: return i & 1;
    case 4: return i & 15;
    case 8: return i;
    case 16: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
    default: return 0xFF000000u | c;
    }
}

uint32_t out_pixel(const kzgif_gif *g, int x, int y)
{
    // Rows are kzgif_pitch bytes apart. Sub-byte pixels are read least significant first, so at 4
    // bpp an even x is the low nibble.
    const uint8_t *row = g->frame + (size_t)y * kzgif_pitch(g->width, g->bpp);
    switch (g->bpp) {
    case 1: return row[x >> 3] >> (x & 7) & 1;
    case 4: return (x & 1) ? row[x >> 1] >> 4 : row[x >> 1] & 15;
    case 8: return row[x];
    case 16: return ((const uint16_t *)row)[x];
    default: return ((const uint32_t *)row)[x];
    }
}

std::vector<uint8_t> pattern(int w, int h, int mod, int seed)
{
    std::vector<uint8_t> v((size_t)w * h);
    // The i / w term shifts each row: with w = 10, i = 10 gives (70 + 1) % 8 = 7, so the first
    // frame already holds index 7 at (0, 1).
    for (int i = 0; i < w * h; i++) v[i] = (uint8_t)((i * 7 + seed + i / w) % mod);
    return v;
}

// Two frames on a 10 x 3 screen: a full one, then a 4 x 2 patch at (5, 1)
// whose index 7 is transparent.
GifSpec two_frames(int disposal2)
{
    // The first frame covers the whole screen with delay 5. The second has delay 9 and the
    // disposal passed in.
    GifSpec g;
    g.width = 10;
    g.height = 3;
    g.global = kPal;
    GifFrameSpec a;
    a.w = 10;
    a.h = 3;
    a.pixels = pattern(10, 3, 8, 0);
    a.delay = 5;
    GifFrameSpec b;
    b.x = 5;
    b.y = 1;
    b.w = 4;
    b.h = 2;
    b.pixels = {7, 2, 3, 7, 4, 7, 5, 6};
    b.transparent = 7;
    b.disposal = disposal2;
    b.delay = 9;
    g.frames = {a, b};
    return g;
}

} // namespace

TEST(Gif, RefusesBadSignatureAndVersion)
{
    // Each header is padded with 20 zero bytes, so the refusal comes from the signature or version
    // itself and not from short input.
    for (const char *head : {"PNG89a", "GIF88a", "GIF", ""}) {
        std::string s = std::string(head) + std::string(20, '\0');
        EXPECT_EQ(open_mem(s, 8), nullptr) << head;
    }
    std::string ok = gif_bytes(two_frames(0));
    // Depths 0, 2 and 24 are refused even for valid data.
    for (int bpp : {0, 2, 24}) EXPECT_EQ(open_mem(ok, bpp), nullptr) << bpp;
}

TEST(Gif, FramesAtEveryDepth)
{
    GifSpec spec = two_frames(0);
    std::string bytes = gif_bytes(spec);
    for (int bpp : {1, 4, 8, 16, 32}) {
        kzgif_gif *g = open_mem(bytes, bpp);
        ASSERT_NE(g, nullptr) << bpp;
        EXPECT_EQ(g->width, 10);
        EXPECT_EQ(g->height, 3);
        EXPECT_EQ(kzgif_pitch(10, bpp), (uint32_t)(10 * bpp + 7) / 8);
        std::vector<uint8_t> want = spec.frames[0].pixels;
        // kzgif_get_frame returns 1 for each decoded frame, 0 at the end and −1 on a decoding
        // error. The frame's delay is read from g->gce.
        ASSERT_EQ(kzgif_get_frame(g), 1);
        EXPECT_EQ(g->gce.delay, 5);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 10; x++)
                EXPECT_EQ(out_pixel(g, x, y), expect_value(bpp, kPal, want[y * 10 + x])) << bpp << " " << x << "," << y;
        ASSERT_EQ(kzgif_get_frame(g), 1);
        EXPECT_EQ(g->gce.delay, 9);
        const GifFrameSpec &b = spec.frames[1];
        // The expected picture after frame two: its opaque pixels overwrite frame one, and its
        // transparent ones leave frame one's pixels in place.
        for (int r = 0; r < b.h; r++)
            for (int c = 0; c < b.w; c++)
                if (b.pixels[r * b.w + c] != 7) want[(b.y + r) * 10 + b.x + c] = b.pixels[r * b.w + c];
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 10; x++)
                EXPECT_EQ(out_pixel(g, x, y), expect_value(bpp, kPal, want[y * 10 + x])) << bpp << " " << x << "," << y;
        EXPECT_EQ(kzgif_get_frame(g), 0);
        kzgif_close_gif(g);
    }
}

TEST(Gif, DisposalTwoClearsOnlyTheFrame)
{
    GifSpec spec = two_frames(2);
    std::string bytes = gif_bytes(spec);
    const GifFrameSpec &b = spec.frames[1];
    for (int bpp : {1, 4, 8, 16, 32}) {
        kzgif_gif *g = open_mem(bytes, bpp);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(kzgif_get_frame(g), 1);
        ASSERT_EQ(kzgif_get_frame(g), 1);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 10; x++) {
                // Outside the second frame's rectangle the screen keeps frame one.
                bool inside = x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
                uint32_t want = expect_value(bpp, kPal, spec.frames[0].pixels[y * 10 + x]);
                if (inside) {
                    int i = b.pixels[(y - b.y) * b.w + x - b.x];
                    // transparent pixels of the rectangle are reset: 0 (transparent black at 32 bpp)
                    want = i == 7 ? 0 : expect_value(bpp, kPal, i);
                }
                EXPECT_EQ(out_pixel(g, x, y), want) << bpp << " " << x << "," << y;
            }
        kzgif_close_gif(g);
    }
}

TEST(Gif, DisposalThreeShowsTheFrameThenRestores)
{
    GifSpec spec = two_frames(3);
    // A third frame that draws nothing, so decoding it only brings in the second frame's disposal.
    GifFrameSpec none; // one transparent pixel: draws nothing
    none.w = none.h = 1;
    none.pixels = {7};
    none.transparent = 7;
    spec.frames.push_back(none);
    std::string bytes = gif_bytes(spec);
    const GifFrameSpec &b = spec.frames[1];
    for (int bpp : {1, 4, 8, 16, 32}) {
        kzgif_gif *g = open_mem(bytes, bpp);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(kzgif_get_frame(g), 1);
        ASSERT_EQ(kzgif_get_frame(g), 1);
        // Pass 0 checks the second frame shown over the first. After the third frame is read, pass
        // 1 expects frame one alone.
        for (int pass = 0; pass < 2; pass++) {
            for (int y = 0; y < 3; y++)
                for (int x = 0; x < 10; x++) {
                    int i = spec.frames[0].pixels[y * 10 + x];
                    bool inside = x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h;
                    int top = inside ? b.pixels[(y - b.y) * b.w + x - b.x] : 7;
                    // shown over the first frame, then gone once the next frame comes
                    if (pass == 0 && top != 7) i = top;
                    EXPECT_EQ(out_pixel(g, x, y), expect_value(bpp, kPal, i)) << bpp << " " << pass << " " << x << y;
                }
            if (pass == 0) ASSERT_EQ(kzgif_get_frame(g), 1);
        }
        kzgif_close_gif(g);
    }
}

TEST(Gif, LoopCountTrailerAndRewind)
{
    GifSpec spec = two_frames(0);
    spec.loops = 3;
    std::string bytes = gif_bytes(spec);
    kzgif_gif *g = open_mem(bytes, 8);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(kzgif_get_frame(g), 1);
    EXPECT_EQ(g->loop_count, 3);
    EXPECT_EQ(kzgif_get_frame(g), 1);
    EXPECT_EQ(kzgif_get_frame(g), 0);
    EXPECT_EQ(kzgif_get_frame(g), 0); // the end stays the end
    // The player counts the loops down; a rewind does not read the count again.
    g->loop_count = 2;
    // Rewinding starts again at the first frame (delay 5, frame width 10) and leaves loop_count as
    // the player set it.
    kzgif_rewind(g);
    EXPECT_EQ(kzgif_get_frame(g), 1);
    EXPECT_EQ(g->gce.delay, 5);
    EXPECT_EQ(g->fw, 10);
    EXPECT_EQ(g->loop_count, 2);
    kzgif_close_gif(g);
}

TEST(Gif, LocalTablesWithoutGlobalAndInterlace)
{
    // 256 colours and a 67 x 41 interlaced frame of noise: the code size
    // grows to 12 bits and the table fills up and is cleared.
    std::vector<uint32_t> pal(256);
    for (int i = 0; i < 256; i++) pal[i] = (uint32_t)(i * 0x010203u) & 0xFFFFFF;
    GifSpec spec;
    spec.width = 67;
    spec.height = 41;
    GifFrameSpec f;
    f.w = 67;
    f.h = 41;
    f.local = pal;
    f.interlaced = true;
    std::mt19937 rng(7);
    // About half the pixels are random over all 256 indices and the rest follow i % 3, which
    // repeats.
    for (int i = 0; i < 67 * 41; i++) f.pixels.push_back((uint8_t)(rng() % 256 < 128 ? rng() % 256 : i % 3));
    spec.frames = {f};
    std::string bytes = gif_bytes(spec);
    kzgif_gif *g = open_mem(bytes, 32);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(kzgif_get_frame(g), 1);
    int bad = 0;
    // All mismatches are added into one count, which must stay zero.
    for (int i = 0; i < 67 * 41; i++) bad += out_pixel(g, i % 67, i / 67) != expect_value(32, pal, f.pixels[i]);
    EXPECT_EQ(bad, 0);
    kzgif_close_gif(g);
}

TEST(Gif, ReadsFilesThroughTheStreamLayer)
{
    std::string bytes = gif_bytes(two_frames(0));
    // mkstemp replaces the X's with a unique name and creates the file.
    char path[] = "/tmp/kavoz_gif_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), (ssize_t)bytes.size());
    close(fd);
    kzgif_gif *g = kzgif_open_gif_file(path, 16);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(kzgif_get_frame(g), 1);
    EXPECT_EQ(kzgif_get_frame(g), 1);
    EXPECT_EQ(kzgif_get_frame(g), 0);
    kzgif_rewind(g);
    EXPECT_EQ(kzgif_get_frame(g), 1);
    kzgif_close_gif(g);
    unlink(path);
    // Once the file is gone, opening it returns null.
    EXPECT_EQ(kzgif_open_gif_file(path, 16), nullptr);
}

TEST(Gif, MalformedData)
{
    // A frame reaching past the screen is clipped; the screen keeps its size.
    GifSpec spec = two_frames(0);
    // At (8, 2) the 4 × 2 frame reaches past the 10 × 3 screen, so only its first two columns of
    // one row land, on (8, 2) and (9, 2). Column 0 is transparent index 7, and column 1 puts index
    // 2 at (9, 2).
    spec.frames[1].x = 8;
    spec.frames[1].y = 2;
    std::string clipped = gif_bytes(spec);
    kzgif_gif *g = open_mem(clipped, 8);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(kzgif_get_frame(g), 1);
    EXPECT_EQ(kzgif_get_frame(g), 1);
    EXPECT_EQ(out_pixel(g, 9, 2), 2u);
    kzgif_close_gif(g);

    // A code beyond the table: clear (4), then 7 with 3-bit codes.
    std::string head = gif_bytes(GifSpec{4, 1, kPal, 0, -1, {}, false});
    // A 4 × 1 image descriptor with no local table, then minimum code size 2 and one data byte.
    // Size 2 makes 4 the clear code and 5 the end code, so after the clear code, code 7 names no
    // table entry and the frame fails with −1.
    std::string bad = head + ",";
    gifw::u16(bad, 0);
    gifw::u16(bad, 0);
    gifw::u16(bad, 4);
    gifw::u16(bad, 1);
    bad += std::string("\0\x02\x01", 3);
    bad += (char)(4 | 7 << 3);
    bad += std::string("\0;", 2);
    g = open_mem(bad, 8);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(kzgif_get_frame(g), -1);
    kzgif_close_gif(g);

    // A huge logical screen is refused before anything is allocated.
    std::string huge = gif_bytes(GifSpec{65535, 65535, kPal, 0, -1, {}, true});
    EXPECT_EQ(open_mem(huge, 32), nullptr);
    // Code size out of range.
    std::string wide = head + ",";
    // Left, top, width and height are all 1. The minimum code size that follows is 13 (0x0D), and
    // the frame must then fail with −1.
    for (int i = 0; i < 4; i++) gifw::u16(wide, 1);
    wide += std::string("\0\x0D\x01\x00\x00;", 6);
    g = open_mem(wide, 8);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(kzgif_get_frame(g), -1);
    kzgif_close_gif(g);
}

TEST(Gif, BoundedFuzz)
{
    // The second frame gets a local table and interlace so that mutations also reach those paths.
    GifSpec spec = two_frames(2);
    spec.loops = 0;
    spec.frames[1].local = kPal;
    spec.frames[1].interlaced = true;
    std::string base = gif_bytes(spec);
    std::mt19937 rng(12345);
    int decoded = 0;
    for (int iter = 0; iter < 3000; iter++) {
        std::string s = base;
        // Each pass overwrites 1 to 6 random bytes, and every third pass also cuts the data to a
        // random shorter length, possibly zero.
        int edits = 1 + (int)(rng() % 6);
        for (int e = 0; e < edits; e++) s[rng() % s.size()] = (char)rng();
        if (iter % 3 == 0) s.resize(rng() % s.size());
        // The decoder must read only the bytes it is given.
        std::vector<uint8_t> exact(s.begin(), s.end());
        static const int kBpp[5] = {1, 4, 8, 16, 32};
        // The five output depths are used in turn.
        kzgif_gif *g = kzgif_open_gif_data(exact.data(), exact.size(), kBpp[iter % 5]);
        if (!g) continue;
        // At most 20 frames are read from each file, and only frames that decode are counted.
        for (int i = 0; i < 20 && kzgif_get_frame(g) == 1; i++) decoded++;
        kzgif_close_gif(g);
    }
    // Enough mutated files still decode for the fuzz to reach the frame decoder.
    EXPECT_GT(decoded, 300);
}

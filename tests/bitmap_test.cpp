// Image buffers: creation limits, fills from decoded pixels, pixel access,
// the column map and the conversion cache.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "display/bitmap.h"

namespace {

// Compares the whole struct byte for byte with a value-initialised one, so any byte left over from
// the test's fill pattern makes it fail.
bool all_zero(const kavoz_bitmap &bm)
{
    kavoz_bitmap z{};
    return memcmp(&bm, &z, sizeof bm) == 0;
}

// Pitch 0 asks for the default pitch, the row rounded up to whole bytes: 10 pixels at 1 bpp need
// 10 bits, so 2 bytes; 3 pixels at 4 bpp need 12 bits, so 2 bytes. Every depth except 32 bpp gets
// the opaque flag.
TEST(Bitmap, CreateDefaultPitchAndOpaqueBit)
{
    struct Row {
        int w, bpp, pitch;
        bool opaque;
    };
    const Row rows[] = {{10, 1, 2, true}, {3, 4, 2, true}, {5, 8, 5, true}, {5, 16, 10, true}, {5, 32, 20, false}};
    for (const Row &r : rows) {
        kavoz_bitmap bm;
        ASSERT_EQ(kavoz_bitmap_create(&bm, r.w, 3, 0, r.bpp, 0), &bm) << r.bpp;
        EXPECT_EQ(bm.pitch, r.pitch) << r.bpp;
        EXPECT_EQ(bm.size, static_cast<uint32_t>(r.pitch * 3));
        // A bitmap built by create draws from its own buffer.
        EXPECT_EQ(bm.data, bm.buffer);
        EXPECT_EQ((bm.flags & KAVOZ_BITMAP_OPAQUE) != 0, r.opaque) << r.bpp;
        // The pixel bytes start cleared.
        for (uint32_t i = 0; i < bm.size; ++i) ASSERT_EQ(bm.data[i], 0);
        // The bool passed is true for a struct the caller holds and false for one that create
        // allocated itself.
        kavoz_bitmap_free(&bm, true);
        EXPECT_EQ(bm.data, nullptr);
    }
    // With a null target, create allocates the struct. The explicit pitch 16 is kept although 4
    // bytes would do, and the caller's flags survive with the opaque bit added.
    kavoz_bitmap *own = kavoz_bitmap_create(nullptr, 4, 4, 16, 8, KAVOZ_BITMAP_PREMULTIPLIED);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->pitch, 16);
    EXPECT_EQ(own->flags, KAVOZ_BITMAP_PREMULTIPLIED | KAVOZ_BITMAP_OPAQUE);
    kavoz_bitmap_free(own, false);
}

// Sizes that do not fit the 16-bit fields fail instead of wrapping.
TEST(Bitmap, CreateRefusesSizesOutsideTheFields)
{
    // Rows cover a zero size, sizes over 65535, negative values, an unsupported depth, and a pitch
    // that either overflows or is too short for one row.
    struct Row {
        int w, h, pitch, bpp;
    };
    const Row rows[] = {
        {0, 4, 0, 8},     {4, 0, 0, 8},  {65536, 1, 0, 8},
        {1, 65536, 0, 8}, {-1, 4, 0, 8}, {20000, 1, 0, 32}, // default pitch 80000
        {4, 4, 65536, 8}, {4, 4, 3, 8},                     // pitch shorter than a row
        {4, 4, -2, 8},    {4, 4, 0, 2},  {4, 4, 0, 24},
    };
    for (const Row &r : rows) {
        kavoz_bitmap bm;
        // Filling with 0xAB first lets all_zero prove that a failed create clears every byte of
        // the caller's struct.
        memset(&bm, 0xAB, sizeof bm);
        EXPECT_EQ(kavoz_bitmap_create(&bm, r.w, r.h, r.pitch, r.bpp, 0), nullptr) << r.w << "x" << r.h;
        EXPECT_TRUE(all_zero(bm));
        // Freeing the cleared struct after a failure must do no harm.
        kavoz_bitmap_free(&bm, true);
        EXPECT_EQ(kavoz_bitmap_create(nullptr, r.w, r.h, r.pitch, r.bpp, 0), nullptr);
    }
    // The largest sizes that fit are accepted.
    kavoz_bitmap bm;
    // 16383 pixels at 4 bytes give pitch 65532, the widest 32 bpp row that fits; 16384 would need
    // 65536.
    ASSERT_NE(kavoz_bitmap_create(&bm, 16383, 1, 0, 32, 0), nullptr);
    EXPECT_EQ(bm.pitch, 65532);
    kavoz_bitmap_free(&bm, true);
    // Allocating data needs a struct with a usable size: both a null pointer and an all-cleared
    // struct give -1.
    EXPECT_EQ(kavoz_bitmap_alloc_data(nullptr), -1);
    kavoz_bitmap z{};
    EXPECT_EQ(kavoz_bitmap_alloc_data(&z), -1);
}

// With owns_extra set, free releases extra and resets both fields.
TEST(Bitmap, FreeReleasesOwnedExtra)
{
    kavoz_bitmap bm;
    ASSERT_NE(kavoz_bitmap_create(&bm, 2, 2, 0, 8, 0), nullptr);
    bm.extra = malloc(16);
    bm.owns_extra = 1;
    kavoz_bitmap_free(&bm, true);
    EXPECT_EQ(bm.extra, nullptr);
    EXPECT_EQ(bm.owns_extra, 0);
}

// The red channel carries the palette index. Five 4-bit pixels need 20 bits, so the pitch is 3.
// Pixels are packed low nibble first, and each row starts on a fresh byte.
TEST(Bitmap, FourBppFillPacksNibblesPerRow)
{
    std::vector<uint8_t> rgba(5 * 2 * 4);
    for (int i = 0; i < 10; ++i) rgba[i * 4] = static_cast<uint8_t>(i + 1); // R is the index
    kavoz_bitmap bm;
    ASSERT_EQ(kavoz_bitmap_init_from_rgba(&bm, 5, 2, 4, rgba.data(), 4), 0);
    EXPECT_EQ(bm.pitch, 3);
    // Pixel 0 (index 1) sits in the low nibble and pixel 1 (index 2) in the high nibble.
    EXPECT_EQ(bm.data[0], 0x21);
    EXPECT_EQ(bm.data[2], 0x05); // pixel 4 in the low nibble, high nibble 0
    EXPECT_EQ(bm.data[3], 0x76); // second row starts with source pixel 5
    EXPECT_EQ(bm.data[5], 0x0A);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(kavoz_bitmap_pget(&bm, i % 5, i / 5), static_cast<uint32_t>(i + 1));
    kavoz_bitmap_free(&bm, true);
}

// 32 bpp pixels read back as ARGB. The one alpha of 254 in the input clears the opaque flag.
TEST(Bitmap, DirectColourFillsAndOpaqueBit)
{
    const uint8_t px4[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 16, 32, 64, 254};
    kavoz_bitmap bm;
    ASSERT_EQ(kavoz_bitmap_init_from_rgba(&bm, 2, 2, 32, px4, 4), 0);
    EXPECT_EQ(bm.flags & KAVOZ_BITMAP_OPAQUE, 0);
    EXPECT_EQ(kavoz_bitmap_pget(&bm, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(kavoz_bitmap_pget(&bm, 1, 0), 0xFF00FF00u);
    EXPECT_EQ(kavoz_bitmap_pget(&bm, 0, 1), 0xFF0000FFu);
    EXPECT_EQ(kavoz_bitmap_pget(&bm, 1, 1), 0xFE102040u);
    kavoz_bitmap_free(&bm, true);

    // With every alpha at 255 the opaque flag is set.
    uint8_t opaque[16];
    memcpy(opaque, px4, 16);
    opaque[15] = 255;
    ASSERT_EQ(kavoz_bitmap_init_from_rgba(&bm, 2, 2, 32, opaque, 4), 0);
    EXPECT_NE(bm.flags & KAVOZ_BITMAP_OPAQUE, 0);
    kavoz_bitmap_free(&bm, true);

    // With 3 channels no alpha is read, so pixels get alpha 0xFF and the bitmap counts as opaque.
    const uint8_t px3[] = {255, 0, 0, 8, 12, 248};
    ASSERT_EQ(kavoz_bitmap_init_from_rgba(&bm, 2, 1, 32, px3, 3), 0);
    EXPECT_NE(bm.flags & KAVOZ_BITMAP_OPAQUE, 0);
    EXPECT_EQ(kavoz_bitmap_pget(&bm, 1, 0), 0xFF080CF8u);
    kavoz_bitmap_free(&bm, true);

    // 16 bpp is RGB565 with no alpha, so it is opaque even though the source had alpha 254. Red
    // 255 becomes 0xF800 and green 255 becomes 0x07E0.
    ASSERT_EQ(kavoz_bitmap_init_from_rgba(&bm, 2, 2, 16, px4, 4), 0);
    EXPECT_NE(bm.flags & KAVOZ_BITMAP_OPAQUE, 0);
    EXPECT_EQ(kavoz_bitmap_pget(&bm, 0, 0), 0xF800u);
    EXPECT_EQ(kavoz_bitmap_pget(&bm, 1, 0), 0x07E0u);
    EXPECT_EQ(kavoz_bitmap_pget(&bm, 1, 1), static_cast<uint32_t>((16 >> 3) << 11 | (32 >> 2) << 5 | (64 >> 3)));
    kavoz_bitmap_free(&bm, true);

    // BGRA: the same bytes read in the other order.
    ASSERT_EQ(kavoz_bitmap_init_from_bgra(&bm, 2, 2, 16, px4, 4), 0);
    // Read as BGRA, the first pixel is pure blue, which is 0x001F in RGB565.
    EXPECT_EQ(kavoz_bitmap_pget(&bm, 0, 0), 0x001Fu);
    kavoz_bitmap_free(&bm, true);
    ASSERT_EQ(kavoz_bitmap_init_from_bgra(&bm, 2, 2, 32, px4, 4), 0);
    EXPECT_EQ(kavoz_bitmap_pget(&bm, 0, 0), 0xFF0000FFu);
    // The bytes 16, 32, 64, 254 taken as B, G, R, A give 0xFE402010.
    EXPECT_EQ(kavoz_bitmap_pget(&bm, 1, 1), 0xFE402010u);
    kavoz_bitmap_free(&bm, true);
}

// Each row has one bad input: 1 bpp through the RGBA fill (the BGRA fill accepts it below), 2 or 5
// channels, null pixels, a 2 bpp depth, or a width over 16 bits.
TEST(Bitmap, FillFailuresLeaveNoPixels)
{
    const uint8_t px[16] = {};
    struct Row {
        int w, bpp, channels;
        const uint8_t *p;
        bool bgra;
    };
    const Row rows[] = {{2, 1, 4, px, false},      {2, 8, 2, px, false}, {2, 8, 5, px, true},
                        {2, 8, 4, nullptr, false}, {2, 2, 4, px, true},  {70000, 8, 4, px, false}};
    for (const Row &r : rows) {
        kavoz_bitmap bm;
        // The 0x5A fill shows that a failed fill clears both pixel pointers and does not leave
        // them stale.
        memset(&bm, 0x5A, sizeof bm);
        int rc = r.bgra ? kavoz_bitmap_init_from_bgra(&bm, r.w, 1, r.bpp, r.p, r.channels)
                        : kavoz_bitmap_init_from_rgba(&bm, r.w, 1, r.bpp, r.p, r.channels);
        EXPECT_EQ(rc, -1) << r.bpp << " " << r.channels;
        EXPECT_EQ(bm.data, nullptr);
        EXPECT_EQ(bm.buffer, nullptr);
        kavoz_bitmap_free(&bm, true);
    }
    EXPECT_EQ(kavoz_bitmap_init_from_rgba(nullptr, 1, 1, 8, px, 4), -1);
}

// Pixels whose first byte is non-zero read back as 1. Ten 1-bit pixels take 2 bytes per row,
// packed least significant bit first.
TEST(Bitmap, OneBppFromBgraSetsNonZeroPixels)
{
    std::vector<uint8_t> src(10 * 2 * 3);
    const int set[] = {0, 3, 8, 9, 10, 19};
    for (int i : set) src[i * 3] = 1;
    kavoz_bitmap bm;
    ASSERT_EQ(kavoz_bitmap_init_from_bgra(&bm, 10, 2, 1, src.data(), 3), 0);
    EXPECT_EQ(bm.pitch, 2);
    for (int i = 0; i < 20; ++i) {
        bool want = false;
        for (int s : set) want |= s == i;
        EXPECT_EQ(kavoz_bitmap_pget(&bm, i % 10, i / 10), want ? 1u : 0u) << i;
    }
    // Byte 0 holds pixels 0 and 3 (bits 0 and 3 give 0x09). Byte 1 holds pixels 8 and 9 (0x03).
    EXPECT_EQ(bm.data[0], 0x09);
    EXPECT_EQ(bm.data[1], 0x03);
    kavoz_bitmap_free(&bm, true);
}

// pset keeps only the bits that fit the depth. For example, 0x3C at 4 bpp stores 0xC and 0x12345
// at 16 bpp stores 0x2345.
TEST(Bitmap, PixelAccessByDepth)
{
    const struct {
        int bpp;
        uint32_t v, stored;
    } rows[] = {{1, 7, 1}, {4, 0x3C, 0xC}, {8, 0x1AB, 0xAB}, {16, 0x12345, 0x2345}, {32, 0xDEADBEEF, 0xDEADBEEF}};
    for (const auto &r : rows) {
        kavoz_bitmap bm;
        ASSERT_NE(kavoz_bitmap_create(&bm, 9, 3, 0, r.bpp, 0), nullptr);
        kavoz_bitmap_pset(&bm, 5, 1, r.v);
        EXPECT_EQ(kavoz_bitmap_pget(&bm, 5, 1), r.stored) << r.bpp;
        // The reader that kavoz_bitmap_fn_pget_nosafe picks for the depth must agree with pget at
        // a point inside the bitmap.
        EXPECT_EQ(kavoz_bitmap_fn_pget_nosafe(&bm)(&bm, 5, 1), r.stored) << r.bpp;
        EXPECT_EQ(kavoz_bitmap_pget(&bm, 4, 1), 0u); // neighbours untouched
        EXPECT_EQ(kavoz_bitmap_pget(&bm, 6, 1), 0u);
        std::vector<uint8_t> before(bm.data, bm.data + bm.size);
        // These points are just past the width or height, or negative. pset must ignore them, pget
        // must return 0, and no byte of the buffer may change.
        const int outside[][2] = {{9, 0}, {0, 3}, {-1, 0}, {0, -1}};
        for (const auto &o : outside) {
            kavoz_bitmap_pset(&bm, o[0], o[1], 0xFFFFFFFF);
            EXPECT_EQ(kavoz_bitmap_pget(&bm, o[0], o[1]), 0u);
        }
        EXPECT_EQ(std::vector<uint8_t>(bm.data, bm.data + bm.size), before);
        kavoz_bitmap_pset(&bm, 5, 1, 0);
        EXPECT_EQ(kavoz_bitmap_pget(&bm, 5, 1), 0u);
        kavoz_bitmap_free(&bm, true);
    }
    // An unsupported depth still gets a reader: the 1 bpp one.
    kavoz_bitmap odd{};
    odd.bpp = 2;
    EXPECT_EQ(kavoz_bitmap_fn_pget_nosafe(&odd), &kavoz_bitmap_pget_nosafe_1);
}

TEST(BitmapCache, ColumnMapWalk)
{
    // Arguments are source width, destination width, first destination column, count and mirror
    // flag. Entry i is S*(c+i)/D, so with S=4 and D=8 each source column appears twice.
    const uint16_t *m = kavoz_bitmap_cache_xmap_get(4, 8, 0, 8, false);
    ASSERT_NE(m, nullptr);
    const uint16_t up[] = {0, 0, 1, 1, 2, 2, 3, 3};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(m[i], up[i]);
    m = kavoz_bitmap_cache_xmap_get(4, 8, 0, 8, true);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(m[i], 3 - up[i]);
    // A run past the destination width (2+7 > 8) is refused, as are a zero or over-16-bit source
    // width and a start outside 0..D-1.
    EXPECT_EQ(kavoz_bitmap_cache_xmap_get(4, 8, 2, 7, false), nullptr);
    EXPECT_EQ(kavoz_bitmap_cache_xmap_get(0, 8, 0, 1, false), nullptr);
    EXPECT_EQ(kavoz_bitmap_cache_xmap_get(65536, 8, 0, 1, false), nullptr);
    EXPECT_EQ(kavoz_bitmap_cache_xmap_get(4, 8, 8, 1, false), nullptr);
    EXPECT_EQ(kavoz_bitmap_cache_xmap_get(4, 8, -1, 1, false), nullptr);

    std::mt19937 rng(7);
    for (int k = 0; k < 500; ++k) {
        const int S = 1 + static_cast<int>(rng() % 3000), D = 1 + static_cast<int>(rng() % 3000);
        // The start is drawn below D and the count so the run stays inside D, so every random case
        // must succeed.
        const int c = static_cast<int>(rng() % D), n = 1 + static_cast<int>(rng() % (D - c));
        const bool mirror = rng() & 1;
        m = kavoz_bitmap_cache_xmap_get(S, D, c, n, mirror);
        ASSERT_NE(m, nullptr);
        for (int i = 0; i < n; ++i) {
            // The product is taken in 64 bits to match the map exactly up to 3000*3000. Mirroring
            // counts back from S-1.
            int want = static_cast<int>(static_cast<int64_t>(S) * (c + i) / D);
            if (mirror) want = S - 1 - want;
            ASSERT_EQ(m[i], want) << S << " " << D << " " << c << " " << i;
        }
    }
    // Runs of up to 3000 entries have grown the cache beyond 2048. Shrinking then drops it to
    // nothing, while an 8-entry cache is kept whole.
    ASSERT_GT(kavoz_bitmap_cache_xmap_capacity(), 2048u);
    kavoz_bitmap_cache_xmap_shrink();
    EXPECT_EQ(kavoz_bitmap_cache_xmap_capacity(), 0u);
    ASSERT_NE(kavoz_bitmap_cache_xmap_get(4, 8, 0, 8, false), nullptr);
    kavoz_bitmap_cache_xmap_shrink();
    EXPECT_EQ(kavoz_bitmap_cache_xmap_capacity(), 8u);
}

TEST(BitmapCache, NearestStart)
{
    uint32_t q = 0, r = 0;
    // With S=10, D=4 and c=3, 10*3=30 gives quotient 7 and remainder 2, and the call returns 1.
    EXPECT_EQ(kavoz_bitmap_nearest_start(10, 4, 3, &q, &r), 1);
    EXPECT_EQ(q, 7u);
    EXPECT_EQ(r, 2u);
    // A zero result comes from a start at or past D, a zero S, a null output pointer, or a product
    // S*c that overflows 32 bits.
    EXPECT_EQ(kavoz_bitmap_nearest_start(10, 4, 4, &q, &r), 0);
    EXPECT_EQ(kavoz_bitmap_nearest_start(0, 4, 0, &q, &r), 0);
    EXPECT_EQ(kavoz_bitmap_nearest_start(10, 4, 0, nullptr, &r), 0);
    EXPECT_EQ(kavoz_bitmap_nearest_start(70000, 100000, 70000, &q, &r), 0); // S*c past 32 bits
}

TEST(BitmapCache, ConversionsAndShrink)
{
    uint16_t pal565[256] = {};
    uint32_t pal8888[256] = {};
    pal565[7] = 0x1234;
    pal8888[7] = 0x80112233;
    kavoz_bitmap b8;
    ASSERT_NE(kavoz_bitmap_create(&b8, 3, 2, 0, 8, 0), nullptr);
    kavoz_bitmap_pset(&b8, 2, 1, 7);
    // An 8 bpp source converts only through the palette for the target depth, so the lookup fails
    // while the palette pointers are unset.
    EXPECT_EQ(kavoz_bitmap_cache_convert_get(&b8, 32), nullptr); // no pal8888
    EXPECT_EQ(kavoz_bitmap_cache_convert_get(&b8, 16), nullptr); // no pal565
    b8.pal565 = pal565;
    b8.pal8888 = pal8888;
    kavoz_bitmap *c = kavoz_bitmap_cache_convert_get(&b8, 16);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->bpp, 16);
    // The converted copy has 3 pixels of 2 bytes per row. It has no buffer of its own and keeps
    // the source flags.
    EXPECT_EQ(c->pitch, 6);
    EXPECT_EQ(c->buffer, nullptr);
    EXPECT_EQ(c->flags, b8.flags);
    EXPECT_EQ(kavoz_bitmap_pget(c, 2, 1), 0x1234u);
    c = kavoz_bitmap_cache_convert_get(&b8, 32);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(kavoz_bitmap_pget(c, 2, 1), 0x80112233u);
    kavoz_bitmap_free(&b8, true);

    kavoz_bitmap b32;
    ASSERT_NE(kavoz_bitmap_create(&b32, 1, 1, 0, 32, 0), nullptr);
    kavoz_bitmap_pset(&b32, 0, 0, 0x7FFF8844);
    c = kavoz_bitmap_cache_convert_get(&b32, 16);
    ASSERT_NE(c, nullptr);
    // 32 to 16 bpp drops alpha and keeps the top 5, 6 and 5 bits of red 0xFF, green 0x88 and blue
    // 0x44.
    EXPECT_EQ(kavoz_bitmap_pget(c, 0, 0), static_cast<uint32_t>((0xFF >> 3) << 11 | (0x88 >> 2) << 5 | (0x44 >> 3)));
    // From 32 bpp only a 16 bpp target is offered.
    EXPECT_EQ(kavoz_bitmap_cache_convert_get(&b32, 8), nullptr);
    EXPECT_EQ(kavoz_bitmap_cache_convert_get(&b32, 32), nullptr);
    kavoz_bitmap_free(&b32, true);

    kavoz_bitmap b16;
    ASSERT_NE(kavoz_bitmap_create(&b16, 2, 1, 0, 16, 0), nullptr);
    kavoz_bitmap_pset(&b16, 0, 0, 0xFFFF);
    kavoz_bitmap_pset(&b16, 1, 0, 0x8410);
    c = kavoz_bitmap_cache_convert_get(&b16, 32);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(kavoz_bitmap_pget(c, 0, 0), 0xFFFFFFFFu);
    // 0x8410 holds red 16, green 32 and blue 16. Scaled by 255/31 and 255/63 with truncation they
    // give 0x83, 0x81 and 0x83, and alpha is set to 0xFF.
    EXPECT_EQ(kavoz_bitmap_pget(c, 1, 0), 0xFF838183u);
    kavoz_bitmap_free(&b16, true);

    kavoz_bitmap b4;
    ASSERT_NE(kavoz_bitmap_create(&b4, 2, 1, 0, 4, 0), nullptr);
    // A 4 bpp source has no conversion.
    EXPECT_EQ(kavoz_bitmap_cache_convert_get(&b4, 16), nullptr);
    kavoz_bitmap_free(&b4, true);
    EXPECT_EQ(kavoz_bitmap_cache_convert_get(nullptr, 16), nullptr);

    // Small blocks stay for the next draw; large ones are released.
    kavoz_bitmap_cache_convert_shrink();
    EXPECT_GT(kavoz_bitmap_cache_convert_capacity(), 0u);
    kavoz_bitmap big;
    ASSERT_NE(kavoz_bitmap_create(&big, 300, 300, 0, 16, 0), nullptr);
    ASSERT_NE(kavoz_bitmap_cache_convert_get(&big, 32), nullptr);
    // The block is exactly the converted size: 300*300 pixels at 4 bytes.
    EXPECT_EQ(kavoz_bitmap_cache_convert_capacity(), 300u * 300u * 4u);
    kavoz_bitmap_cache_convert_shrink();
    EXPECT_EQ(kavoz_bitmap_cache_convert_capacity(), 0u);
    // Fetching again and shrinking once more releases the block before the source bitmap goes
    // away.
    ASSERT_NE(kavoz_bitmap_cache_convert_get(&big, 32), nullptr);
    kavoz_bitmap_cache_convert_shrink();
    kavoz_bitmap_free(&big, true);

    // A converted pitch that would not fit 16 bits is refused.
    kavoz_bitmap wide;
    // 20000 pixels fit at 16 bpp (pitch 40000), but at 32 bpp the pitch would be 80000.
    ASSERT_NE(kavoz_bitmap_create(&wide, 20000, 1, 0, 16, 0), nullptr);
    EXPECT_EQ(kavoz_bitmap_cache_convert_get(&wide, 32), nullptr);
    kavoz_bitmap_free(&wide, true);
}

TEST(Bitmap, RowCopiesThroughColumnMap)
{
    // Destination pixel i takes source pixel map[i], so the map may repeat, reorder or skip
    // columns at every pixel size.
    const uint16_t map[] = {3, 0, 0, 2};
    const uint8_t s8[] = {1, 2, 3, 4};
    uint8_t d8[4];
    kavoz_bitmap_copy_row8_map(s8, map, d8, 4);
    EXPECT_EQ(d8[0], 4);
    EXPECT_EQ(d8[3], 3);
    const uint32_t s32[] = {10, 20, 30, 40};
    uint32_t d32[4];
    kavoz_bitmap_copy_row32_map(reinterpret_cast<const uint8_t *>(s32), map, reinterpret_cast<uint8_t *>(d32), 4);
    EXPECT_EQ(d32[0], 40u);
    EXPECT_EQ(d32[2], 10u);
    const uint16_t s16[] = {5, 6, 7, 8};
    uint16_t d16[4];
    kavoz_bitmap_copy_row16_map(reinterpret_cast<const uint8_t *>(s16), map, reinterpret_cast<uint8_t *>(d16), 4);
    EXPECT_EQ(d16[3], 7);
}

} // namespace

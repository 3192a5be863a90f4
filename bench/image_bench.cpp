// Image decoding: a 100-frame 480 x 480 animated GIF streamed at 16 bpp
// (goal: under 3 ms a frame), and 480 x 480 still images (PNG, JPEG, WebP).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/support/gif_writer.h"
#include "../tests/support/image_fixtures.h"
#include "display/bitmap.h"
#include "img/gif.h"
#include "img/still.h"

namespace {

// Edge of every generated image, and the frame count BM_GifStream16 must decode.
constexpr int kSize = 480;
constexpr int kFrames = 100;

// Moving bands of 64 colours with a little noise: compresses as drawn animations do.
std::vector<uint8_t> frame_pixels(int f)
{
    // Palette indices 0 to 63, one byte a pixel.
    std::vector<uint8_t> px((size_t)kSize * kSize);
    uint32_t seed = 1234u + (uint32_t)f;
    for (int y = 0; y < kSize; y++)
        for (int x = 0; x < kSize; x++) {
            seed = seed * 1103515245u + 12345u;
            int noise = (seed >> 16) % 16 == 0 ? 1 : 0;
            // Bands 8 pixels wide that move 3 pixels a frame, stepping every 16 rows, with 1 added
            // on about one pixel in 16: f = 0, x = 20, y = 40 without noise gives 2 + 2 = 4.
            px[(size_t)y * kSize + x] = (uint8_t)(((x + 3 * f) / 8 + (y / 16) + noise) % 64);
        }
    return px;
}

const std::string &animation()
{
    // Encoded once on first use and reused by every iteration, so GIF writing stays out of the
    // timing.
    static std::string bytes = [] {
        GifSpec g;
        g.width = g.height = kSize;
        // 64 palette entries with all three bytes equal, i = 2 giving 0x080808.
        for (int i = 0; i < 64; i++) g.global.push_back((uint32_t)(i * 0x040404));
        g.loops = 0;
        for (int f = 0; f < kFrames; f++) {
            GifFrameSpec fr;
            fr.w = fr.h = kSize;
            fr.pixels = frame_pixels(f);
            fr.delay = 3;
            g.frames.push_back(std::move(fr));
        }
        return gif_bytes(g);
    }();
    return bytes;
}

std::vector<uint8_t> still_rgba()
{
    std::vector<uint8_t> px;
    std::vector<uint8_t> idx = frame_pixels(0);
    // Index i becomes RGBA (4i, 255 - 4i, 2i, 255); index 63 gives (252, 3, 126, 255), all within
    // a byte.
    for (uint8_t i : idx) px.insert(px.end(), {(uint8_t)(i * 4), (uint8_t)(255 - i * 4), (uint8_t)(i * 2), 255});
    return px;
}

void BM_GifStream16(benchmark::State &state)
{
    const std::string &bytes = animation();
    for (auto _ : state) {
        kzgif_gif *g = kzgif_open_gif_data(bytes.data(), bytes.size(), 16);
        // Each iteration opens, decodes frames until kzgif_get_frame stops answering 1, and
        // closes; a count other than kFrames skips the benchmark.
        int n = 0;
        while (kzgif_get_frame(g) == 1) n++;
        benchmark::DoNotOptimize(g->frame[0]);
        kzgif_close_gif(g);
        if (n != kFrames) state.SkipWithError("frame count");
    }
    state.SetItemsProcessed(state.iterations() * kFrames); // frames a second
}
BENCHMARK(BM_GifStream16)->Unit(benchmark::kMillisecond);

void still(benchmark::State &state, const std::string &bytes, int bpp)
{
    for (auto _ : state) {
        kavoz_bitmap bm;
        // A failed decode skips the benchmark but the bitmap is still freed; bpp comes from the
        // Arg, 16 or 32.
        if (kavoz_img_setup(&bm, (const uint8_t *)bytes.data(), (uint32_t)bytes.size(), bpp, 1) != 0)
            state.SkipWithError("decode");
        benchmark::DoNotOptimize(bm.data);
        kavoz_bitmap_free(&bm, true);
    }
}

void BM_StillPng480(benchmark::State &state)
{
    // Each still is encoded once, as a function static, outside the timing.
    static std::string png = png_bytes(kSize, kSize, 4, still_rgba());
    still(state, png, (int)state.range(0));
}
BENCHMARK(BM_StillPng480)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

std::vector<uint8_t> still_rgb()
{
    std::vector<uint8_t> rgba = still_rgba(), rgb;
    // Copies three bytes of every four, dropping the fourth (255) to make RGB.
    for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
    return rgb;
}

void BM_StillJpeg480(benchmark::State &state)
{
    static std::string jpeg = jpeg_bytes(kSize, kSize, 3, still_rgb(), 90, false);
    still(state, jpeg, (int)state.range(0));
}
BENCHMARK(BM_StillJpeg480)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_StillJpegProgressive480(benchmark::State &state)
{
    // Same image and arguments as BM_StillJpeg480 but with the last argument true, run at 32 bpp
    // only.
    static std::string jpeg = jpeg_bytes(kSize, kSize, 3, still_rgb(), 90, true);
    still(state, jpeg, (int)state.range(0));
}
BENCHMARK(BM_StillJpegProgressive480)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_StillWebp480(benchmark::State &state)
{
    static std::string webp = webp_bytes(kSize, kSize, still_rgba(), false);
    still(state, webp, (int)state.range(0));
}
BENCHMARK(BM_StillWebp480)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);

} // namespace

// Checks the program's real output: writes carts that draw known pictures and
// compares a window frame that SDL's dummy video driver saved (a BMP file)
// with the picture the cart must give in the 480 x 480 window, computed here
// from the 16 default palette colours, their RGB565 form and its widening to
// 8-bit channels.
//
//   kavoz_frame_check cart PICTURE FILE     writes the cart of PICTURE
//   kavoz_frame_check verify PICTURE BMP    0 when BMP shows PICTURE
//
// Pictures: "grid" is a plain Lua cart on the 240 x 240 4-bpp layout, shown
// centred; "pico8" a 128 x 128 4-bpp cart, shown at twice its size in the
// top-left 256 x 240 without its first 8 rows. Both fill a 4 x 4 grid of
// cells with the colours 0 to 15 and set a few single pixels. "gifgrid" is
// the grid picture as a GIF file beside the cart (written here too), which the
// cart streams from its directory with the image module and draws.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/bmp_read.h"
#include "support/gif_writer.h"

namespace {

constexpr int CANVAS = 480;

// The default palette, 0xRRGGBB.
const uint32_t k_palette[16] = {
    0x000000, 0x1d2b53, 0x7e2553, 0x008751, 0xab5236, 0x5f574f, 0xc2c3c7, 0xfff1e8,
    0xff0000, 0xffa300, 0xffec27, 0x00e436, 0x29adff, 0x83769c, 0xff77a8, 0xffccaa,
};

struct Dot {
    int x, y, colour;
};

struct Picture {
    const char *name;
    const char *header; // first lines of the cart, before the code
    int width, height;  // the frame
    int cell;           // grid cell size in frame pixels
    std::vector<Dot> dots;
    bool magnified; // 128-wide: doubled into the top-left, rows 0-7 hidden
    bool from_gif;  // the cart draws the picture from a GIF file
};

const Picture k_pictures[] = {
    {"grid", "", 240, 240, 60, {{0, 0, 7}, {239, 239, 1}, {61, 0, 12}, {0, 239, 10}}, false},
    {"pico8", "kavoz-PICO8\n__lua__\n", 128, 128, 32, {{0, 8, 7}, {127, 127, 1}, {5, 3, 12}, {126, 8, 9}}, true},
    {"gifgrid", "", 240, 240, 60, {{0, 0, 7}, {239, 239, 1}, {61, 0, 12}, {0, 239, 10}}, false, true},
};

int frame_index(const Picture &p, int x, int y);

// The picture as a one-frame GIF whose colour indices are the palette indices.
std::string picture_gif(const Picture &p)
{
    GifSpec g;
    g.width = p.width;
    g.height = p.height;
    for (uint32_t c : k_palette) g.global.push_back(c);
    GifFrameSpec f;
    f.w = p.width;
    f.h = p.height;
    for (int y = 0; y < p.height; y++)
        for (int x = 0; x < p.width; x++) f.pixels.push_back((uint8_t)frame_index(p, x, y));
    g.frames.push_back(f);
    return gif_bytes(g);
}

const Picture *find_picture(const char *name)
{
    for (const Picture &p : k_pictures)
        if (strcmp(p.name, name) == 0) return &p;
    return nullptr;
}

std::string cart_text(const Picture &p)
{
    // A line once 30 frames ran, for the script to wait on.
    const std::string counter = "frames = 0\nfunction _update()\n  frames = frames + 1\n"
                                "  if frames == 30 then printh(\"frame 30\") end\nend\n";
    if (p.from_gif)
        return std::string(p.header) + "g = img_gif_file(\"" + p.name + ".gif\")\nimg_gif_next(g, true)\n" + counter +
               "function _draw()\n  cls(0)\n  img_draw(g, 0, 0)\nend\n";
    char buf[256];
    std::string s = p.header;
    s += counter;
    s += "function _draw()\n  cls(0)\n";
    snprintf(buf, sizeof buf,
             "  for j = 0, 3 do\n    for i = 0, 3 do\n"
             "      rectfill(i * %d, j * %d, i * %d + %d, j * %d + %d, j * 4 + i)\n    end\n  end\n",
             p.cell, p.cell, p.cell, p.cell - 1, p.cell, p.cell - 1);
    s += buf;
    for (const Dot &d : p.dots) {
        snprintf(buf, sizeof buf, "  pset(%d, %d, %d)\n", d.x, d.y, d.colour);
        s += buf;
    }
    s += "end\n";
    return s;
}

// Palette index of frame pixel (x, y).
int frame_index(const Picture &p, int x, int y)
{
    for (auto it = p.dots.rbegin(); it != p.dots.rend(); ++it)
        if (it->x == x && it->y == y) return it->colour;
    return (y / p.cell) * 4 + x / p.cell;
}

// Palette index shown at canvas pixel (x, y), -1 where the canvas stays black.
int canvas_index(const Picture &p, int x, int y)
{
    if (p.magnified) {
        if (x >= 2 * p.width || y >= 2 * (p.height - 8)) return -1;
        return frame_index(p, x / 2, y / 2 + 8);
    }
    int x0 = (CANVAS - p.width) / 2, y0 = (CANVAS - p.height) / 2;
    if (x < x0 || y < y0 || x >= x0 + p.width || y >= y0 + p.height) return -1;
    return frame_index(p, x - x0, y - y0);
}

// A channel of `bits` bits widened to 8: the exact value v * 255 / max, give
// or take one step of rounding.
bool channel_ok(int got, int v, int bits)
{
    int max = (1 << bits) - 1;
    return abs(got * max - v * 255) <= max;
}

// The RGB565 form of a palette colour, widened, matches `rgb`.
bool colour_ok(uint32_t rgb, int index)
{
    if (index < 0) return rgb == 0;
    uint32_t c = k_palette[index];
    int r5 = (int)(c >> 19) & 31, g6 = (int)(c >> 10) & 63, b5 = (int)(c >> 3) & 31;
    return channel_ok((int)(rgb >> 16) & 255, r5, 5) && channel_ok((int)(rgb >> 8) & 255, g6, 6) &&
           channel_ok((int)rgb & 255, b5, 5);
}

int verify(const Picture &p, const char *path)
{
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    if (!read_bmp(path, w, h, px)) return 1;
    if (w != CANVAS || h != CANVAS) {
        printf("%s: %d x %d, not %d x %d\n", path, w, h, CANVAS, CANVAS);
        return 1;
    }
    long bad = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            int index = canvas_index(p, x, y);
            uint32_t got = px[(size_t)y * w + x];
            if (colour_ok(got, index)) continue;
            if (bad++ < 10)
                printf("(%d, %d): %06X, expected %s %d\n", x, y, got, index < 0 ? "black" : "colour", index);
        }
    }
    if (bad) {
        printf("%s: %ld pixels differ from picture %s\n", path, bad, p.name);
        return 1;
    }
    printf("%s shows picture %s\n", path, p.name);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s cart|verify PICTURE FILE\n", argv[0]);
        return 2;
    }
    const Picture *p = find_picture(argv[2]);
    if (!p) {
        fprintf(stderr, "no picture %s\n", argv[2]);
        return 2;
    }
    if (strcmp(argv[1], "cart") == 0) {
        FILE *f = fopen(argv[3], "w");
        if (!f) return 1;
        std::string text = cart_text(*p);
        bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
        ok = fclose(f) == 0 && ok;
        if (ok && p->from_gif) {
            std::string path = argv[3];
            size_t slash = path.rfind('/');
            path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + p->name + ".gif";
            std::string gif = picture_gif(*p);
            FILE *gf = fopen(path.c_str(), "wb");
            ok = gf && fwrite(gif.data(), 1, gif.size(), gf) == gif.size();
            if (gf) ok = fclose(gf) == 0 && ok;
        }
        return ok ? 0 : 1;
    }
    if (strcmp(argv[1], "verify") == 0) return verify(*p, argv[3]);
    fprintf(stderr, "unknown command %s\n", argv[1]);
    return 2;
}

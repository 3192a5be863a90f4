// Checks a vector scene drawn by the real program: writes a 480 x 480 32-bpp
// cart that renders a green rectangle and a red circle straight into the
// screen with the vg module, and checks a window frame that SDL's dummy
// video driver saved (a BMP file) against the geometry worked out here:
// pixels well inside a figure show its colour, pixels well outside both are
// black, only the circle's rim of about one pixel may be in between.
//
//   kavoz_vg_frame_check cart FILE     writes the cart
//   kavoz_vg_frame_check verify BMP    0 when BMP shows the scene
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/bmp_read.h"

namespace {

constexpr int SIZE = 480;

struct Rect {
    int x, y, w, h;
};
struct Circle {
    double cx, cy, r;
};

const Rect kRect = {40, 60, 100, 80};
const Circle kCircle = {300, 260, 90};
const uint32_t kGreen = 0x00FF00, kRed = 0xFF0000;

std::string cart_text()
{
    char buf[1024];
    snprintf(buf, sizeof buf,
             "kavoz-32C\n__lua__\n"
             "usemod(\"vg\")\n"
             "cv = vg_new(0, 0, 0, \"SCR\")\n"
             "cv:add(vg_rect(%d, %d, %d, %d):fill(0, 255, 0))\n"
             "local s = vg_scene()\n"
             "s:scene_add(vg_circle(%g, %g, %g):fill(255, 0, 0))\n"
             "cv:add(s)\n"
             "frames = 0\n"
             "function _update()\n  frames = frames + 1\n"
             "  if frames == 30 then printh(\"frame 30\") end\nend\n"
             "function _draw()\n  cls(0)\n  cv:draw()\nend\n",
             kRect.x, kRect.y, kRect.w, kRect.h, kCircle.cx, kCircle.cy, kCircle.r);
    return buf;
}

bool in_rect(int x, int y) { return x >= kRect.x && x < kRect.x + kRect.w && y >= kRect.y && y < kRect.y + kRect.h; }

// Distance of the pixel's centre from the circle's centre.
double dist(int x, int y) { return std::hypot(x + 0.5 - kCircle.cx, y + 0.5 - kCircle.cy); }

int verify(const char *path)
{
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    if (!read_bmp(path, w, h, px)) return 1;
    if (w != SIZE || h != SIZE) {
        printf("%s: %d x %d, not %d x %d\n", path, w, h, SIZE, SIZE);
        return 1;
    }
    long bad = 0, red = 0;
    double sx = 0, sy = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            uint32_t got = px[(size_t)y * w + x];
            double d = dist(x, y);
            const char *want = nullptr;
            if (in_rect(x, y)) {
                if (got != kGreen) want = "green";
            } else if (d < kCircle.r - 1) {
                if (got != kRed) want = "red";
            } else if (d > kCircle.r + 1) {
                if (got != 0) want = "black";
            } else if ((got & 0x00FFFF) != 0) {
                want = "a shade of red on the rim";
            }
            if ((got & 0xFF0000) >= 0x800000 && (got & 0xFFFF) == 0) {
                red++;
                sx += x + 0.5;
                sy += y + 0.5;
            }
            if (want && bad++ < 10) printf("(%d, %d): %06X, expected %s\n", x, y, got, want);
        }
    }
    if (bad) {
        printf("%s: %ld pixels differ from the scene\n", path, bad);
        return 1;
    }
    // The circle: its area and its centre.
    double area = M_PI * kCircle.r * kCircle.r;
    if (std::fabs(red - area) > 2 * M_PI * kCircle.r || std::fabs(sx / red - kCircle.cx) > 0.5 ||
        std::fabs(sy / red - kCircle.cy) > 0.5) {
        printf("%s: red area %ld (want about %.0f) centred at (%.2f, %.2f)\n", path, red, area, sx / red, sy / red);
        return 1;
    }
    printf("%s shows the vector scene (red area %ld, want about %.0f)\n", path, red, area);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: %s cart|verify FILE\n", argv[0]);
        return 2;
    }
    if (strcmp(argv[1], "cart") == 0) {
        FILE *f = fopen(argv[2], "w");
        if (!f) return 1;
        std::string text = cart_text();
        bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
        return fclose(f) == 0 && ok ? 0 : 1;
    }
    if (strcmp(argv[1], "verify") == 0) return verify(argv[2]);
    fprintf(stderr, "unknown command %s\n", argv[1]);
    return 2;
}

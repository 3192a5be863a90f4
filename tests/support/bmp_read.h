// Reading the window frames that SDL's dummy video driver saves: an
// uncompressed 24- or 32-bit BMP as 0xRRGGBB pixels, top row first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// A little-endian number of `bytes` bytes at `at`.
inline uint32_t bmp_le(const std::vector<uint8_t> &d, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--) v = (v << 8) | d[at + i];
    return v;
}

// An uncompressed 24- or 32-bit BMP as 0xRRGGBB pixels, top row first.
inline bool read_bmp(const char *path, int &w, int &h, std::vector<uint32_t> &out)
{
    FILE *f = fopen(path, "rb");
    if (!f) {
        printf("cannot open %s\n", path);
        return false;
    }
    std::vector<uint8_t> d;
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) d.insert(d.end(), buf, buf + n);
    fclose(f);
    if (d.size() < 54 || d[0] != 'B' || d[1] != 'M') {
        printf("%s: not a BMP file\n", path);
        return false;
    }
    uint32_t offset = bmp_le(d, 10, 4);
    w = (int)bmp_le(d, 18, 4);
    int32_t rawH = (int32_t)bmp_le(d, 22, 4);
    int bpp = (int)bmp_le(d, 28, 2);
    uint32_t compression = bmp_le(d, 30, 4);
    bool bottomUp = rawH > 0;
    h = bottomUp ? rawH : -rawH;
    if ((bpp != 24 && bpp != 32) || (compression != 0 && compression != 3) || w <= 0 || h <= 0 || w > 4096 ||
        h > 4096) {
        printf("%s: unsupported BMP (%d bpp, compression %u, %d x %d)\n", path, bpp, compression, w, h);
        return false;
    }
    size_t stride = ((size_t)w * (bpp / 8) + 3) / 4 * 4;
    if (offset > d.size() || d.size() - offset < stride * h) {
        printf("%s: truncated BMP\n", path);
        return false;
    }
    out.assign((size_t)w * h, 0);
    for (int y = 0; y < h; y++) {
        size_t row = offset + stride * (size_t)(bottomUp ? h - 1 - y : y);
        for (int x = 0; x < w; x++) {
            const uint8_t *p = &d[row + (size_t)x * (bpp / 8)];
            out[(size_t)y * w + x] = (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
        }
    }
    return true;
}

// A small run-time screen with a text context, and an independent model of
// the pixel formats for computing expected screen bytes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/draw.h"
#include "display/ram.h"
#include "text/glyph.h"

struct TextScreen {
    const kavoz_ramdef *def = nullptr;
    kavoz_ram *ram = nullptr;
    kavoz_textvm vm{};
    int flips = 0;

    TextScreen(int w, int h, int bpp)
    {
        char id[32];
        std::snprintf(id, sizeof id, "X-%dx%d_%d", w, h, bpp);
        def = kavoz_ramdef_find_geom(id, nullptr);
        ram = kavoz_ram_dyn_alloc(def);
        kavoz_disp_reset(ram);
        vm.ram = ram;
        vm.flip = [](void *self) { ++static_cast<TextScreen *>(self)->flips; };
        vm.vm = this;
    }
    ~TextScreen() { kavoz_ram_dyn_free(ram); }
    TextScreen(const TextScreen &) = delete;
    TextScreen &operator=(const TextScreen &) = delete;

    size_t screen_bytes() const { return static_cast<size_t>(def->height) * def->pitch; }
    uint32_t px(int x, int y) const { return def->ops.getPixel(ram, x, y, ram->screen); }
    std::vector<uint8_t> screen() const { return {ram->screen, ram->screen + screen_bytes()}; }

    // Bounding box of pixels that differ from `blank`: {x0, y0, x1, y1}
    // exclusive on the right and bottom; all -1 when there are none.
    struct Box {
        int x0, y0, x1, y1;
        bool operator==(const Box &o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
    };
    Box ink(uint32_t blank = 0) const
    {
        Box b{-1, -1, -1, -1};
        for (int y = 0; y < def->height; ++y)
            for (int x = 0; x < def->width; ++x) {
                if (px(x, y) == blank) continue;
                if (b.x0 < 0 || x < b.x0) b.x0 = x;
                if (b.y0 < 0) b.y0 = y;
                if (x + 1 > b.x1) b.x1 = x + 1;
                b.y1 = y + 1;
            }
        return b;
    }
};

// Expected screen memory, written pixel by pixel in the documented formats.
struct ModelScreen {
    int w, h, bpp;
    uint32_t pitch;
    std::vector<uint8_t> bytes;
    ModelScreen(const TextScreen &s)
        : w(s.def->width), h(s.def->height), bpp(s.def->bpp), pitch(s.def->pitch), bytes(s.screen_bytes(), 0)
    {
    }
    void set(int x, int y, uint32_t c)
    {
        if (x < 0 || y < 0 || x >= w || y >= h) return;
        uint8_t *row = &bytes[static_cast<size_t>(y) * pitch];
        switch (bpp) {
        case 4: {
            uint8_t &b = row[x / 2];
            b = (x & 1) ? static_cast<uint8_t>((b & 0x0F) | (c & 15) << 4)
                        : static_cast<uint8_t>((b & 0xF0) | (c & 15));
            break;
        }
        case 16:
            row[2 * x] = static_cast<uint8_t>(c);
            row[2 * x + 1] = static_cast<uint8_t>(c >> 8);
            break;
        case 8: row[x] = static_cast<uint8_t>(c); break;
        default: std::memcpy(&row[4 * x], &c, 4); break;
        }
    }
};

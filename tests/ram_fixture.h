// A VM RAM block for one display spec, reset as a cart load leaves it.
#pragma once

#include <cstdint>

#include "display/draw.h"
#include "display/ram.h"

struct RamBlock {
    kavoz_ram *ram = nullptr;
    explicit RamBlock(const char *id)
    {
        const kavoz_ramdef *d = kavoz_ramdef_find_geom(id, nullptr);
        if (d) ram = kavoz_ram_dyn_alloc(d);
        if (ram) kavoz_disp_reset(ram);
    }
    ~RamBlock() { kavoz_ram_dyn_free(ram); }
    RamBlock(const RamBlock &) = delete;
    RamBlock &operator=(const RamBlock &) = delete;

    const kavoz_ramdef *def() const { return ram->def; }
    uint32_t scr(int x, int y) const { return ram->def->ops.getPixel(ram, x, y, ram->screen); }
    uint32_t sheet(int x, int y) const { return ram->def->ops.getPixel(ram, x, y, ram->gfx); }
    void set_sheet(int x, int y, uint32_t c) { ram->def->ops.setPixel(ram, x, y, c, ram->gfx); }
    void set_scr(int x, int y, uint32_t c) { ram->def->ops.setPixel(ram, x, y, c, ram->screen); }
    void clip(int x0, int y0, int x1, int y1)
    {
        ram->drawstate->clip_x0 = static_cast<uint16_t>(x0);
        ram->drawstate->clip_y0 = static_cast<uint16_t>(y0);
        ram->drawstate->clip_x1 = static_cast<uint16_t>(x1);
        ram->drawstate->clip_y1 = static_cast<uint16_t>(y1);
    }
    // Number of screen pixels different from `c`.
    int count_not(uint32_t c) const
    {
        int n = 0;
        for (int y = 0; y < ram->def->height; ++y)
            for (int x = 0; x < ram->def->width; ++x) n += scr(x, y) != c;
        return n;
    }
};

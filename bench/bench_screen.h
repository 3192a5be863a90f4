// A freshly reset VM RAM of a named spec, for the drawing benchmarks.
#pragma once

#include "display/draw.h"
#include "display/ram.h"

struct BenchScreen {
    kavoz_ram *ram;

    explicit BenchScreen(const char *spec = "kavoz-16C")
        : ram(kavoz_ram_dyn_alloc(kavoz_ramdef_find_geom(spec, nullptr)))
    {
        kavoz_disp_reset(ram);
    }
    ~BenchScreen() { kavoz_ram_dyn_free(ram); }
    BenchScreen(const BenchScreen &) = delete;
    BenchScreen &operator=(const BenchScreen &) = delete;
};

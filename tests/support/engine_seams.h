// Runs the engine start-up for one test and puts the seams it installs back
// as they were, so that tests expecting the bare seams (no compiler, no glyph
// lookup, no sound encoders) pass in any order within one process.
#pragma once

#include "cart/cart.h"
#include "cart/rom.h"
#include "console/startup.h"
#include "host/wiring.h"
#include "text/glyph.h"

struct EngineSeams {
    kavoz_rom_code_compiler compiler;
    kavoz_disp_ttf_lookup_fn lookup;

    // With `install` false only the restore happens (for code that runs the
    // start-up itself, such as single_kavoz_init).
    explicit EngineSeams(bool install = true)
    {
        compiler = kavoz_rom_set_code_compiler(nullptr);
        kavoz_rom_set_code_compiler(compiler);
        lookup = kavoz_disp_get_ttf_lookup();
        if (install) kavoz_wiring_init();
    }
    ~EngineSeams()
    {
        kavoz_rom_set_code_compiler(compiler);
        kavoz_disp_set_ttf_lookup(lookup);
        for (char letter : {'e', 'g', 'o'}) kavoz_cart_set_blob_codec(letter, nullptr);
    }
    EngineSeams(const EngineSeams &) = delete;
    EngineSeams &operator=(const EngineSeams &) = delete;
};

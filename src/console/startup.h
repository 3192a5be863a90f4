// Start-up wiring shared by the interactive tool and the ROM build mode: the
// optional script modules (JSON, easing), the TrueType fonts and the glyph
// lookup character drawing reads them through, the Lua compiler that stores
// cart code precompiled in ROMs, and the "#blob" sound encoders of text carts.
#pragma once

#include <stddef.h>

#include <string>

// Installs everything above (again on a later call: the fonts already loaded
// stay). Run it before the first cart is loaded or built.
void kavoz_startup_init(void);
// Only the optional script modules (part of the above; adding them again
// does nothing).
void kavoz_startup_modules(void);

// The ROM builder's compiler: appends the Lua binary chunk of `text`
// (stripped of debug information with `strip`) to `out`. False, with `out`
// unchanged and Lua's message in *error, when the code does not compile.
bool kavoz_startup_compile_lua(const char *text, size_t len, bool strip, std::string *out,
                               std::string *error = nullptr);

// The engine's own start-up, shared by the interactive tool and the ROM build
// mode: the TrueType fonts and the glyph lookup character drawing reads them
// through, the Lua compiler that stores cart code precompiled in ROMs, and
// the "#blob" sound encoders of text carts. Which optional modules a program
// has is the program's choice: its entry adds them before the first cart.
#pragma once

#include <stddef.h>

#include <string>

// Installs everything above (again on a later call: the fonts already loaded
// stay). Run it before the first cart is loaded or built.
void kavoz_startup_init(void);

// The ROM builder's compiler: appends the Lua binary chunk of `text`
// (stripped of debug information with `strip`) to `out`. False, with `out`
// unchanged and Lua's message in *error, when the code does not compile.
bool kavoz_startup_compile_lua(const char *text, size_t len, bool strip, std::string *out,
                               std::string *error = nullptr);

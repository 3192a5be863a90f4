// Built-in Lua texts: the prelude every cart runs first (chunk "GLF") and
// the two BIOS carts served as in-memory files.
#pragma once

// Utility functions, coroutine aliases and the pause menu.
extern const char kavoz_GlobalLuaFunctions[];
// "__Kavoz-BIOS.lua": the cart browser.
extern const char kavoz_BIOSLUASTR[];
// "__play_bios.lua": the default BIOS cart (error screen and relauncher).
extern const char kavoz_PLAYBIOSLUASTR[];

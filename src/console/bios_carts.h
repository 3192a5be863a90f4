// The built-in BIOS carts, served as in-memory files.
#pragma once

// "__Kavoz-BIOS.lua": the cart browser.
extern const char kavoz_BIOSLUASTR[];
// "__play_bios.lua": the default BIOS cart (error screen and relauncher).
extern const char kavoz_PLAYBIOSLUASTR[];

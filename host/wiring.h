#pragma once
// Which optional modules the program has, and how they reach the engine:
// the script modules (JSON, easing, images, Lottie as globals of every cart;
// "net", "b2d", "sim" and "vg" through `usemod`) and the image module's
// decoder of "#png" sprite sheets in text carts. The engine below (src/)
// names no module: it offers the tables and seams, and this is where they
// are filled. The tests and benchmarks take the same wiring from here.

// The script modules and the sheet decoder. Run it before the first cart is
// loaded or built; adding them again does nothing.
void kavoz_wiring_install(void);

// The whole engine start-up: the above, then kavoz_startup_init (fonts, the
// glyph lookup, the ROM compiler, the "#blob" encoders). For the ROM build
// mode and for code that runs a VM without a front end.
void kavoz_wiring_init(void);

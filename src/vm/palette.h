// Palette colours set by a running cart: the VM's RAM palette and the host's
// palette object that frames are presented with.
#pragma once

#include <cstdint>

struct kavoz_vm;

// Sets palette entry `index` (0 to 255) to the ARGB colour (a, r, g, b):
// the host palette object is made from the host's default colours when the
// VM has none yet, then its entry is set; the RAM palette takes the colour
// as the display spec stores it. Returns the colour value to draw with at the
// spec's depth (the index at 1, 4 and 8 bpp, RGB565 at 16, ARGB at 32).
uint32_t kavoz_vm_palrgb(kavoz_vm *vm, int32_t index, int32_t r, int32_t g, int32_t b, int32_t a);

// Pixel engines of the palette-indexed formats: 1, 4 and 8 bits per pixel.
#pragma once

#include "display/draw.h"

// The operation table of a spec at 1, 4 or 8 bpp. For a named size give its
// width and height (the 128x128 and 240x240 engines and the per-size fixed
// pitches); for a run-time spec give 0, 0. Unknown depths give an empty table.
kavoz_pixel_ops kavoz_spec_disp_indexed_ops(int bpp, int named_width, int named_height);

// The raw value each pixel of a pen span `width` pixels long receives, when
// it depends on the pen alone (no fill pattern, every bitplane written);
// false otherwise, or at another depth.
bool kavoz_spec_disp_indexed_plain_value(const kavoz_ram *ram, int32_t width, uint32_t *value);

// Pixel engines of the palette-indexed formats: 1, 4 and 8 bits per pixel.
#pragma once

#include "kavoz_disp.h"

// The operation table of a spec at 1, 4 or 8 bpp. For a named size give its
// width and height (the 128x128 and 240x240 engines and the per-size fixed
// pitches); for a run-time spec give 0, 0. Unknown depths give an empty table.
kavoz_pixel_ops kavoz_spec_disp_indexed_ops(int bpp, int named_width, int named_height);

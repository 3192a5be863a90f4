// Pixel engines of the direct-colour formats: RGB565 with a global alpha
// (16 bpp) and ARGB8888 with per-pixel blending (32 bpp).
#pragma once

#include <cstdint>

#include "display/draw.h"

// The operation table of a spec at 16 or 32 bpp; named sizes as for the
// indexed engines. Only 16 bpp has the accelerated circfill, circ and line.
kavoz_pixel_ops kavoz_spec_disp_direct_ops(int bpp, int named_width, int named_height);

// The raw value each pixel of a pen span `width` pixels long receives, when
// it depends on the pen alone (no fill pattern, no mask, opaque); false
// otherwise, or at another depth.
bool kavoz_spec_disp_direct_plain_value(const kavoz_ram *ram, int32_t width, uint32_t *value);

// The colour rules, exposed for the bitmap and text code.
uint16_t kavoz_spec_disp_alpha565(uint16_t c, uint16_t d, uint8_t a); // 16-bpp alpha write result
uint32_t kavoz_spec_disp_blend32(uint32_t c, uint32_t d);             // 32-bpp blend
uint32_t kavoz_spec_disp_premul_write32(uint32_t premul, uint32_t alpha, uint32_t d);
uint32_t kavoz_spec_disp_premul32(uint32_t c); // channels x alpha >> 8

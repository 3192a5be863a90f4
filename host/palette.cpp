/*
 * Builds, edits and fills 256-entry RGB565 palettes from ARGB colours, with every entry converted
 * by kavoz_spec_argb_to_rgb565. Building first gathers 256 ARGB colours through the spec helper,
 * then maps them into a fresh heap array.
 */
#include "host/palette.h"

#include <cstdlib>

#include "display/ram.h"

uint16_t *kavoz_host_pal_build(const uint32_t *colours, int count, const uint32_t *fallback)
{
    uint32_t argb[KAVOZ_HOST_PAL_ENTRIES];
    kavoz_spec_host_pal_colours(argb, colours, count, fallback);
    uint16_t *pal = (uint16_t *)malloc(KAVOZ_HOST_PAL_ENTRIES * sizeof(uint16_t));
    if (pal) kavoz_host_pal_map(argb, pal);
    return pal;
}

void kavoz_host_pal_set(uint16_t *pal, int index, uint32_t colour)
{
    // The unsigned modulo keeps any index in range: -1 becomes 255 and 300 becomes 44. A null
    // palette is ignored.
    if (pal) pal[(unsigned)index % KAVOZ_HOST_PAL_ENTRIES] = kavoz_spec_argb_to_rgb565(colour);
}

void kavoz_host_pal_map(const uint32_t *colours, uint16_t *out)
{
    for (int i = 0; i < KAVOZ_HOST_PAL_ENTRIES; i++) out[i] = kavoz_spec_argb_to_rgb565(colours[i]);
}

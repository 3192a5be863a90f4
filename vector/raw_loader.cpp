// Raw 32-bit pixels.
#include "vector/raw_loader.h"

#include <stdlib.h>
#include <string.h>

namespace tvg {

RawLoader::~RawLoader()
{
    // Only a copy made by open is freed; borrowed pixels stay the caller's.
    if (owned) free(pixels);
}

bool RawLoader::open(const uint32_t *data, uint32_t iw, uint32_t ih, PixelSpace space, bool copy)
{
    // A loader that already holds pixels refuses a second open.
    if (!data || iw == 0 || ih == 0 || pixels) return false;
    if (space != PixelSpace::ABGR8888 && space != PixelSpace::ARGB8888 && space != PixelSpace::ABGR8888S &&
        space != PixelSpace::ARGB8888S)
        return false;
    // At most 2^28 pixels, so the byte count below (four per pixel) stays within 2^30.
    if ((uint64_t)iw * ih > (1ull << 28)) return false;
    if (copy) {
        size_t bytes = (size_t)iw * ih * 4;
        pixels = (uint32_t *)malloc(bytes);
        if (!pixels) return false;
        memcpy(pixels, data, bytes);
        owned = true;
    } else {
        pixels = const_cast<uint32_t *>(data);
    }
    cs = space;
    // The two S spaces are marked as not premultiplied.
    premultiplied = space == PixelSpace::ABGR8888 || space == PixelSpace::ARGB8888;
    // Rows are taken as packed: the stride is the width.
    stride = pw = iw;
    ph = ih;
    w = (float)iw;
    h = (float)ih;
    return true;
}

} // namespace tvg

// Scratch for the source rows of copies that draw into their own source.
#include "display/source_rows.h"

#include <vector>

namespace kavoz_pixels {

uint8_t *aside_bytes(size_t n)
{
    thread_local std::vector<uint8_t> scratch;
    if (scratch.size() < n) scratch.resize(n);
    return scratch.data();
}

} // namespace kavoz_pixels

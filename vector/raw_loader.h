#pragma once
// Pictures over raw 32-bit pixels given by the caller (borrowed, or copied).

#include "vector/loader.h"

namespace tvg {

class RawLoader : public ImageLoader {
public:
    RawLoader() : ImageLoader(FileType::Raw) {}
    ~RawLoader() override;
    bool open(const uint32_t *data, uint32_t w, uint32_t h, PixelSpace cs, bool copy);

private:
    bool owned = false;
};

} // namespace tvg

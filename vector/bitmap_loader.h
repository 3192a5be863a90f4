#pragma once
// Raster pictures: PNG and JPEG through the bounded decoders of
// base/image_decode.h, WebP through libwebp (the file's magic decides,
// whatever its name says). Pixels are stored in the
// colour space of the canvas (ImageLoader::canvasSpace).

#include "vector/loader.h"

namespace tvg {

class BitmapLoader : public ImageLoader {
public:
    BitmapLoader() : ImageLoader(FileType::Png) {}
    ~BitmapLoader() override;
    bool open(const char *path, const LoaderOps &ops) override;
    bool open(const char *data, uint32_t size, const LoaderOps &ops, bool copy) override;
    bool read() override;

    // Largest decoded image, in pixels (the limit of every image from outside).
    static constexpr uint64_t kMaxPixels = 16u << 20;
    // The bytes of pixels images decoded on this thread from now on may
    // take (SIZE_MAX: no bound), and what the last one refused by it needed
    // (0 when none was since the room was set).
    static void setPixelRoom(size_t bytes);
    static size_t pixelRefusal();

private:
    bool decode(const uint8_t *data, uint32_t size);
    void drop();
    uint8_t *input = nullptr; // a kept input block
    uint32_t insize = 0;
    bool owned = false;
    bool isread = false;
};

} // namespace tvg

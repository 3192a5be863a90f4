#include "image_fixtures.h"

#include <webp/encode.h>
#include <webp/mux.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

static void append(void *ctx, void *data, int size)
{
    static_cast<std::string *>(ctx)->append(static_cast<const char *>(data), (size_t)size);
}

std::string png_bytes(int w, int h, int comp, const std::vector<uint8_t> &pixels)
{
    std::string out;
    stbi_write_png_to_func(append, &out, w, h, comp, pixels.data(), w * comp);
    return out;
}

std::string webp_bytes(int w, int h, const std::vector<uint8_t> &rgba, bool alpha)
{
    uint8_t *data = nullptr;
    size_t n = 0;
    if (alpha) {
        n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &data);
    } else {
        std::vector<uint8_t> rgb;
        for (size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), rgba.begin() + i, rgba.begin() + i + 3);
        n = WebPEncodeLosslessRGB(rgb.data(), w, h, w * 3, &data);
    }
    std::string out(reinterpret_cast<const char *>(data), n);
    WebPFree(data);
    return out;
}

std::string webp_anim_bytes(int w, int h, const std::vector<std::vector<uint8_t>> &frames,
                            const std::vector<int> &durations, int loops)
{
    WebPAnimEncoderOptions eo;
    WebPAnimEncoderOptionsInit(&eo);
    eo.anim_params.loop_count = loops;
    WebPAnimEncoder *enc = WebPAnimEncoderNew(w, h, &eo);
    WebPConfig cfg;
    WebPConfigInit(&cfg);
    cfg.lossless = 1;
    int ts = 0;
    for (size_t i = 0; i < frames.size(); i++) {
        WebPPicture pic;
        WebPPictureInit(&pic);
        pic.use_argb = 1;
        pic.width = w;
        pic.height = h;
        WebPPictureImportRGBA(&pic, frames[i].data(), w * 4);
        WebPAnimEncoderAdd(enc, &pic, ts, &cfg);
        WebPPictureFree(&pic);
        ts += durations[i];
    }
    WebPAnimEncoderAdd(enc, nullptr, ts, nullptr);
    WebPData out;
    WebPDataInit(&out);
    WebPAnimEncoderAssemble(enc, &out);
    std::string s(reinterpret_cast<const char *>(out.bytes), out.size);
    WebPDataClear(&out);
    WebPAnimEncoderDelete(enc);
    return s;
}

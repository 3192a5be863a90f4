/*
 * Builds image files in memory for tests by driving the libpng, libjpeg and libwebp encoders and
 * copying what they produce into a std::string. PNG output goes through png_bytes_of, which packs
 * the spec's samples into rows laid out as the file stores them; png_bytes only maps a channel
 * count to a colour type and calls it. Both JPEG entry points share jpeg_write, which encodes into
 * libjpeg's memory destination. Still and animated WebP use the lossless encoders so decoded
 * pixels can be compared exactly.
 */
#include "image_fixtures.h"

#include <webp/encode.h>
#include <webp/mux.h>

#include <stdio.h>
#include <stdlib.h>

#include <jpeglib.h>
#include <png.h>

namespace {

// Write callback for libpng: each block of encoded output is appended to the std::string
// registered as the io pointer in png_set_write_fn.
void png_append(png_structp png, png_bytep data, size_t size)
{
    static_cast<std::string *>(png_get_io_ptr(png))->append(reinterpret_cast<const char *>(data), size);
}

// Samples per pixel for a colour type; a palette pixel is one index. Every other type, RGB_ALPHA
// included, falls to 4.
int png_channels(int color_type)
{
    switch (color_type) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
    }
}

} // namespace

std::string png_bytes_of(const PngSpec &spec)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by longjmp back here, so any failure while writing gives an empty
    // string, never a partial file.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::string();
    }
    // No flush callback is given; everything lands in `out` through png_append.
    png_set_write_fn(png, &out, png_append, nullptr);
    png_set_IHDR(png, info, (png_uint_32)spec.w, (png_uint_32)spec.h, spec.depth, spec.color_type,
                 spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec.palette.empty())
        png_set_PLTE(png, info, reinterpret_cast<png_const_colorp>(spec.palette.data()), (int)spec.palette.size() / 3);
    if (!spec.trns_alpha.empty()) png_set_tRNS(png, info, spec.trns_alpha.data(), (int)spec.trns_alpha.size(), nullptr);
    if (spec.trns_key) {
        png_color_16 key{};
        // A grey key uses key[0], so the same value also fills the red field.
        key.gray = key.red = spec.key[0];
        key.green = spec.key[1];
        key.blue = spec.key[2];
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    png_write_info(png, info);
    // Rows packed as the file stores them: big-endian 16-bit samples, low
    // depths most significant bit first.
    int ch = png_channels(spec.color_type);
    // Bits per row rounded up to whole bytes: w=3 grey at depth 2 is 6 bits, so 1 byte; w=5 RGB at
    // depth 16 is 240 bits, so 30 bytes.
    size_t row_bytes = ((size_t)spec.w * ch * spec.depth + 7) / 8;
    // Rows start zeroed because depths below 8 OR each sample into a shared byte.
    std::vector<std::vector<uint8_t>> rows((size_t)spec.h, std::vector<uint8_t>(row_bytes, 0));
    for (int y = 0; y < spec.h; y++)
        for (int i = 0; i < spec.w * ch; i++) {
            uint16_t v = spec.samples[(size_t)y * spec.w * ch + i];
            std::vector<uint8_t> &r = rows[(size_t)y];
            if (spec.depth == 16) {
                r[(size_t)i * 2] = (uint8_t)(v >> 8);
                r[(size_t)i * 2 + 1] = (uint8_t)v;
            } else if (spec.depth == 8) {
                r[(size_t)i] = (uint8_t)v;
            } else {
                size_t bit = (size_t)i * spec.depth;
                // Low depths pack most significant bit first: at depth 2, sample i=1 starts at bit
                // 2 and shifts by 8-2-2=4, landing in bits 5..4 of byte 0.
                r[bit / 8] |= (uint8_t)(v << (8 - spec.depth - bit % 8));
            }
        }
    std::vector<png_bytep> ptrs;
    for (auto &r : rows) ptrs.push_back(r.data());
    png_write_image(png, ptrs.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::string png_bytes(int w, int h, int comp, const std::vector<uint8_t> &pixels)
{
    // Indexed by `comp` from 1 to 4; entry 0 only keeps the indices aligned. Depth stays at
    // PngSpec's 8 and interlacing off.
    static const int types[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                                 PNG_COLOR_TYPE_RGB_ALPHA};
    PngSpec s;
    s.w = w;
    s.h = h;
    s.color_type = types[comp];
    // Each byte widens to one uint16_t sample.
    s.samples.assign(pixels.begin(), pixels.end());
    return png_bytes_of(s);
}

namespace {

// comp 1 grey, 3 RGB, 4 CMYK (written as YCCK when `ycck`).
std::string jpeg_write(int w, int h, int comp, const std::vector<uint8_t> &pixels, int quality, bool progressive,
                       bool ycck)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates `buf` and sets `size` as compression runs; the buffer is released
    // with free once copied.
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = (JDIMENSION)w;
    c.image_height = (JDIMENSION)h;
    c.input_components = comp;
    // The input colour space must be set before jpeg_set_defaults, which picks its defaults from
    // it.
    c.in_color_space = comp == 1 ? JCS_GRAYSCALE : comp == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&c);
    if (ycck) jpeg_set_colorspace(&c, JCS_YCCK);
    // TRUE limits the quantisation tables to baseline-compatible values.
    jpeg_set_quality(&c, quality, TRUE);
    if (progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        // Row y starts y*w*comp bytes in. libjpeg takes a non-const row pointer but only reads
        // from it.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + (size_t)c.next_scanline * w * comp);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<const char *>(buf), size);
    free(buf);
    return out;
}

} // namespace

std::string jpeg_bytes(int w, int h, int comp, const std::vector<uint8_t> &pixels, int quality, bool progressive)
{
    return jpeg_write(w, h, comp, pixels, quality, progressive, false);
}

std::string jpeg_cmyk_bytes(int w, int h, const std::vector<uint8_t> &cmyk, bool ycck)
{
    // CMYK fixtures are always written at quality 100 and baseline.
    return jpeg_write(w, h, 4, cmyk, 100, false, ycck);
}

std::string webp_bytes(int w, int h, const std::vector<uint8_t> &rgba, bool alpha)
{
    uint8_t *data = nullptr;
    size_t n = 0;
    if (alpha) {
        n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &data);
    } else {
        std::vector<uint8_t> rgb;
        // Every fourth byte, the alpha, is dropped so the RGB encoder sees tightly packed triples
        // with a stride of w*3.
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
    // `ts` is each frame's start time in milliseconds, the running sum of the durations before it.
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
    // A last call with no frame gives the end time, which sets the final frame's duration.
    WebPAnimEncoderAdd(enc, nullptr, ts, nullptr);
    WebPData out;
    WebPDataInit(&out);
    WebPAnimEncoderAssemble(enc, &out);
    // The assembled data is copied out before the encoder's buffer and the encoder are released.
    std::string s(reinterpret_cast<const char *>(out.bytes), out.size);
    WebPDataClear(&out);
    WebPAnimEncoderDelete(enc);
    return s;
}

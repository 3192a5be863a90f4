// PNG through libpng, JPEG through libjpeg-turbo. Both report errors with
// longjmp: the functions that call setjmp keep every value that must survive
// it in a context record outside their own frame.
#include "base/image_decode.h"

#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <png.h>

namespace {

// Reads four bytes as a big-endian number, the byte order of PNG headers: bytes 00 00 01 00 give
// 256.
uint32_t be32(const uint8_t *p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// Taking the sides as 64-bit values keeps w * h from wrapping: two sides of 16384 multiply to
// 268435456, which passes only when `max_pixels` is at least that. A zero side is refused.
bool size_ok(uint64_t w, uint64_t h, uint64_t max_pixels)
{
    return w > 0 && h > 0 && w <= KAVOZ_IMAGE_MAX_SIDE && h <= KAVOZ_IMAGE_MAX_SIDE && w * h <= max_pixels;
}

// ---- PNG --------------------------------------------------------------------

struct PngInput {
    // The read cursor over the file in memory; png_read_mem keeps `pos` at or below `len`.
    const uint8_t *data;
    size_t len, pos;
};

// Holds everything that must outlive a png_longjmp out of png_run; decode_png frees the structs
// and buffers here after png_run returns, by either way.
struct PngJob {
    const uint8_t *data;
    size_t len;
    uint64_t max_pixels;
    int want;
    png_structp png;
    png_infop info;
    uint8_t *pixels;
    png_bytep *rows;
    kavoz_image_pixels result;
};

// `in->len - in->pos` cannot wrap because `pos` never passes `len`; a short file raises png_error,
// which reaches png_fail and jumps back to png_run's setjmp.
void png_read_mem(png_structp png, png_bytep out, size_t n)
{
    PngInput *in = static_cast<PngInput *>(png_get_io_ptr(png));
    if (n > in->len - in->pos) png_error(png, "truncated");
    memcpy(out, in->data + in->pos, n);
    in->pos += n;
}

// libpng warnings are dropped.
void png_quiet(png_structp, png_const_charp) {}

// Jumps with value 1, so the setjmp in png_run returns false.
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// The only function here that calls setjmp for libpng.
bool png_run(PngJob *job, PngInput *in)
{
    job->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    if (!job->png) return false;
    job->info = png_create_info_struct(job->png);
    if (!job->info) return false;
    // After a jump only the fields of `job` are used again, never locals set later in this frame.
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_structp png = job->png;
    png_infop info = job->info;
    png_set_read_fn(png, in, png_read_mem);
    // libpng repeats the side limit itself and caps the number of ancillary chunks and each
    // chunk's allocation at 8 MiB.
    png_set_user_limits(png, KAVOZ_IMAGE_MAX_SIDE, KAVOZ_IMAGE_MAX_SIDE);
    png_set_chunk_cache_max(png, 1000);
    png_set_chunk_malloc_max(png, 8u << 20);
    // Checksums are not what keeps decoding safe (and cost time); files with
    // a wrong one are read as they stand.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
#ifdef PNG_IGNORE_ADLER32
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
    // Checks the sizes as libpng parsed them, on top of decode_png's check of the raw header.
    if (!size_ok(w, h, job->max_pixels)) return false;
    int type = png_get_color_type(png, info);
    png_set_expand(png); // palette to RGB, low grey depths to 8 bits, transparency to alpha
    png_set_strip_16(png);
    // For RGBA, grey is widened to RGB and an opaque filler byte is placed after each pixel.
    if (job->want == 4) {
        if (!(type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    // Lets png_read_image merge interlaced passes into the full rows.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    int channels = png_get_channels(png, info);
    // Each row must be exactly `w * channels` bytes, the layout of the buffer below: a 100-pixel
    // RGBA row is 400 bytes.
    if (channels < 1 || channels > 4 || png_get_rowbytes(png, info) != (size_t)w * channels) return false;
    job->pixels = (uint8_t *)malloc((size_t)w * h * channels);
    job->rows = (png_bytep *)malloc(sizeof(png_bytep) * h);
    if (!job->pixels || !job->rows) return false;
    // Row pointers into one block with no padding between rows.
    for (png_uint_32 y = 0; y < h; y++) job->rows[y] = job->pixels + (size_t)y * w * channels;
    png_read_image(png, job->rows);
    job->result.data = job->pixels;
    job->result.width = w;
    job->result.height = h;
    job->result.channels = channels;
    // Cleared so that decode_png's free leaves the returned pixels alone.
    job->pixels = nullptr;
    return true;
}

// A PNG needs 33 bytes for its header: 8 signature, 4 length, 4 "IHDR", 13 data, 4 CRC; width sits
// at offset 16 and height at 20.
bool decode_png(const uint8_t *data, size_t len, uint64_t max_pixels, int want, kavoz_image_pixels *out)
{
    // The header's size is checked before libpng sees the file.
    if (len < 33 || memcmp(data + 12, "IHDR", 4) != 0 || !size_ok(be32(data + 16), be32(data + 20), max_pixels))
        return false;
    PngInput in = {data, len, 0};
    // Zeroed so the cleanup frees only what png_run made.
    PngJob job{};
    job.data = data;
    job.len = len;
    job.max_pixels = max_pixels;
    job.want = want;
    bool ok = png_run(&job, &in);
    if (job.png) png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, nullptr);
    free(job.rows);
    free(job.pixels);
    // `out` is written only on success; kavoz_image_decode has already emptied it.
    if (ok) *out = job.result;
    return ok;
}

// ---- JPEG -------------------------------------------------------------------

struct JpegError {
    // `mgr` comes first so that `cinfo->err` can be cast back to the whole record in jpeg_fail.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

struct JpegJob {
    const uint8_t *data;
    size_t len;
    uint64_t max_pixels;
    int want;
    bool header_only;
    jpeg_decompress_struct cinfo;
    JpegError err;
    jpeg_progress_mgr progress;
    uint8_t *pixels;
    uint8_t *row; // one row of CMYK or grey being converted
    kavoz_image_pixels result;
};

// Replaces libjpeg's exit on error with a jump to the setjmp in jpeg_run.
void jpeg_fail(j_common_ptr cinfo) { longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1); }

void jpeg_quiet(j_common_ptr) {}

// A progressive file of thousands of tiny scans would keep the decoder busy
// for minutes: it is stopped at the limit.
void jpeg_count_scans(j_common_ptr cinfo)
{
    // Runs on each progress callback; once the scan number passes the limit it fails like any
    // decoding error.
    if (cinfo->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > KAVOZ_IMAGE_MAX_JPEG_SCANS)
        jpeg_fail(cinfo);
}

// Adobe CMYK is stored inverted: each colour is its ink value times black.
inline uint8_t ink(uint8_t c, uint8_t k) { return (uint8_t)((c * k + 127) / 255); }

// The only function here that calls setjmp for libjpeg.
bool jpeg_run(JpegJob *job)
{
    jpeg_decompress_struct *c = &job->cinfo;
    // The error handler and the jump point are set before jpeg_create_decompress, so a failure
    // there also returns false.
    c->err = jpeg_std_error(&job->err.mgr);
    job->err.mgr.error_exit = jpeg_fail;
    job->err.mgr.output_message = jpeg_quiet;
    if (setjmp(job->err.jump)) return false;
    jpeg_create_decompress(c);
    job->progress.progress_monitor = jpeg_count_scans;
    c->progress = &job->progress;
    c->mem->max_memory_to_use = 512L << 20;
    // The length fits because run_jpeg refuses anything over 32 bits.
    jpeg_mem_src(c, job->data, (unsigned long)job->len);
    if (jpeg_read_header(c, TRUE) != JPEG_HEADER_OK) return false;
    uint32_t w = c->image_width, h = c->image_height;
    if (!size_ok(w, h, job->max_pixels)) return false;
    job->result.width = w;
    job->result.height = h;
    // Header-only runs stop here with width and height set and no pixel buffer.
    if (job->header_only) return true;
    bool grey = c->jpeg_color_space == JCS_GRAYSCALE;
    bool cmyk = c->jpeg_color_space == JCS_CMYK || c->jpeg_color_space == JCS_YCCK;
    // A CMYK file with `want` 0 gives 3 channels through a 4-byte staging row; grey with `want` 4
    // gives 4 channels through a 1-byte row.
    int channels = job->want == 4 ? 4 : grey ? 1 : 3;
    int step = 0; // bytes per pixel of the staging row, 0 when rows go straight out
    if (cmyk) {
        c->out_color_space = JCS_CMYK;
        step = 4;
    } else if (grey) {
        c->out_color_space = JCS_GRAYSCALE;
        if (channels != 1) step = 1;
    } else {
        c->out_color_space = channels == 4 ? JCS_EXT_RGBA : JCS_RGB;
    }
    jpeg_start_decompress(c);
    // The buffer is sized from the header, so any other output size is refused.
    if (c->output_width != w || c->output_height != h) return false;
    job->pixels = (uint8_t *)malloc((size_t)w * h * channels);
    if (step) job->row = (uint8_t *)malloc((size_t)w * step);
    if (!job->pixels || (step && !job->row)) return false;
    while (c->output_scanline < h) {
        uint8_t *dst = job->pixels + (size_t)c->output_scanline * w * channels;
        JSAMPROW row = step ? job->row : dst;
        if (jpeg_read_scanlines(c, &row, 1) != 1) return false;
        // Rows in the final layout were decoded straight into place.
        if (!step) continue;
        for (uint32_t x = 0; x < w; x++) {
            const uint8_t *s = job->row + (size_t)x * step;
            uint8_t *d = dst + (size_t)x * channels;
            if (step == 4) {
                // With C=200 and K=255, (200*255+127)/255 gives 200; K=0 gives 0 for every colour.
                d[0] = ink(s[0], s[3]);
                d[1] = ink(s[1], s[3]);
                d[2] = ink(s[2], s[3]);
            } else {
                d[0] = d[1] = d[2] = s[0];
            }
            // Formats without alpha get a fully opaque one.
            if (channels == 4) d[3] = 255;
        }
    }
    jpeg_finish_decompress(c);
    job->result.data = job->pixels;
    job->result.channels = channels;
    // Cleared so run_jpeg's free leaves the returned pixels alone.
    job->pixels = nullptr;
    return true;
}

bool run_jpeg(const uint8_t *data, size_t len, uint64_t max_pixels, int want, bool header_only, kavoz_image_pixels *out)
{
    // Refused above 32 bits because jpeg_mem_src takes an unsigned long, which may be 32 bits
    // wide.
    if (len > 0xFFFFFFFFu) return false;
    // On the heap and zeroed, so every buffer pointer starts null for the cleanup below.
    JpegJob *job = (JpegJob *)calloc(1, sizeof(JpegJob));
    if (!job) return false;
    job->data = data;
    job->len = len;
    job->max_pixels = max_pixels;
    job->want = want;
    job->header_only = header_only;
    bool ok = jpeg_run(job);
    // Destroyed on every path, after success or after a jump.
    jpeg_destroy_decompress(&job->cinfo);
    free(job->row);
    free(job->pixels);
    if (ok) *out = job->result;
    free(job);
    return ok;
}

} // namespace

// GIF and WebP are recognised here but neither decode nor info accepts them.
kavoz_image_format kavoz_image_sniff(const uint8_t *data, size_t len)
{
    if (!data) return KAVOZ_IMAGE_UNKNOWN;
    if (len >= 8 && memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return KAVOZ_IMAGE_PNG;
    if (len >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return KAVOZ_IMAGE_JPEG;
    if (len >= 6 && (memcmp(data, "GIF87a", 6) == 0 || memcmp(data, "GIF89a", 6) == 0)) return KAVOZ_IMAGE_GIF;
    if (len >= 12 && memcmp(data, "RIFF", 4) == 0 && memcmp(data + 8, "WEBP", 4) == 0) return KAVOZ_IMAGE_WEBP;
    return KAVOZ_IMAGE_UNKNOWN;
}

bool kavoz_image_info(const uint8_t *data, size_t len, uint32_t *width, uint32_t *height)
{
    kavoz_image_pixels px;
    switch (kavoz_image_sniff(data, len)) {
    case KAVOZ_IMAGE_PNG:
        // PNG sizes come straight from IHDR without libpng.
        if (len < 24 || memcmp(data + 12, "IHDR", 4) != 0) return false;
        px.width = be32(data + 16);
        px.height = be32(data + 20);
        // UINT64_MAX leaves only the side limit and the zero check.
        if (!size_ok(px.width, px.height, UINT64_MAX)) return false;
        break;
    case KAVOZ_IMAGE_JPEG:
        // JPEG sizes need libjpeg to walk the markers, so the header-only decoder runs.
        if (!run_jpeg(data, len, UINT64_MAX, 0, true, &px)) return false;
        break;
    default: return false;
    }
    if (width) *width = px.width;
    if (height) *height = px.height;
    return true;
}

bool kavoz_image_decode(const uint8_t *data, size_t len, uint64_t max_pixels, int channels, kavoz_image_pixels *out)
{
    if (!out) return false;
    *out = kavoz_image_pixels();
    // Only 0 (the file's own channels) and 4 (RGBA) are accepted.
    if (channels != 0 && channels != 4) return false;
    switch (kavoz_image_sniff(data, len)) {
    case KAVOZ_IMAGE_PNG: return decode_png(data, len, max_pixels, channels, out);
    case KAVOZ_IMAGE_JPEG: return run_jpeg(data, len, max_pixels, channels, false, out);
    default: return false;
    }
}

void kavoz_image_free(kavoz_image_pixels *px)
{
    if (!px) return;
    // Fields are reset after freeing, so a second call frees nothing.
    free(px->data);
    *px = kavoz_image_pixels();
}

// QR codes through Debian's qrcodegen library.
#include "display/qrcode.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "display/draw.h"
#include "display/ram.h"
#include "qrcodegen.h"

static_assert(qrcodegen_BUFFER_LEN_MAX == KAVOZ_QRCODE_MAX_DATA, "work buffer holds the largest code");

int32_t kavoz_disp_qrcode(kavoz_ram *ram, const uint8_t *bytes, size_t length, uint32_t colour, int32_t size, int32_t x,
                          int32_t y)
{
    // The pen is set before any check, so it stays changed even when 0 is returned.
    ram->drawstate->pen = colour;
    if (length > KAVOZ_QRCODE_MAX_DATA || (bytes == nullptr && length > 0)) return 0;
    // Work buffer (data in, scratch out) and the code itself.
    std::unique_ptr<uint8_t, decltype(&free)> mem(
        static_cast<uint8_t *>(malloc(2 * static_cast<size_t>(qrcodegen_BUFFER_LEN_MAX))), free);
    if (!mem) return 0;
    uint8_t *work = mem.get();
    uint8_t *code = work + qrcodegen_BUFFER_LEN_MAX;
    // The data is copied into the first half because the encoder uses that buffer as scratch space
    // while writing the code into the second half.
    if (length > 0) memcpy(work, bytes, length);
    if (!qrcodegen_encodeBinary(work, length, code, qrcodegen_Ecc_MEDIUM, qrcodegen_VERSION_MIN, qrcodegen_VERSION_MAX,
                                qrcodegen_Mask_AUTO, true))
        return 0;
    const int32_t n = qrcodegen_getSize(code);
    // A square smaller than one pixel per module draws nothing but still reports the size.
    if (size < n) return n;
    // m is the pixels per module and e is the leftover, split around the code: size 100 with n =
    // 21 gives m = 4, e = 16 and an 8-pixel margin.
    const int64_t m = size / n, e = size % n;
    const kavoz_drawstate *d = ram->drawstate;
    const int64_t X = static_cast<int64_t>(x) - d->camera_x, Y = static_cast<int64_t>(y) - d->camera_y;
    const int64_t left = X + e / 2, top = Y + e / 2;
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    // Nothing is drawn unless the whole scaled code lies inside the clip rectangle.
    if (left < c.x0 || X + n * m >= c.x1 || top < c.y0 || Y + n * m >= c.y1) return n;
    const kavoz_pixel_ops &ops = ram->def->ops;
    for (int32_t i = 0; i < n; ++i) {
        for (int32_t j = 0; j < n; ++j) {
            if (!qrcodegen_getModule(code, j, i)) continue;
            const int32_t xa = static_cast<int32_t>(left + j * m), ya = static_cast<int32_t>(top + i * m);
            // Each dark module becomes m horizontal lines of m pixels; light modules are left
            // untouched.
            for (int32_t k = 0; k < m; ++k) ops.h_line(ram, xa, xa + static_cast<int32_t>(m) - 1, ya + k);
        }
    }
    return n;
}

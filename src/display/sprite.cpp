// Sprites, sprite pixels and bitmap blits.
#include "display/sprite.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/log.h"
#include "display/bitmap.h"
#include "display/draw.h"
#include "display/ram.h"

namespace {

inline const kavoz_pixel_ops &ops(const kavoz_ram *r) { return r->def->ops; }

// trunc(v), saturated to 32 bits; NaN reads as 0.
int32_t trunc_sat(float v)
{
    // NaN is the only value unequal to itself, so this test must come first: NaN fails both range
    // checks below and would otherwise reach the cast.
    if (!(v == v)) return 0;
    // Only values strictly between -2^31 and 2^31 reach the cast, where truncation toward zero is
    // defined; 2147483647.0f itself rounds to 2^31 as a float.
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int64_t source_rows(kavoz_ram *ram, const uint8_t *src)
{
    // Any source other than the screen is counted as the sheet, so its rows are sheet_height.
    return src == ram->screen ? ram->def->height : ram->def->sheet_height;
}

bool valid_bpp(int64_t bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 32; }

} // namespace

void kavoz_disp_spr(kavoz_ram *ram, int32_t n, int32_t x, int32_t y, bool flip_x, bool flip_y, float w, float h)
{
    const kavoz_ramdef *d = ram->def;
    // A tiles_across of 0 would divide by zero in the next two lines, so it is read as one tile
    // per row.
    const int32_t across = d->tiles_across ? d->tiles_across : 1;
    // For example, with 16 tiles across, n = 35 gives column 3 (sx = 24) and row 2 (sy = 16).
    const int32_t sx = (n % across) * 8;
    // A tile number past the sheet lands past its rows (nothing is drawn);
    // the row is saturated instead of overflowing.
    const int32_t sy = static_cast<int32_t>(
        std::min<int64_t>(std::max<int64_t>(static_cast<int64_t>(n / across) * 8, INT32_MIN), INT32_MAX));
    // Sizes are in tiles, so w = 1.5 gives 12 pixels. Only the low 16 bits of the saturated pixel
    // count are kept, reinterpreted as a signed 16-bit value.
    const int16_t pw = static_cast<int16_t>(static_cast<uint16_t>(trunc_sat(w * 8.0f)));
    const int16_t ph = static_cast<int16_t>(static_cast<uint16_t>(trunc_sat(h * 8.0f)));
    d->ops.copySpriteToScreen(ram, kavoz_disp_sprite_source(ram), x, y, sx, sy, pw, ph, flip_x, flip_y);
}

void kavoz_disp_sspr(kavoz_ram *ram, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t dx, int32_t dy, int32_t dw,
                     int32_t dh, bool flip_x, bool flip_y)
{
    ops(ram).copyStretchSpriteToScreen(ram, kavoz_disp_sprite_source(ram), sx, sy, sw, sh, dx, dy, dw, dh, flip_x,
                                       flip_y, 0);
}

uint32_t kavoz_disp_sget(kavoz_ram *ram, int32_t x, int32_t y)
{
    // The 16-bit cast turns a negative coordinate into a large one (x = -1 becomes 65535), so one
    // unsigned comparison per axis rejects it along with coordinates past the edge.
    const uint16_t X = static_cast<uint16_t>(x), Y = static_cast<uint16_t>(y);
    uint8_t *src = kavoz_disp_sprite_source(ram);
    // Outside the source the pixel operation is not called and 0 is returned.
    if (X >= ram->def->width || Y >= source_rows(ram, src)) return 0;
    return ops(ram).getPixel(ram, X, Y, src);
}

void kavoz_disp_sset(kavoz_ram *ram, int32_t x, int32_t y, uint32_t colour)
{
    const uint16_t X = static_cast<uint16_t>(x), Y = static_cast<uint16_t>(y);
    uint8_t *src = kavoz_disp_sprite_source(ram);
    // A write outside the source is dropped without calling setPixel.
    if (X >= ram->def->width || Y >= source_rows(ram, src)) return;
    ops(ram).setPixel(ram, X, Y, colour, src);
}

void kavoz_disp_blit(kavoz_ram *ram, int32_t x, int32_t y, int32_t flags, const kavoz_bitmap *bm)
{
    if (bm == nullptr) return;
    // With an opaque bitmap, caller flags 0 reach the spec's blit as 1 and flags 1 reach it as 0;
    // all other bits pass through.
    const int32_t opaque = (bm->flags & KAVOZ_BITMAP_OPAQUE) ? 1 : 0;
    ops(ram).blit(ram, x, y, flags ^ opaque, bm);
}

void kavoz_disp_anchor(int32_t flags, int32_t w, int32_t h, int32_t *x, int32_t *y)
{
    // Saturated: an anchor near the ends of the range stays off the screen
    // instead of overflowing.
    auto shift = [](int32_t *v, int32_t mode, int32_t size) {
        // Mode 1 subtracts the whole size, mode 2 half of it, and 0 or 3 nothing. For example, w =
        // 7 centred (mode 2) moves x = 100 to 97. The subtraction is done in 64 bits before the
        // clamp.
        const int64_t by = mode == 1 ? size : mode == 2 ? size / 2 : 0;
        *v = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(*v - by, INT32_MIN), INT32_MAX));
    };
    shift(x, (flags >> 1) & 3, w);
    shift(y, (flags >> 3) & 3, h);
}

kavoz_blit_source kavoz_disp_blit_ram_source(kavoz_ram *ram, bool screen)
{
    const kavoz_ramdef *d = ram->def;
    kavoz_blit_source s{};
    s.bytes = screen ? ram->screen : ram->gfx;
    s.w = d->width;
    // Height and length follow the chosen buffer, so a RAM source covers every row of either the
    // screen or the sheet at the spec's pitch.
    s.h = screen ? d->height : d->sheet_height;
    s.bpp = d->bpp;
    s.stride = d->pitch;
    s.length = static_cast<size_t>(s.h) * d->pitch;
    return s;
}

kavoz_blit_result kavoz_disp_blit_view(const kavoz_blit_source *src, bool check_length, int32_t bmflags, int64_t sx,
                                       int64_t sy, int64_t dw, int64_t dh, kavoz_bitmap *view)
{
    const int64_t w = src->w, h = src->h, bpp = src->bpp, stride = src->stride;
    // An empty or missing source, or a region not wholly inside w by h, is refused without a log
    // line; a dw or dh of 0 inside the bounds still passes.
    if (w <= 0 || h <= 0 || src->bytes == nullptr || src->length == 0 || sx < 0 || sy < 0 || sx + dw > w ||
        sy + dh > h || dw < 0 || dh < 0)
        return KAVOZ_BLIT_SILENT;
    const uint64_t len = src->length;
    bool bad = !valid_bpp(bpp) || stride < 0;
    // Only string sources are length-checked. The bytes must cover h whole strides and the packed
    // bits of h rows of w pixels; for example, w = 10, h = 2, bpp = 4 needs at least 2 * stride
    // and at least 10 bytes.
    if (!bad && check_length)
        bad = len < static_cast<uint64_t>(h) * static_cast<uint64_t>(stride) ||
              len < (static_cast<uint64_t>(h) * bpp * w + 7) / 8;
    // A view whose pitch or size does not fit the bitmap's 16-bit fields is
    // refused the same way.
    if (!bad) bad = stride > 0xFFFF || dw > 0xFFFF || dh > 0xFFFF;
    if (bad) {
        kavoz_Debug("blit:EBA size=%zu,w=%d,h=%d,bpp=%d,lbs=%d", src->length, static_cast<int>(w), static_cast<int>(h),
                    static_cast<int>(bpp), static_cast<int>(stride));
        return KAVOZ_BLIT_LOGGED;
    }
    // At 1 and 4 bpp a start that is not on a byte boundary moves to the next
    // whole byte.
    const int64_t sxb = (sx * bpp + 7) / 8;
    const int64_t first = sy * stride + sxb;
    // The view must not read past the bytes it was given: its width is cut
    // to what the last row still holds.
    if (dh > 0 && dw > 0) {
        const int64_t last_row = first + (dh - 1) * stride;
        const int64_t avail = static_cast<int64_t>(len) - last_row;
        if (avail <= 0) return KAVOZ_BLIT_SILENT;
        // fit counts the pixels that the bytes after the last row's start can hold. For example, 5
        // bytes left at 4 bpp gives 10, so a dw of 12 is cut to 10.
        const int64_t fit = avail * 8 / bpp;
        if (dw > fit) dw = fit;
        if (dw <= 0) return KAVOZ_BLIT_SILENT;
    }
    *view = kavoz_bitmap{};
    // An empty region keeps the source's first byte instead of an offset that may lie past the
    // end.
    view->data = const_cast<uint8_t *>(src->bytes) + (dh > 0 && dw > 0 ? first : 0);
    // size holds the source's whole length, capped at UINT32_MAX.
    view->size = static_cast<uint32_t>(len > UINT32_MAX ? UINT32_MAX : len);
    view->pitch = static_cast<uint16_t>(stride);
    view->width = static_cast<uint16_t>(dw);
    view->height = static_cast<uint16_t>(dh);
    view->bpp = static_cast<uint8_t>(bpp);
    view->flags = static_cast<uint8_t>(bmflags);
    return KAVOZ_BLIT_DRAWN;
}

kavoz_blit_result kavoz_disp_blit_region(kavoz_ram *ram, int32_t x, int32_t y, int32_t flags,
                                         const kavoz_blit_source *src, bool check_length, int32_t bmflags, int64_t sx,
                                         int64_t sy, int64_t dw, int64_t dh)
{
    kavoz_bitmap view;
    const kavoz_blit_result rc = kavoz_disp_blit_view(src, check_length, bmflags, sx, sy, dw, dh, &view);
    if (rc != KAVOZ_BLIT_DRAWN) return rc;
    // x and y are anchored only once the view is built; a refused blit returns before touching
    // them.
    kavoz_disp_anchor(flags, static_cast<int32_t>(dw), static_cast<int32_t>(dh), &x, &y);
    // kavoz_disp_blit then toggles bit 0 for an opaque view; the anchor bits stay in flags as
    // passed.
    kavoz_disp_blit(ram, x, y, flags, &view);
    return KAVOZ_BLIT_DRAWN;
}

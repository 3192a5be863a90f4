// Scaled and rotated bitmap draws.
#include "display/zoomrot.h"

#include <algorithm>
#include <cmath>

#include "display/bitmap.h"
#include "display/draw.h"
#include "display/ram.h"
#include "display/source_rows.h"

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;
// This caps each half of a rotated box: twice 2^24 still fits in int32_t, and every integer up to
// 2^24 is exact as a float.
constexpr int64_t kMaxHalfBox = int64_t{1} << 24;

inline const kavoz_pixel_ops &ops(const kavoz_ram *r) { return r->def->ops; }

// No bitplane mask (and at 8 bpp no read mask): pixels are stored raw.
bool plain_mode(const kavoz_ram *r)
{
    return r->hwstate->color_mask == 0xFF && (r->def->bpp != 8 || r->hwstate->read_mask8 == 0xFF);
}

// Sprite transparency of a source value on an indexed spec; direct-colour
// specs leave it to setPixelFromSprite's own colour-key and alpha rules.
bool transparent(const kavoz_ram *r, uint32_t c)
{
    const uint8_t *pal = r->drawstate->draw_pal;
    switch (r->def->bpp) {
    case 1:
    // At 1 and 4 bpp only the low 4 bits index the draw palette, and an entry above 15 marks that
    // colour transparent; for example, draw_pal[3] = 16 hides colour 3.
    case 4: return pal[c & 15] > 15;
    // At 8 bpp any non-zero draw-palette entry marks the source value transparent.
    case 8: return pal[c & 0xFF] != 0;
    default: return false;
    }
}

// One source pixel onto the draw target, raw (plain) or as a sprite pixel.
inline void put_pixel(kavoz_ram *r, bool plain, uint8_t *target, int32_t x, int32_t y, uint32_t c)
{
    // Plain mode writes the raw value into the given target and never consults transparency. The
    // sprite path skips transparent values and leaves the choice of target to setPixelFromSprite.
    if (plain)
        ops(r).setPixel(r, x, y, c, target);
    else if (!transparent(r, c))
        ops(r).setPixelFromSprite(r, x, y, c);
}

// The bitmap at the display spec's depth: itself, the shared converted copy,
// or, when it views the draw target (the screen or the sheet), a copy of its
// rows put aside, so the draw reads them as they were before it.
const kavoz_bitmap *at_spec_depth(kavoz_ram *r, const kavoz_bitmap *bm)
{
    // A bitmap at another depth goes through the conversion cache; callers stop when this returns
    // nullptr.
    if (bm->bpp != r->def->bpp) return kavoz_bitmap_cache_convert_get(bm, r->def->bpp);
    const uint8_t *t = kavoz_disp_target(r);
    const size_t target = static_cast<size_t>(t == r->screen ? r->def->height : r->def->sheet_height) * r->def->pitch;
    // This is the bitmap's extent in bytes: every row but the last at full pitch, plus only the
    // packed bytes of the last row.
    const size_t bytes =
        static_cast<size_t>(bm->height - 1) * bm->pitch + (static_cast<size_t>(bm->width) * bm->bpp + 7) / 8;
    // Only a bitmap whose bytes meet the draw target's bytes is copied; any other bitmap is drawn
    // from in place.
    if (!kavoz_pixels::bytes_meet(bm->data, bytes, t, target)) return bm;
    // thread_local keeps the returned bitmap alive after the call, but each call on the same
    // thread overwrites it, so the result must be used before at_spec_depth runs again.
    thread_local kavoz_bitmap aside;
    aside = *bm;
    uint8_t *copy = kavoz_pixels::aside_bytes(bytes);
    memcpy(copy, bm->data, bytes);
    aside.data = copy;
    return &aside;
}

bool direct_pair(const kavoz_bitmap *bm, uint8_t spec_bpp)
{
    // This is true when the spec's own blit can take the bitmap as it is: a matching depth, a
    // 16-bit bitmap on a 32-bit spec, or an 8-bit one on a 16- or 32-bit spec only when it carries
    // the matching palette.
    switch (bm->bpp) {
    case 8:
        return spec_bpp == 8 || (spec_bpp == 16 && bm->pal565 != nullptr) || (spec_bpp == 32 && bm->pal8888 != nullptr);
    case 16: return spec_bpp == 16 || spec_bpp == 32;
    case 32: return spec_bpp == 32;
    default: return false;
    }
}

int32_t trunc_sat(double v)
{
    // NaN is caught first because it fails both range checks; only values strictly inside the
    // 32-bit range are cast.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The scaled draw after the direct-blit test; the caches are trimmed by the caller.
void zoom_rows(kavoz_ram *ram, const kavoz_bitmap *bm, int32_t x, int32_t y, int32_t w, int32_t h, int32_t flags,
               bool plain)
{
    const kavoz_bitmap *src = at_spec_depth(ram, bm);
    if (src == nullptr) return;
    const kavoz_drawstate *d = ram->drawstate;
    // The camera offset is subtracted in 64 bits, so extreme x or camera values cannot overflow
    // before clipping.
    const int64_t X = static_cast<int64_t>(x) - d->camera_x, Y = static_cast<int64_t>(y) - d->camera_y;
    const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
    const int64_t x0 = std::max<int64_t>(X, c.x0), x1 = std::min<int64_t>(X + w, c.x1);
    const int64_t y0 = std::max<int64_t>(Y, c.y0), y1 = std::min<int64_t>(Y + h, c.y1);
    // For example, X = -5 and w = 20 with clip x0 = 0, x1 = 128 draws only columns 0 to 14.
    if (x0 >= x1 || y0 >= y1) return;

    const uint32_t H = src->height, D = static_cast<uint32_t>(h);
    uint32_t q, r;
    // The loop below uses q as the starting source row (counted from the bottom when mirrored) and
    // r as a remainder compared against D.
    if (!kavoz_bitmap_nearest_start(H, h, y0 - Y, &q, &r)) return;
    const bool mirror_y = (flags & KAVOZ_ZOOM_MIRROR_Y) != 0;
    int64_t row = mirror_y ? static_cast<int64_t>(H) - 1 - q : q;
    const int64_t dir = mirror_y ? -1 : 1;
    // Each destination row moves hq source rows, plus one more whenever the remainder wraps past
    // D. For example, H = 4, D = 3 gives hq = hm = 1 and, from r = 0, steps of 1, 1 and 2.
    const uint32_t hq = H / D, hm = H % D;

    const int32_t n = static_cast<int32_t>(x1 - x0);
    // map[i] is the source column for destination column x0 + i, already mirrored when mirroring
    // is asked for.
    const uint16_t *map =
        kavoz_bitmap_cache_xmap_get(src->width, w, static_cast<int32_t>(x0 - X), n, (flags & KAVOZ_ZOOM_MIRROR_X) != 0);
    if (map == nullptr) return;

    uint8_t *target = kavoz_disp_target(ram);
    const uint32_t pitch = ram->def->pitch;
    const kavoz_bitmap_pget_fn get = kavoz_bitmap_fn_pget_nosafe(src);
    // Whole-row copies are used only in plain mode at 8, 16 and 32 bpp, where a pixel is a whole
    // number of bytes; every other case draws pixel by pixel.
    void (*copy_row)(const uint8_t *, const uint16_t *, uint8_t *, int32_t) = nullptr;
    if (plain) {
        switch (src->bpp) {
        case 8: copy_row = kavoz_bitmap_copy_row8_map; break;
        case 16: copy_row = kavoz_bitmap_copy_row16_map; break;
        case 32: copy_row = kavoz_bitmap_copy_row32_map; break;
        default: break;
        }
    }
    for (int64_t dy = y0; dy < y1; ++dy) {
        const int32_t sr = static_cast<int32_t>(row);
        if (copy_row != nullptr) {
            // src->bpp / 8 is also the destination's bytes per pixel, because the converted source
            // has the spec's depth.
            uint8_t *drow = target + static_cast<size_t>(dy) * pitch + static_cast<size_t>(x0) * (src->bpp / 8);
            copy_row(src->data + static_cast<size_t>(sr) * src->pitch, map, drow, n);
        } else {
            for (int32_t i = 0; i < n; ++i)
                put_pixel(ram, plain, target, static_cast<int32_t>(x0 + i), static_cast<int32_t>(dy),
                          get(src, map[i], sr));
        }
        // This is the same test as r + hm < D, without forming the sum first.
        if (r < D - hm) {
            r += hm;
            row += dir * hq;
        } else {
            r = r + hm - D;
            row += dir * (hq + 1);
        }
    }
}

} // namespace

void kavoz_disp_zoomspr(kavoz_ram *ram, const kavoz_bitmap *bm, int32_t x, int32_t y, int32_t w, int32_t h,
                        int32_t flags)
{
    if (bm == nullptr || bm->data == nullptr || bm->width == 0 || bm->height == 0 || w <= 0 || h <= 0) return;
    const bool plain = plain_mode(ram);
    // An unscaled, unmirrored draw in plain mode, of a bitmap the spec's blit can take, goes
    // straight to that blit with flags 0. This skips both the row walk and the cache trims.
    if (w == bm->width && h == bm->height && !(flags & (KAVOZ_ZOOM_MIRROR_X | KAVOZ_ZOOM_MIRROR_Y)) && plain &&
        direct_pair(bm, ram->def->bpp)) {
        ops(ram).blit(ram, x, y, 0, bm);
        return;
    }
    zoom_rows(ram, bm, x, y, w, h, flags, plain);
    // The caches are trimmed after every scaled draw, whether or not it drew anything.
    kavoz_bitmap_cache_xmap_shrink();
    kavoz_bitmap_cache_convert_shrink();
}

void rotozoomSurfaceSizeTrig(int32_t width, int32_t height, int32_t *box_w, int32_t *box_h, float *sin_zoom,
                             float *cos_zoom, float angle, float zoom)
{
    const float rad = angle * kDegToRad;
    const float s = sinf(rad) * zoom, c = cosf(rad) * zoom;
    // Halves use integer division, so a width of 5 rotates about 2, not 2.5.
    const float hx = static_cast<float>(width / 2), hy = static_cast<float>(height / 2);
    const float cx = c * hx, cy = c * hy, sx = s * hx, sy = s * hy;
    // hw and hh are the largest horizontal and vertical reach of the four corners (±hx, ±hy) after
    // rotation and zoom.
    const float hw = std::max(std::max(fabsf(cx + sy), fabsf(cx - sy)), std::max(fabsf(-cx + sy), fabsf(-cx - sy)));
    const float hh = std::max(std::max(fabsf(sx + cy), fabsf(sx - cy)), std::max(fabsf(-sx + cy), fabsf(-sx - cy)));
    // A huge zoom would make the box overflow: each half is capped (the
    // pivot stays the box centre, so the visible part is unchanged).
    auto half = [](float v) -> int64_t {
        // NaN, as well as a reach at or over the cap, gives the cap.
        if (!(v == v) || v >= static_cast<float>(kMaxHalfBox)) return kMaxHalfBox;
        return static_cast<int64_t>(ceilf(v));
    };
    *box_w = static_cast<int32_t>(std::max<int64_t>(2 * half(hw), 2));
    *box_h = static_cast<int32_t>(std::max<int64_t>(2 * half(hh), 2));
    *sin_zoom = s;
    *cos_zoom = c;
}

void kavoz_disp_rotspr(kavoz_ram *ram, const kavoz_bitmap *bm, int32_t cx, int32_t cy, float angle, float zoom)
{
    if (bm == nullptr || bm->data == nullptr || bm->width == 0 || bm->height == 0) return;
    // A negative zoom is drawn as its magnitude, and anything smaller than 0.001 is drawn as
    // 0.001, which bounds k; an infinite zoom or angle draws nothing.
    zoom = std::max(fabsf(zoom), 0.001f);
    if (!std::isfinite(zoom) || !std::isfinite(angle)) return;
    int32_t bw, bh;
    float s, c;
    rotozoomSurfaceSizeTrig(bm->width, bm->height, &bw, &bh, &s, &c, angle, zoom);
    // s and c already carry one factor of zoom, so s * k is sin / zoom in 16.16. For example,
    // angle 0 and zoom 2 give c = 2, k = 16384 and cos_step = 32768, which is half a source pixel
    // per screen pixel.
    const float k = 65536.0f / (zoom * zoom);
    const int32_t sin_step = trunc_sat(static_cast<double>(s * k));
    const int32_t cos_step = trunc_sat(static_cast<double>(c * k));
    // In 64 bits the box corner can fall below INT32_MIN for a large box near the low end of the
    // range; such a draw is dropped.
    const int64_t left = static_cast<int64_t>(cx) - bw / 2, top = static_cast<int64_t>(cy) - bh / 2;
    if (left < INT32_MIN || top < INT32_MIN) return;
    _kavoz_disp_rotspr(ram, bm, static_cast<int32_t>(left), static_cast<int32_t>(top), bw, bh, bw / 2, bh / 2, sin_step,
                       cos_step);
}

void _kavoz_disp_rotspr(kavoz_ram *ram, const kavoz_bitmap *bm, int32_t left, int32_t top, int32_t box_w, int32_t box_h,
                        int32_t pivot_x, int32_t pivot_y, int32_t sin_step, int32_t cos_step)
{
    if (bm == nullptr || bm->data == nullptr || bm->width == 0 || bm->height == 0 || box_w <= 0 || box_h <= 0) return;
    const kavoz_bitmap *src = at_spec_depth(ram, bm);
    if (src != nullptr) {
        const kavoz_drawstate *d = ram->drawstate;
        const int64_t L = static_cast<int64_t>(left) - d->camera_x, T = static_cast<int64_t>(top) - d->camera_y;
        const int64_t sw = src->width, sh = src->height;
        // xd and yd are half the size difference between source and box in 16.16, which centres
        // the box over the source.
        const int64_t xd = (sw - box_w) * 32768, yd = (sh - box_h) * 32768;
        // At the pivot (j = pivot_x, i = pivot_y), u reduces to xd + pivot_x * 65536 and v to yd +
        // pivot_y * 65536, so a pivot at the box centre maps to the source centre.
        const int64_t ax = xd + (65536 - static_cast<int64_t>(cos_step)) * pivot_x;
        const int64_t ay = yd + static_cast<int64_t>(pivot_y) * 65536 - static_cast<int64_t>(sin_step) * pivot_x;
        // Only the part of the box inside the clip rectangle is walked, so
        // the work is bounded by the screen whatever the box size.
        const kavoz_disp_cliprect c = kavoz_disp_get_clip(ram);
        // Row and column limits are in box coordinates: the clip rectangle shifted by the box
        // corner, then cut to the box.
        const int64_t i0 = std::max<int64_t>(0, c.y0 - T), i1 = std::min<int64_t>(box_h, c.y1 - T);
        const int64_t j0 = std::max<int64_t>(0, c.x0 - L), j1 = std::min<int64_t>(box_w, c.x1 - L);
        const bool plain = plain_mode(ram);
        uint8_t *target = kavoz_disp_target(ram);
        const kavoz_bitmap_pget_fn get = kavoz_bitmap_fn_pget_nosafe(src);
        for (int64_t i = i0; i < i1; ++i) {
            const int64_t dd = pivot_y - i;
            // u and v start at column j0 of row i and then grow by cos_step and sin_step per
            // column, applying the rotation incrementally.
            int64_t u = ax + sin_step * dd + cos_step * j0;
            int64_t v = ay - cos_step * dd + sin_step * j0;
            const int32_t y = static_cast<int32_t>(T + i);
            for (int64_t j = j0; j < j1; ++j, u += cos_step, v += sin_step) {
                // Negative values are tested before the shift, and any point outside the source is
                // left undrawn rather than clamped.
                if (u < 0 || v < 0 || (u >> 16) >= sw || (v >> 16) >= sh) continue;
                put_pixel(ram, plain, target, static_cast<int32_t>(L + j), y,
                          get(src, static_cast<int32_t>(u >> 16), static_cast<int32_t>(v >> 16)));
            }
        }
    }
    // The conversion cache is trimmed even when no source was available.
    kavoz_bitmap_cache_convert_shrink();
}

void kavoz_disp_rotspr_sheet(kavoz_ram *ram, int32_t sx, int32_t sy, int32_t sw, int32_t sh, int32_t x, int32_t y,
                             float angle, float zoom)
{
    const kavoz_ramdef *d = ram->def;
    // The sheet's width comes from its tile columns, not from the spec's width.
    const int64_t sheet_w = static_cast<int64_t>(d->tiles_across) * 8, sheet_h = d->sheet_height;
    // The start byte is rounded down at 1 and 4 bpp.
    const int64_t start_byte = static_cast<int64_t>(sx) * d->bpp / 8;
    // For example, at 4 bpp, sx = 3 gives start_byte 1 and start_px 2.
    const int64_t start_px = start_byte * 8 / d->bpp;
    if (sx < 0 || sy < 0 || start_px >= sheet_w || sy >= sheet_h) return;
    kavoz_bitmap view{};
    view.data = ram->gfx + static_cast<size_t>(sy) * d->pitch + static_cast<size_t>(start_byte);
    view.size = static_cast<uint32_t>(sheet_h * d->pitch);
    view.pitch = static_cast<uint16_t>(d->pitch);
    // sw and sh are read as unsigned 16-bit values, so a negative size becomes large and is cut to
    // what remains of the sheet from the start pixel and row.
    view.width = static_cast<uint16_t>(std::min<int64_t>(static_cast<uint16_t>(sw), sheet_w - start_px));
    view.height = static_cast<uint16_t>(std::min<int64_t>(static_cast<uint16_t>(sh), sheet_h - sy));
    view.bpp = d->bpp;
    kavoz_disp_rotspr(ram, &view, x, y, angle, zoom);
}

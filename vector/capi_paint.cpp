// C interface: what every paint kind answers.

#include <math.h>

#include <algorithm>

#include "vector/paint.h"
#include "vector/render.h"
#include "vector/tvg.h"

using namespace tvg;

extern "C" {

// Deletion is refused while the reference count is above zero or a holder is recorded. In that
// case the handle stays valid and nothing changes.
Tvg_Result tvg_paint_del(Tvg_Paint paint)
{
    if (!paint) return TVG_RESULT_INVALID_ARGUMENT;
    Paint *p = toPaint(paint);
    // A paint somebody still holds stays alive.
    if (p->refCount() > 0 || p->holder() != Holder::None) return TVG_RESULT_INSUFFICIENT_CONDITION;
    delete p;
    return TVG_RESULT_SUCCESS;
}

// The count as the interface reports it: at most 65535 (the paint counts on).
static uint16_t reported(uint32_t count) { return (uint16_t)std::min<uint32_t>(count, UINT16_MAX); }

// The result is the count after ref(), passed through reported: 70000 references report as 65535.
// A null paint also reports 0, the same as a real count of zero.
uint16_t tvg_paint_ref(Tvg_Paint paint) { return paint ? reported(toPaint(paint)->ref()) : 0; }

// Whether the paint is destroyed when its count falls is decided by unref() from free. The count
// returned is clamped the same way as in ref.
uint16_t tvg_paint_unref(Tvg_Paint paint, bool free) { return paint ? reported(toPaint(paint)->unref(free)) : 0; }

uint16_t tvg_paint_get_ref(const Tvg_Paint paint) { return paint ? reported(toPaint(paint)->refCount()) : 0; }

Tvg_Result tvg_paint_set_free_hook(Tvg_Paint paint, void (*hook)(void *data), void *data)
{
    if (!paint) return TVG_RESULT_INVALID_ARGUMENT;
    // The data pointer is dropped when the hook is null, so after clearing the hook the getter
    // below returns null.
    toPaint(paint)->setFreeHook(hook, hook ? data : nullptr);
    return TVG_RESULT_SUCCESS;
}

void *tvg_paint_get_free_hook_data(const Tvg_Paint paint) { return paint ? toPaint(paint)->freeHookData() : nullptr; }

Tvg_Result tvg_paint_scale(Tvg_Paint paint, float factor)
{
    if (!paint) return TVG_RESULT_INVALID_ARGUMENT;
    // scale(), rotate() and translate() report false when they cannot apply the change. That false
    // maps to INSUFFICIENT_CONDITION, while a null paint maps to INVALID_ARGUMENT.
    return toPaint(paint)->scale(factor) ? TVG_RESULT_SUCCESS : TVG_RESULT_INSUFFICIENT_CONDITION;
}

Tvg_Result tvg_paint_rotate(Tvg_Paint paint, float degree)
{
    if (!paint) return TVG_RESULT_INVALID_ARGUMENT;
    return toPaint(paint)->rotate(degree) ? TVG_RESULT_SUCCESS : TVG_RESULT_INSUFFICIENT_CONDITION;
}

Tvg_Result tvg_paint_translate(Tvg_Paint paint, float x, float y)
{
    if (!paint) return TVG_RESULT_INVALID_ARGUMENT;
    return toPaint(paint)->translate(x, y) ? TVG_RESULT_SUCCESS : TVG_RESULT_INSUFFICIENT_CONDITION;
}

Tvg_Result tvg_paint_set_transform(Tvg_Paint paint, const Tvg_Matrix *m)
{
    if (!paint || !m) return TVG_RESULT_INVALID_ARGUMENT;
    Matrix t;
    // The static_assert checks that both matrix types have the same size, because nine floats from
    // e11 onward are copied between them.
    static_assert(sizeof(Matrix) == sizeof(Tvg_Matrix), "matrix layouts match");
    // The values go into a local Matrix first and reach the paint only through setTransform(), not
    // by writing its fields.
    std::copy(&m->e11, &m->e11 + 9, &t.e11);
    toPaint(paint)->setTransform(t);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_paint_get_transform(Tvg_Paint paint, Tvg_Matrix *m)
{
    if (!paint || !m) return TVG_RESULT_INVALID_ARGUMENT;
    const Matrix &t = toPaint(paint)->transform();
    std::copy(&t.e11, &t.e11 + 9, &m->e11);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_paint_set_opacity(Tvg_Paint paint, uint8_t opacity)
{
    if (!paint) return TVG_RESULT_INVALID_ARGUMENT;
    // Any value 0 to 255 is stored unchanged, with no range to check for a uint8_t.
    toPaint(paint)->opacity = opacity;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_paint_get_opacity(const Tvg_Paint paint, uint8_t *opacity)
{
    if (!paint || !opacity) return TVG_RESULT_INVALID_ARGUMENT;
    *opacity = toPaint(paint)->opacity;
    return TVG_RESULT_SUCCESS;
}

Tvg_Paint tvg_paint_duplicate(Tvg_Paint paint) { return paint ? toHandle(toPaint(paint)->duplicate()) : nullptr; }

bool tvg_paint_intersects(Tvg_Paint paint, int32_t x, int32_t y, int32_t w, int32_t h)
{
    // An area with zero or negative width or height never intersects, and neither does a null
    // paint.
    if (!paint || w <= 0 || h <= 0) return false;
    Paint *p = toPaint(paint);
    Bounds b;
    // A paint without bounds cannot cover any pixel, so no rendering is tried.
    if (!p->aabb(b)) return false;
    // Only the part of the area the paint may reach is drawn and looked at.
    double ix0 = std::max<double>(x, floor(b.minx)), iy0 = std::max<double>(y, floor(b.miny));
    // The test area is cut to the bounding box rounded outward, using doubles so that x + w cannot
    // overflow int32. For example, x 0 and w 100 with a box from 10.3 to 50.7 give ix0 10 and ix1
    // 51.
    double ix1 = std::min<double>((double)x + w, ceil(b.maxx)), iy1 = std::min<double>((double)y + h, ceil(b.maxy));
    if (ix1 <= ix0 || iy1 <= iy0) return false;
    // Each side is capped at 4096 pixels. Only the top-left 4096 by 4096 part of a larger overlap
    // is rendered and scanned.
    int aw = (int)std::min(ix1 - ix0, 4096.0), ah = (int)std::min(iy1 - iy0, 4096.0);
    RenderContext ctx;
    ctx.ox = (int)ix0;
    ctx.oy = (int)iy0;
    ctx.width = aw;
    ctx.height = ah;
    // The layer takes its size and origin from ctx, so ctx must be filled in first. If the layer
    // is not ok, the answer is false.
    Layer layer(ctx);
    if (!layer.ok()) return false;
    ctx.cr = layer.cr;
    // The paint is rendered with p->parentWorld() as the transform above it.
    renderPaint(ctx, *p, p->parentWorld());
    const uint32_t *px = layer.pixels();
    int stride = layer.stride();
    for (int yy = 0; yy < ah; ++yy) {
        for (int xx = 0; xx < aw; ++xx) {
            // A pixel whose top byte is non-zero counts as covered, and the first one found ends
            // the search. The row offset is computed in size_t before adding the column.
            if (px[(size_t)yy * stride + xx] >> 24) return true;
        }
    }
    return false;
}

Tvg_Result tvg_paint_get_aabb(const Tvg_Paint paint, float *x, float *y, float *w, float *h)
{
    if (!paint) return TVG_RESULT_INVALID_ARGUMENT;
    Bounds b;
    // When aabb() fails, nothing is written and INSUFFICIENT_CONDITION is returned. Width and
    // height are max minus min, and each output may be null.
    if (!toPaint(paint)->aabb(b)) return TVG_RESULT_INSUFFICIENT_CONDITION;
    if (x) *x = b.minx;
    if (y) *y = b.miny;
    if (w) *w = b.maxx - b.minx;
    if (h) *h = b.maxy - b.miny;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_paint_get_obb(const Tvg_Paint paint, Tvg_Point *pt4)
{
    if (!paint || !pt4) return TVG_RESULT_INVALID_ARGUMENT;
    Paint *p = toPaint(paint);
    Bounds b;
    // Bounds are taken in the paint's own space (identity) and their corners are then mapped by
    // world(). The four points therefore follow a rotation instead of forming an axis-aligned box.
    // pt4 must hold four points, in the order min/min, max/min, max/max, min/max.
    p->bounds(identity(), b);
    if (b.empty) return TVG_RESULT_INSUFFICIENT_CONDITION;
    Matrix m = p->world();
    Point corners[4] = {{b.minx, b.miny}, {b.maxx, b.miny}, {b.maxx, b.maxy}, {b.minx, b.maxy}};
    for (int i = 0; i < 4; ++i) {
        Point q = m * corners[i];
        pt4[i].x = q.x;
        pt4[i].y = q.y;
    }
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_paint_set_mask_method(Tvg_Paint paint, Tvg_Paint target, Tvg_Mask_Method method)
{
    if (!paint) return TVG_RESULT_INVALID_ARGUMENT;
    // target is converted even when null and handed to setMask(), which decides what a null target
    // or a given method means.
    return toPaint(paint)->setMask(toPaint(target), method);
}

Tvg_Result tvg_paint_get_mask_method(const Tvg_Paint paint, const Tvg_Paint *target, Tvg_Mask_Method *method)
{
    if (!paint || !method) return TVG_RESULT_INVALID_ARGUMENT;
    Paint *p = toPaint(paint);
    // A non-null target that differs from the current mask target is refused. A null target
    // pointer, or one pointing at null, skips the check, and only the method is written.
    if (target && *target && toPaint(*target) != p->maskTarget()) return TVG_RESULT_INSUFFICIENT_CONDITION;
    *method = p->maskMethod();
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_paint_set_clip(Tvg_Paint paint, Tvg_Paint clipper)
{
    if (!paint) return TVG_RESULT_INVALID_ARGUMENT;
    // A null clipper is handed on to setClip(), whose result is returned.
    return toPaint(paint)->setClip(toPaint(clipper));
}

Tvg_Paint tvg_paint_get_clip(const Tvg_Paint paint) { return paint ? toHandle(toPaint(paint)->clip()) : nullptr; }

Tvg_Paint tvg_paint_get_parent(const Tvg_Paint paint) { return paint ? toHandle(toPaint(paint)->parent()) : nullptr; }

Tvg_Result tvg_paint_get_type(const Tvg_Paint paint, Tvg_Type *type)
{
    if (!paint || !type) return TVG_RESULT_INVALID_ARGUMENT;
    *type = (Tvg_Type)toPaint(paint)->type();
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_paint_set_blend_method(Tvg_Paint paint, Tvg_Blend_Method method)
{
    if (!paint) return TVG_RESULT_INVALID_ARGUMENT;
    // NORMAL through ADD inclusive are accepted, plus COMPOSITION on its own. Every other value is
    // refused and blend is left unchanged.
    if ((method < TVG_BLEND_METHOD_NORMAL || method > TVG_BLEND_METHOD_ADD) && method != TVG_BLEND_METHOD_COMPOSITION)
        return TVG_RESULT_INVALID_ARGUMENT;
    toPaint(paint)->blend = method;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_paint_set_visible(Tvg_Paint paint, bool visible)
{
    if (!paint) return TVG_RESULT_INVALID_ARGUMENT;
    toPaint(paint)->visible = visible;
    return TVG_RESULT_SUCCESS;
}

// A null paint reports false, the same as a hidden one.
bool tvg_paint_get_visible(const Tvg_Paint paint) { return paint ? toPaint(paint)->visible : false; }

Tvg_Result tvg_paint_set_id(Tvg_Paint paint, uint32_t id)
{
    if (!paint) return TVG_RESULT_INVALID_ARGUMENT;
    toPaint(paint)->id = id;
    return TVG_RESULT_SUCCESS;
}

// A null paint reports id 0, the same as a paint whose id is 0.
uint32_t tvg_paint_get_id(const Tvg_Paint paint) { return paint ? toPaint(paint)->id : 0; }

} // extern "C"

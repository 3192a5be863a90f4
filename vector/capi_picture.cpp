// C interface: pictures. Every call refuses a paint of another kind.

#include "vector/bitmap_loader.h"
#include "vector/picture.h"
#include "vector/tvg.h"

using namespace tvg;

namespace {

// Gives back null for a null handle or a paint of another kind, which every call below turns into
// INVALID_ARGUMENT.
Picture *picture(Tvg_Paint p)
{
    Paint *paint = toPaint(p);
    return paint && paint->type() == Type::Picture ? static_cast<Picture *>(paint) : nullptr;
}

} // namespace

extern "C" {

// With std::nothrow a failed allocation yields null instead of throwing, and that null goes to
// toHandle.
Tvg_Paint tvg_picture_new(void) { return toHandle(static_cast<Paint *>(new (std::nothrow) Picture())); }

Tvg_Result tvg_picture_load(Tvg_Paint paint, const char *path)
{
    Picture *p = picture(paint);
    // The Picture's own load result is returned unchanged; this wrapper only checks the kind.
    return p ? p->load(path) : TVG_RESULT_INVALID_ARGUMENT;
}

// Takes no paint: the text comes from tvg::loadReason(), not from any picture handle.
const char *tvg_picture_load_reason(void) { return tvg::loadReason().c_str(); }

Tvg_Result tvg_picture_set_pixel_room(size_t bytes)
{
    // The room is set on BitmapLoader itself rather than on one picture, and the call always
    // reports success.
    BitmapLoader::setPixelRoom(bytes);
    return TVG_RESULT_SUCCESS;
}

// Returns whatever BitmapLoader::pixelRefusal() holds, with no picture involved.
size_t tvg_picture_pixel_refusal(void) { return BitmapLoader::pixelRefusal(); }

Tvg_Result tvg_picture_load_raw(Tvg_Paint paint, const uint32_t *data, uint32_t w, uint32_t h, Tvg_Colorspace cs,
                                bool copy)
{
    Picture *p = picture(paint);
    // The copy flag and colourspace pass unchanged to load(), which decides whether data must
    // outlive the picture.
    return p ? p->load(data, w, h, cs, copy) : TVG_RESULT_INVALID_ARGUMENT;
}

Tvg_Result tvg_picture_load_data(Tvg_Paint paint, const char *data, uint32_t size, const char *mimetype,
                                 const char *rpath, bool copy)
{
    Picture *p = picture(paint);
    return p ? p->load(data, size, mimetype, rpath, copy) : TVG_RESULT_INVALID_ARGUMENT;
}

Tvg_Result tvg_picture_set_size(Tvg_Paint paint, float w, float h)
{
    Picture *p = picture(paint);
    return p ? p->setSize(w, h) : TVG_RESULT_INVALID_ARGUMENT;
}

Tvg_Result tvg_picture_get_size(const Tvg_Paint paint, float *w, float *h)
{
    Picture *p = picture(paint);
    if (!p) return TVG_RESULT_INVALID_ARGUMENT;
    float pw, ph;
    // The result of getSize() decides the code: false gives INSUFFICIENT_CONDITION, while the
    // outputs are still written.
    bool ok = p->getSize(&pw, &ph);
    if (w) *w = pw;
    if (h) *h = ph;
    return ok ? TVG_RESULT_SUCCESS : TVG_RESULT_INSUFFICIENT_CONDITION;
}

Tvg_Result tvg_picture_set_origin(Tvg_Paint paint, float x, float y)
{
    Picture *p = picture(paint);
    if (!p) return TVG_RESULT_INVALID_ARGUMENT;
    p->setOrigin(x, y);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_picture_get_origin(const Tvg_Paint paint, float *x, float *y)
{
    Picture *p = picture(paint);
    if (!p) return TVG_RESULT_INVALID_ARGUMENT;
    float ox, oy;
    p->getOrigin(&ox, &oy);
    if (x) *x = ox;
    if (y) *y = oy;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_picture_set_filter(Tvg_Paint paint, Tvg_Filter_Method method)
{
    Picture *p = picture(paint);
    // Only BILINEAR and NEAREST are accepted. Any other value, like a wrong paint kind, gives
    // INVALID_ARGUMENT and leaves filter unchanged.
    if (!p || (method != TVG_FILTER_METHOD_BILINEAR && method != TVG_FILTER_METHOD_NEAREST))
        return TVG_RESULT_INVALID_ARGUMENT;
    p->filter = method;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_picture_set_accessible(Tvg_Paint paint, bool accessible)
{
    Picture *p = picture(paint);
    if (!p) return TVG_RESULT_INVALID_ARGUMENT;
    p->accessible = accessible;
    return TVG_RESULT_SUCCESS;
}

Tvg_Paint tvg_picture_get_paint(Tvg_Paint paint, uint32_t id)
{
    Picture *p = picture(paint);
    // The element with that id is looked up with element(). A non-picture gives null.
    return p ? toHandle(p->element(id)) : nullptr;
}

} // extern "C"

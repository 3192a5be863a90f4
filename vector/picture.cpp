// Pictures: loader content placed in the paint tree.
#include "vector/picture.h"

#include <math.h>

#include <memory>

#include "vector/render.h"
#include "vector/svg_loader.h"

namespace tvg {

namespace {

// One id'd element of an SVG picture, drawn alone at the picture's size.
// Elements (and copies of them) may outlive their picture: they then draw
// nothing and have no bounds.
class SvgElement : public Picture {
public:
    // The element keeps the loader by adding one to its sharing count, and `of` points at a cell
    // that the host picture nulls when it is destroyed.
    SvgElement(Loader *l, const char *name, std::shared_ptr<const Picture *> of) : name(name), host(std::move(of))
    {
        ++l->sharing;
        loader = l;
    }
    // Fails once the host picture is gone (the cell is null) or has no content. Otherwise the
    // element takes the host's current size, so resizing the picture resizes its elements.
    bool hostSize(float *dw, float *dh) const { return *host && (*host)->getSize(dw, dh); }
    void draw(RenderContext &ctx, const Matrix &m) override
    {
        float dw, dh;
        if (!hostSize(&dw, &dh)) return;
        cairo_save(ctx.cr);
        // Unlike Picture::draw, no origin shift is applied. cairo_save and cairo_restore keep the
        // matrix change from reaching later paints.
        if (setMatrix(ctx.cr, m)) static_cast<SvgLoader *>(loader)->drawElement(ctx.cr, name.c_str(), dw, dh);
        cairo_restore(ctx.cr);
    }
    void bounds(const Matrix &m, Bounds &b) const override
    {
        float dw, dh, x, y, w, h;
        if (!hostSize(&dw, &dh)) return;
        if (!static_cast<SvgLoader *>(loader)->elementBounds(name.c_str(), dw, dh, &x, &y, &w, &h)) return;
        // The element's box at the host size, as four corners through m. A rotated box then adds
        // its enclosing axis-aligned box to b.
        for (Point p : {Point{x, y}, Point{x + w, y}, Point{x + w, y + h}, Point{x, y + h}}) {
            Point q = m * p;
            b.add(q.x, q.y);
        }
    }
    // The copy shares the same loader and host cell, so it too stops drawing when the host goes.
    // The constructor adds the copy's share to the loader.
    Paint *duplicateContent() const override { return new (std::nothrow) SvgElement(loader, name.c_str(), host); }
    bool visitChildren(const std::function<bool(Paint *)> &fn) override { return true; }

private:
    std::string name;
    std::shared_ptr<const Picture *> host;
};

Matrix shift(float x, float y)
{
    Matrix t = identity();
    t.e13 = x;
    t.e23 = y;
    return t;
}

} // namespace

Picture::~Picture()
{
    // Tells every element, and every copy of one, that this picture is gone before they stop being
    // owned here.
    if (self) *self = nullptr;
    for (Paint *e : elements) {
        e->detach();
        // Releases the reference each element took in buildElements.
        e->unref(true);
    }
    if (loader) LoaderMgr::retrieve(loader);
}

Tvg_Result Picture::take(Loader *l)
{
    if (l == loader) {
        // Asked to take the loader it already holds, the picture hands back the extra user and
        // does not read the content again.
        LoaderMgr::retrieve(l); // the cache hit's extra user
        return TVG_RESULT_SUCCESS;
    }
    if (loader) LoaderMgr::retrieve(loader);
    loader = l;
    // A failed read still leaves the loader held, so a further load reports insufficient
    // condition.
    return l->read() ? TVG_RESULT_SUCCESS : TVG_RESULT_UNKNOWN;
}

Tvg_Result Picture::load(const char *path)
{
    if (!path) return TVG_RESULT_INVALID_ARGUMENT;
    if (loader) return TVG_RESULT_INSUFFICIENT_CONDITION;
    LoaderOps ops;
    ops.kind = LOADER_KIND_PICTURE;
    ops.resolver = resolver;
    ops.accessible = accessible;
    bool invalid = false;
    Loader *l = LoaderMgr::loader(path, ops, &invalid);
    // LoaderMgr sets `invalid` to tell a bad path apart from content no loader supports.
    if (!l) return invalid ? TVG_RESULT_INVALID_ARGUMENT : TVG_RESULT_NOT_SUPPORTED;
    return take(l);
}

Tvg_Result Picture::load(const char *data, uint32_t size, const char *mime, const char *rpath, bool copy)
{
    if (!data || size == 0) return TVG_RESULT_INVALID_ARGUMENT;
    if (loader) return TVG_RESULT_INSUFFICIENT_CONDITION;
    LoaderOps ops;
    ops.kind = LOADER_KIND_PICTURE;
    ops.resolver = resolver;
    ops.rpath = rpath;
    ops.accessible = accessible;
    Loader *l = LoaderMgr::loader(data, size, mime, ops, copy);
    if (!l) return TVG_RESULT_NOT_SUPPORTED;
    return take(l);
}

Tvg_Result Picture::load(const uint32_t *data, uint32_t w, uint32_t h, Tvg_Colorspace cs, bool copy)
{
    if (!data || w == 0 || h == 0) return TVG_RESULT_INVALID_ARGUMENT;
    if (loader) return TVG_RESULT_INSUFFICIENT_CONDITION;
    Loader *l = LoaderMgr::loader(data, w, h, (PixelSpace)cs, copy);
    if (!l) return TVG_RESULT_NOT_SUPPORTED;
    return take(l);
}

Tvg_Result Picture::setSize(float w, float h)
{
    // The negated comparisons also reject NaN. Zero is allowed and means the loader's natural
    // size.
    if (!(w >= 0) || !(h >= 0) || !isfinite(w) || !isfinite(h)) return TVG_RESULT_INVALID_ARGUMENT;
    sw = w;
    sh = h;
    return TVG_RESULT_SUCCESS;
}

bool Picture::getSize(float *w, float *h) const
{
    if (!loader) {
        *w = *h = 0;
        return false;
    }
    *w = sw > 0 ? sw : loader->w;
    *h = sh > 0 ? sh : loader->h;
    return true;
}

void Picture::drawContent(cairo_t *cr, float dw, float dh)
{
    loader->draw(cr, dw, dh, filter == TVG_FILTER_METHOD_NEAREST);
}

void Picture::draw(RenderContext &ctx, const Matrix &m)
{
    float dw, dh;
    if (!getSize(&dw, &dh) || !(dw > 0) || !(dh > 0)) return;
    cairo_save(ctx.cr);
    // The origin is a fraction of the drawn size. With ox 0.5 and dw 200, the content moves 100
    // left, centring it on the paint's position.
    if (setMatrix(ctx.cr, m * shift(-ox * dw, -oy * dh))) drawContent(ctx.cr, dw, dh);
    cairo_restore(ctx.cr);
}

void Picture::bounds(const Matrix &m, Bounds &b) const
{
    float dw, dh;
    if (!getSize(&dw, &dh) || !(dw > 0) || !(dh > 0)) return;
    // The same rectangle draw covers, so bounds and drawing agree.
    float x = -ox * dw, y = -oy * dh;
    for (Point p : {Point{x, y}, Point{x + dw, y}, Point{x + dw, y + dh}, Point{x, y + dh}}) {
        Point q = m * p;
        b.add(q.x, q.y);
    }
}

Paint *Picture::duplicateContent() const
{
    auto *d = new (std::nothrow) Picture();
    if (!d) return nullptr;
    if (loader) {
        ++loader->sharing; // the copy draws the same content
        d->loader = loader;
    }
    d->sw = sw;
    d->sh = sh;
    d->ox = ox;
    d->oy = oy;
    d->filter = filter;
    // Elements are not copied. A copy builds its own on its first visit, if its loader is an SVG
    // with entries.
    d->accessible = accessible;
    d->resolver = resolver;
    return d;
}

void Picture::buildElements()
{
    if (elementsBuilt) return;
    // Set before the checks, so the elements are made at most once. Setting `accessible` after the
    // first visit or element lookup has no effect.
    elementsBuilt = true;
    if (!accessible || !loader || loader->type != FileType::Svg) return;
    const AccessEntry *e;
    uint32_t n = loader->entries(&e);
    if (n == 0) return;
    try {
        // If this allocation fails, the picture simply has no elements.
        self = std::make_shared<const Picture *>(this);
    } catch (...) {
        return;
    }
    for (uint32_t i = 0; i < n; ++i) {
        auto *el = new (std::nothrow) SvgElement(loader, e[i].name, self);
        // Out of memory, the elements made so far are kept.
        if (!el) break;
        el->id = e[i].id;
        // The picture holds one reference to each element until its destructor.
        el->ref();
        el->attach(Holder::Scene, this);
        elements.push_back(el);
    }
}

bool Picture::visitChildren(const std::function<bool(Paint *)> &fn)
{
    buildElements();
    for (Paint *e : elements)
        if (!fn(e)) return false;
    return true;
}

Paint *Picture::element(uint32_t id)
{
    buildElements();
    // The first element with a matching id wins when ids repeat.
    for (Paint *e : elements)
        if (e->id == id) return e;
    return nullptr;
}

} // namespace tvg

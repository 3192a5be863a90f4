/*
 * Groups paints so they draw, measure and copy as one, in the order of kids. Without effects each
 * child draws straight through; with effects they draw into a layer, which is changed and then
 * laid on the caller's context.
 */
#include "vector/scene.h"

#include <algorithm>

namespace tvg {

Scene::~Scene() { remove(nullptr); }

void Scene::draw(RenderContext &ctx, const Matrix &m)
{
    if (effects.empty()) {
        for (Paint *p : kids) renderPaint(ctx, *p, m);
        return;
    }
    Layer layer(ctx);
    if (!layer.ok()) return;
    RenderContext inner = ctx;
    inner.cr = layer.cr;
    // Children draw through the layer's cairo context, not straight into target pixels, so the
    // effects see all they drew.
    inner.target = nullptr;
    for (Paint *p : kids) renderPaint(inner, *p, m);
    cairo_surface_flush(layer.surface);
    applyEffects(effects, layer, scaleOf(m));
    // The layer holds device pixels, so it is laid with no transform.
    cairo_identity_matrix(ctx.cr);
    cairo_set_source_surface(ctx.cr, layer.surface, 0, 0);
    cairo_paint(ctx.cr);
}

void Scene::bounds(const Matrix &m, Bounds &b) const
{
    for (const Paint *p : kids) {
        if (p->visible) p->bounds(m * p->transform(), b);
    }
}

Paint *Scene::duplicateContent() const
{
    Scene *s = new Scene();
    for (const Paint *p : kids) {
        // A child that yields no copy is left out of the new scene.
        if (Paint *d = p->duplicate()) s->add(d);
    }
    s->effects = effects;
    return s;
}

bool Scene::visitChildren(const std::function<bool(Paint *)> &fn)
{
    // A copy: the visitor may let go of paints.
    std::vector<Paint *> list = kids;
    for (Paint *p : list) {
        if (!fn(p)) return false;
    }
    return true;
}

Tvg_Result Scene::add(Paint *p) { return insert(p, nullptr); }

Tvg_Result Scene::insert(Paint *p, Paint *before) { return insertChild(kids, p, before, Holder::Scene, this); }

Tvg_Result Scene::remove(Paint *p) { return removeChild(kids, p); }

} // namespace tvg

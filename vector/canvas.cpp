#include "vector/canvas.h"

#include <algorithm>
#include <atomic>

#include "vector/engine.h"
#include "vector/loader.h"
#include "vector/render.h"
#include "vector/scene.h"
#include "vector/shape.h"
#include "vector/workers.h"

namespace tvg {

namespace {

// Shapes and scenes without effects draw only from their own state and
// need no neighbouring pixels, so bands of the target can draw at once.
// Counts the path points met on the way, for how much work the tree is.
bool bandable(Paint *p, size_t &points)
{
    if (p->type() == Type::Scene && !static_cast<Scene *>(p)->effects.empty()) return false;
    if (p->type() != Type::Scene && p->type() != Type::Shape) return false;
    if (p->type() == Type::Shape) points += static_cast<Shape *>(p)->pts.size();
    if (p->maskTarget() && !bandable(p->maskTarget(), points)) return false;
    bool ok = true;
    p->visitChildren([&](Paint *c) {
        ok = bandable(c, points);
        return ok;
    });
    return ok;
}

// The shapes a banded draw will fill or stroke, with their world matrices
// (as the renderer places them).
void collectShapes(Paint *p, const Matrix &parent, std::vector<std::pair<Shape *, Matrix>> &out)
{
    if (!p->visible || p->opacity == 0) return;
    Matrix m = parent * p->transform();
    if (p->type() == Type::Shape) out.emplace_back(static_cast<Shape *>(p), m);
    if (p->maskTarget()) collectShapes(p->maskTarget(), parent, out);
    p->visitChildren([&](Paint *c) {
        collectShapes(c, m, out);
        return true;
    });
}

void prepareAll(Paint *p)
{
    p->prepare();
    if (p->clip()) prepareAll(p->clip());
    if (p->maskTarget()) prepareAll(p->maskTarget());
    p->visitChildren([](Paint *c) {
        prepareAll(c);
        return true;
    });
}

inline uint32_t swapRB(uint32_t px) { return (px & 0xff00ff00u) | ((px >> 16) & 0xffu) | ((px & 0xffu) << 16); }

// Target pixels to cairo's premultiplied ARGB and back, for the other layouts.
void toArgbPremul(uint32_t *row, int n, Tvg_Colorspace cs)
{
    bool abgr = cs == TVG_COLORSPACE_ABGR8888 || cs == TVG_COLORSPACE_ABGR8888S;
    bool straight = cs == TVG_COLORSPACE_ARGB8888S || cs == TVG_COLORSPACE_ABGR8888S;
    for (int i = 0; i < n; ++i) {
        uint32_t px = abgr ? swapRB(row[i]) : row[i];
        if (straight) {
            uint32_t a = px >> 24;
            uint32_t r = ((px >> 16) & 0xff) * a / 255, g = ((px >> 8) & 0xff) * a / 255, b = (px & 0xff) * a / 255;
            px = (a << 24) | (r << 16) | (g << 8) | b;
        }
        row[i] = px;
    }
}

void fromArgbPremul(uint32_t *row, int n, Tvg_Colorspace cs)
{
    bool abgr = cs == TVG_COLORSPACE_ABGR8888 || cs == TVG_COLORSPACE_ABGR8888S;
    bool straight = cs == TVG_COLORSPACE_ARGB8888S || cs == TVG_COLORSPACE_ABGR8888S;
    for (int i = 0; i < n; ++i) {
        uint32_t px = row[i];
        if (straight) {
            uint32_t a = px >> 24;
            if (a && a < 255) {
                uint32_t r = std::min(255u, ((px >> 16) & 0xff) * 255 / a);
                uint32_t g = std::min(255u, ((px >> 8) & 0xff) * 255 / a);
                uint32_t b = std::min(255u, (px & 0xff) * 255 / a);
                px = (a << 24) | (r << 16) | (g << 8) | b;
            }
        }
        row[i] = abgr ? swapRB(px) : px;
    }
}

} // namespace

Canvas::Canvas(uint32_t options) : antialias(!(options & TVG_ENGINE_OPTION_ALIASED)) {}

Canvas::~Canvas() { remove(nullptr); }

Tvg_Result Canvas::setTarget(uint32_t *buf, uint32_t s, uint32_t w, uint32_t h, Tvg_Colorspace space)
{
    if (status == Status::Drawing) return TVG_RESULT_INSUFFICIENT_CONDITION;
    if (!buf || w == 0 || h == 0 || s < w || w > 32767 || h > 32767) return TVG_RESULT_INVALID_ARGUMENT;
    if (space != TVG_COLORSPACE_ABGR8888 && space != TVG_COLORSPACE_ARGB8888 && space != TVG_COLORSPACE_ABGR8888S &&
        space != TVG_COLORSPACE_ARGB8888S)
        return TVG_RESULT_INVALID_ARGUMENT;
    buffer = buf;
    stride = s;
    width = w;
    height = h;
    cs = space;
    // Raster pictures decoded from now on are stored in the target's layout.
    ImageLoader::canvasSpace = (uint8_t)space;
    vx = vy = 0;
    vw = (int32_t)w;
    vh = (int32_t)h;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result Canvas::setViewport(int32_t x, int32_t y, int32_t w, int32_t h)
{
    if (status == Status::Drawing) return TVG_RESULT_INSUFFICIENT_CONDITION;
    if (w < 0 || h < 0) return TVG_RESULT_INVALID_ARGUMENT;
    vx = x;
    vy = y;
    vw = w;
    vh = h;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result Canvas::add(Paint *p) { return insert(p, nullptr); }

Tvg_Result Canvas::insert(Paint *p, Paint *before)
{
    if (!p) return TVG_RESULT_INVALID_ARGUMENT;
    if (status == Status::Drawing) return TVG_RESULT_INSUFFICIENT_CONDITION;
    return insertChild(list, p, before, Holder::Canvas, nullptr);
}

Tvg_Result Canvas::remove(Paint *p)
{
    if (status == Status::Drawing) return TVG_RESULT_INSUFFICIENT_CONDITION;
    return removeChild(list, p);
}

Tvg_Result Canvas::update(Paint *p)
{
    if (status == Status::Drawing) return TVG_RESULT_INSUFFICIENT_CONDITION;
    if (p && std::find(list.begin(), list.end(), p) == list.end()) return TVG_RESULT_INVALID_ARGUMENT;
    return TVG_RESULT_SUCCESS;
}

Tvg_Result Canvas::draw(bool clear)
{
    if (status == Status::Drawing) return TVG_RESULT_INSUFFICIENT_CONDITION;
    if (!buffer) return TVG_RESULT_INSUFFICIENT_CONDITION;
    for (Paint *p : list) prepareAll(p);
    // Shapes keep outlines they made for a matrix; within one draw they are
    // checked against the path once.
    static std::atomic<uint32_t> draws{0};
    frame = ++draws;
    if (frame == 0) frame = ++draws;

    // The area drawn: the viewport within the target.
    int32_t x0 = std::max(vx, 0), y0 = std::max(vy, 0);
    int32_t x1 = (int32_t)std::min<int64_t>((int64_t)vx + vw, width);
    int32_t y1 = (int32_t)std::min<int64_t>((int64_t)vy + vh, height);
    status = Status::Drawing;
    if (x1 <= x0 || y1 <= y0) return TVG_RESULT_SUCCESS;
    int aw = x1 - x0, ah = y1 - y0;

    uint32_t *origin = buffer + (size_t)y0 * stride + x0;
    bool convert = cs != TVG_COLORSPACE_ARGB8888 && !list.empty();
    // Rows from..from+n-1 of the area made ready to draw on, and turned
    // back into the target's layout once drawn.
    auto before = [&](int from, int n) {
        for (int y = from; y < from + n; ++y) {
            uint32_t *row = origin + (size_t)y * stride;
            if (clear)
                std::fill(row, row + aw, 0u);
            else if (convert)
                toArgbPremul(row, aw, cs);
        }
    };
    auto after = [&](int from, int n) {
        if (!convert) return;
        for (int y = from; y < from + n; ++y) fromArgbPremul(origin + (size_t)y * stride, aw, cs);
    };
    if (list.empty()) {
        before(0, ah);
        return TVG_RESULT_SUCCESS;
    }

    // Trees of shapes and plain scenes draw in horizontal bands that the
    // workers and the calling thread take one at a time: every band
    // rasterizes only its own rows, and the result is the same as drawn in
    // one piece. A small scene is drawn in one piece, where waking the
    // workers would cost more than they save.
    int bands = 1;
    if (ah >= 64 && workerCount() > 0) {
        bool simple = true;
        size_t points = 0;
        for (Paint *p : list) simple = simple && bandable(p, points);
        if (simple && (points >= 1024 || (points >= 128 && (int64_t)aw * ah >= 160 * 160)))
            bands = std::min(ah / 32, (int)(workerCount() + 1) * 3);
    }
    bool ok = true;
    if (bands <= 1) {
        before(0, ah);
        ok = drawArea(origin, x0, y0, aw, ah);
        after(0, ah);
    } else {
        // One job: the outlines first, shapes shared out among the threads,
        // then the bands. The parts are taken in order, so a band starts
        // once every outline is made or being made; one that needs a shape
        // still being made waits for that shape alone, and the threads wake
        // once a frame.
        std::vector<std::pair<Shape *, Matrix>> shapes;
        for (Paint *p : list) collectShapes(p, identity(), shapes);
        const int per = 8, groups = (int)((shapes.size() + per - 1) / per);
        std::vector<char> results(bands, 1);
        const int step = (ah + bands - 1) / bands;
        // Each thread draws its own run of neighbouring bands first: the
        // same bands frame after frame, whose rows and kept coverage stay
        // in its cache.
        runParts(
            groups + bands,
            [&](int part) {
                if (part < groups) {
                    for (size_t i = (size_t)part * per; i < shapes.size() && i < (size_t)(part + 1) * per; ++i)
                        shapes[i].first->prepareOutlines(shapes[i].second, frame);
                    return;
                }
                const int b = part - groups, by = b * step, bh = std::min(step, ah - by);
                if (bh <= 0) return;
                // Each band clears (or converts) its own rows: they stay in the
                // cache of the thread that draws them.
                before(by, bh);
                results[b] = drawArea(origin + (size_t)by * stride, x0, y0 + by, aw, bh);
                after(by, bh);
            },
            groups);
        for (char r : results) ok = ok && r;
    }
    return ok ? TVG_RESULT_SUCCESS : TVG_RESULT_UNKNOWN;
}

bool Canvas::drawArea(uint32_t *pixels, int x, int y, int w, int h)
{
    cairo_surface_t *surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(pixels),
                                                                   CAIRO_FORMAT_ARGB32, w, h, (int)stride * 4);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return false;
    }
    cairo_surface_set_device_offset(surface, -x, -y);
    RenderContext ctx;
    ctx.cr = cairo_create(surface);
    ctx.ox = x;
    ctx.oy = y;
    ctx.width = w;
    ctx.height = h;
    ctx.antialias = antialias;
    ctx.target = pixels;
    ctx.stride = (int)stride;
    ctx.frame = frame;
    cairo_set_antialias(ctx.cr, antialias ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
    Matrix top = identity();
    for (Paint *p : list) renderPaint(ctx, *p, top);
    cairo_status_t st = cairo_status(ctx.cr);
    cairo_destroy(ctx.cr);
    cairo_surface_flush(surface);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return st == CAIRO_STATUS_SUCCESS;
}

Tvg_Result Canvas::sync()
{
    // Drawing is complete when draw returns; sync ends the frame (and has
    // nothing to wait for when no frame is open).
    status = Status::Synced;
    return TVG_RESULT_SUCCESS;
}

} // namespace tvg

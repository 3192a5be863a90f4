// The outcome of a document through the loaders (render_outcome.h).
#include "render_outcome.h"

#include <string.h>
#include <time.h>

#include "base/log.h"
#include "vector/render_pool.h"
#include "vector/tvg.h"

namespace repro {

namespace {

// WARN lines logged while a document is loaded and drawn.
std::vector<std::string> *s_lines;

// Log sink for the capture: while s_lines is set, each line is stored (a length of 0 or below
// stores an empty line) and `len` is returned as written.
int keep_line(void *, kavoz_logger *, const char *line, int len)
{
    if (s_lines) s_lines->emplace_back(line, len > 0 ? (size_t)len : 0);
    return len;
}

// Captures log lines for its lifetime by installing keep_line and restoring the previous sink
// afterwards; s_lines is a single global, so a nested Lines would leave it null once the inner one
// ends.
struct Lines {
    std::vector<std::string> lines;
    kavoz_log_outfn_t old;
    Lines()
    {
        s_lines = &lines;
        old = kavoz_log_setLogFn(&keep_line);
    }
    ~Lines()
    {
        kavoz_log_setLogFn(old);
        s_lines = nullptr;
    }
    // The rest of the first line holding `mark`, without its line end.
    bool find(const char *mark, std::string *rest) const
    {
        for (const std::string &l : lines) {
            size_t at = l.find(mark);
            if (at == std::string::npos) continue;
            *rest = l.substr(at + strlen(mark));
            while (!rest->empty() && (rest->back() == '\n' || rest->back() == '\r')) rest->pop_back();
            return true;
        }
        return false;
    }
};

// Monotonic time in milliseconds, used only for differences.
double now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A square software canvas drawing into `px` as ARGB8888, with a stride of `side` pixels.
struct Canvas {
    int side;
    std::vector<uint32_t> px;
    Tvg_Canvas c = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
    explicit Canvas(int side) : side(side), px((size_t)side * side, 0)
    {
        tvg_swcanvas_set_target(c, px.data(), (uint32_t)side, (uint32_t)side, (uint32_t)side, TVG_COLORSPACE_ARGB8888);
    }
    ~Canvas() { tvg_canvas_destroy(c); }
    // Draws the picture alone on a cleared target; how long it took.
    double draw(Tvg_Paint pic)
    {
        double t0 = now_ms();
        // Clearing before adding and again after syncing means the canvas holds this picture only
        // for one draw.
        tvg_canvas_remove(c, nullptr);
        tvg_canvas_add(c, pic);
        tvg_canvas_update(c);
        tvg_canvas_draw(c, true);
        tvg_canvas_sync(c);
        tvg_canvas_remove(c, nullptr);
        return now_ms() - t0;
    }
    // Transparent black counts as nothing drawn.
    bool painted() const
    {
        for (uint32_t p : px)
            if (p) return true;
        return false;
    }
};

} // namespace

const char *kindName(Outcome::Kind k)
{
    // Any kind other than Refused or Drawn is named "failed".
    return k == Outcome::Refused ? "refused" : k == Outcome::Drawn ? "drawn" : "failed";
}

Outcome loadAndDraw(const std::string &doc, const char *mime, int side)
{
    Outcome o;
    Lines log;
    Tvg_Animation anim = tvg_animation_new();
    Tvg_Paint pic = tvg_animation_get_picture(anim);
    bool loaded = tvg_picture_load_data(pic, doc.data(), (uint32_t)doc.size(), mime, "", true) == TVG_RESULT_SUCCESS;
    // The load reason is read straight after loading, before later calls can replace it.
    std::string why = tvg_picture_load_reason();
    if (loaded) {
        tvg_picture_set_size(pic, (float)side, (float)side);
        Canvas canvas(side);
        float total = 0;
        tvg_animation_get_total_frame(anim, &total);
        std::vector<float> frames = {0};
        // Animations are drawn at first, middle and last frame: a total of 10 gives frames 0, 5
        // and 9.
        if (total > 1) frames = {0, (float)(int)(total / 2), total - 1};
        for (float f : frames) {
            if (total > 1) tvg_animation_set_frame(anim, f);
            // A frame the renderer failed is tried again, up to the faults that fail a document.
            for (int tries = 0; tries < tvg::RenderDocument::kStrikes; ++tries) {
                double ms = canvas.draw(pic);
                if (ms > o.slowest_ms) o.slowest_ms = ms;
                o.painted = o.painted || canvas.painted();
                std::string failed;
                if (canvas.painted() || log.find("picture failed: ", &failed)) break;
            }
            // Counts each frame tried, whether or not it painted.
            ++o.frames;
        }
    }
    tvg_animation_del(anim);
    std::string rest;
    // A logged failure outranks the load result, and the log is read after the animation is
    // deleted, so lines from teardown count as well.
    if (log.find("picture failed: ", &rest)) {
        o.kind = Outcome::Failed;
        // Cuts at the last " (": "bad path (a.svg)" gives "bad path"; with no " (" the whole rest
        // is kept.
        o.reason = rest.substr(0, rest.rfind(" (")); // the document's name left out
    } else if (!loaded) {
        o.kind = Outcome::Refused;
        o.reason = why;
    } else if (log.find("refused at ", &rest)) {
        // weighed again at the size it is drawn at, and refused there
        o.kind = Outcome::Refused;
        // Keeps the text after the first ": ", e.g. "512: too many nodes" gives "too many nodes";
        // without one the whole rest is kept.
        o.reason = rest.substr(rest.find(": ") == std::string::npos ? 0 : rest.find(": ") + 2);
    } else {
        o.kind = Outcome::Drawn;
    }
    return o;
}

// Draws a fixed 100x100 solid-blue SVG and returns the pixel at (50, 50). The extra reference
// keeps the picture alive through the canvas removals until tvg_paint_unref releases it.
uint32_t drawGood()
{
    static const char *good = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
                              "<rect width=\"100\" height=\"100\" fill=\"#00f\"/></svg>";
    Tvg_Paint pic = tvg_picture_new();
    tvg_paint_ref(pic);
    tvg_picture_load_data(pic, good, (uint32_t)strlen(good), "svg", "", true);
    Canvas canvas(100);
    canvas.draw(pic);
    tvg_paint_unref(pic, true);
    return canvas.px[50 * 100 + 50];
}

} // namespace repro

// SVG and Lottie documents that break the renderer process: librsvg's panic
// on an feTile whose input has an empty region (a real document), and
// frames that never come or take memory without end (the renderer's fault
// switch, KAVOZ_RENDERER_FAULT, stands for such documents). Each must end
// as a failed picture with the reason logged, draw nothing from then on,
// and leave the next document to a new renderer that draws it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>
#include <vector>

#include "cart_fixture.h"
#include "support/reproducers.h"
#include "support/vector_fixtures.h"
#include "vector/render_process.h"
#include "vector/render_wire.h"
#include "vector/tvg.h"

namespace {

const char *kMarked = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
                      "<!-- kavoz-renderer-fault --><rect width=\"100\" height=\"100\" fill=\"#f00\"/></svg>";
const char *kGood = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
                    "<rect width=\"100\" height=\"100\" fill=\"#00f\"/></svg>";

struct Canvas {
    std::vector<uint32_t> px = std::vector<uint32_t>(100 * 100, 0);
    Tvg_Canvas c = tvg_swcanvas_create(TVG_ENGINE_OPTION_DEFAULT);
    Canvas() { tvg_swcanvas_set_target(c, px.data(), 100, 100, 100, TVG_COLORSPACE_ARGB8888); }
    ~Canvas() { tvg_canvas_destroy(c); }
    // Draws the picture alone on a cleared target; the pixel at (50, 50).
    uint32_t draw(Tvg_Paint pic)
    {
        tvg_canvas_remove(c, nullptr);
        tvg_canvas_add(c, pic);
        tvg_canvas_update(c);
        tvg_canvas_draw(c, true);
        tvg_canvas_sync(c);
        return px[50 * 100 + 50];
    }
};

Tvg_Paint load(const std::string &doc, const char *mime)
{
    Tvg_Paint p = tvg_picture_new();
    tvg_paint_ref(p);
    EXPECT_EQ(tvg_picture_load_data(p, doc.data(), (uint32_t)doc.size(), mime, "", true), TVG_RESULT_SUCCESS) << doc;
    return p;
}

struct Case {
    const char *name;
    std::string doc;
    const char *mime;
    const char *fault; // KAVOZ_RENDERER_FAULT of the renderer, or null
    const char *reason;
};

TEST(VectorRenderer, BrokenDocumentsFailAloneAndTheNextDraws)
{
    std::string lottie = vecfix::lottie_square();
    lottie.insert(lottie.find("\"nm\":\"square\""), "\"kavoz-renderer-fault\":0,");
    const Case cases[] = {
        {"feTile panic", repro::kFeTile, "svg", nullptr, "svg picture failed: the renderer failed"},
        {"abort", kMarked, "svg", "abort", "svg picture failed: the renderer failed"},
        {"endless frame", lottie, "lottie+json", "hang", "lottie picture failed: took too long to draw"},
        {"memory", kMarked, "svg", "hog", "svg picture failed: ran out of memory"},
    };
    tvg_engine_init(2);
    tvg_renderer_set_memory(16u << 20);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Renderers started from now on (none is kept idle) see the switch.
        tvg::endRenderers();
        if (c.fault)
            setenv("KAVOZ_RENDERER_FAULT", c.fault, 1);
        else
            unsetenv("KAVOZ_RENDERER_FAULT");
        carttest::LogCapture log;
        Canvas canvas;
        Tvg_Paint bad = load(c.doc, c.mime);
        EXPECT_EQ(canvas.draw(bad), 0u);
        EXPECT_TRUE(log.has(c.reason));
        // Failed for good: nothing drawn at another size either.
        tvg_picture_set_size(bad, 50, 50);
        EXPECT_EQ(canvas.draw(bad), 0u);
        unsetenv("KAVOZ_RENDERER_FAULT");
        tvg::endRenderers();
        Tvg_Paint good = load(kGood, "svg");
        EXPECT_EQ(canvas.draw(good), 0xff0000ffu);
        tvg_paint_unref(bad, true);
        tvg_paint_unref(good, true);
    }
    tvg_renderer_set_memory(0);
    tvg_engine_term();
}

// What the renderer sends is checked: a reply that claims more than it
// holds reads as a failure, never past its end.
TEST(VectorRenderer, ShortRepliesReadAsFailures)
{
    tvg::Writer w;
    w.put<double>(40);
    w.str(std::string("abc"));
    std::string msg = w.out;
    msg.resize(msg.size() - 1); // the string's last byte missing
    tvg::Reader r(msg);
    EXPECT_EQ(r.get<double>(), 40);
    EXPECT_EQ(r.str(), "");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.get<uint32_t>(), 0u);
}

} // namespace

// SVG and Lottie documents that break the renderer process: librsvg's panic
// on an feTile whose input has an empty region (a real document), and
// frames that never come or take memory without end (the fault switch of the
// tests' renderer, KAVOZ_RENDERER_FAULT, stands for such documents). Each
// must end as a failed picture, once its faults come kStrikes times in a
// row, with the reason and the document named in the log, draw nothing from
// then on, and leave the next document to a new renderer that draws it. A
// fault that is not the document's (its renderer killed or stopped from
// outside, a machine so busy the renderer gets a share of a CPU) loses no
// picture. The
// documents share a few renderers: many open at once all draw, the good
// documents of a renderer that failed for a bad one load again and draw,
// an unloaded document is gone from its renderer, and two documents of the
// same text keep their own state.
#include <gtest/gtest.h>

#include <dirent.h>
#include <math.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "cart_fixture.h"
#include "support/reproducers.h"
#include "support/vector_fixtures.h"
#include "vector/render_pool.h"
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
    // Draws the picture alone on a cleared target; the pixel at (x, y).
    uint32_t draw(Tvg_Paint pic, int x = 50, int y = 50)
    {
        tvg_canvas_remove(c, nullptr);
        tvg_canvas_add(c, pic);
        tvg_canvas_update(c);
        tvg_canvas_draw(c, true);
        tvg_canvas_sync(c);
        return px[y * 100 + x];
    }
};

// A 100x100 SVG filled with an opaque colour of its own for each i, and
// that colour as the target holds it.
std::string plain_svg(int i, uint32_t *argb)
{
    unsigned r = (unsigned)(i * 5) & 255, g = 255 - r, b = (unsigned)(i * 37) & 255;
    char doc[200];
    snprintf(doc, sizeof doc,
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
             "<rect width=\"100\" height=\"100\" fill=\"#%02x%02x%02x\"/></svg>",
             r, g, b);
    *argb = 0xff000000u | r << 16 | g << 8 | b;
    return doc;
}

// Renderer processes this process has started that are alive (its children
// that run with TVG_RENDERER_ARG).
std::vector<int> renderer_pids()
{
    std::vector<int> n;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks) return n;
    while (dirent *t = readdir(tasks)) {
        if (t->d_name[0] == '.') continue;
        std::string path = std::string("/proc/self/task/") + t->d_name + "/children";
        FILE *f = fopen(path.c_str(), "r");
        if (!f) continue;
        int pid;
        while (fscanf(f, "%d", &pid) == 1) {
            char cmd[4096] = {0};
            FILE *c = fopen(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), "r");
            if (!c) continue;
            size_t len = fread(cmd, 1, sizeof cmd - 1, c);
            fclose(c);
            for (size_t k = 0; k < len; k += strlen(cmd + k) + 1)
                if (strcmp(cmd + k, TVG_RENDERER_ARG) == 0) n.push_back(pid);
        }
        fclose(f);
    }
    closedir(tasks);
    return n;
}

size_t renderers_alive() { return renderer_pids().size(); }

// CPU time of a process so far (ms).
long long cpu_ms(int pid)
{
    clockid_t c;
    timespec t;
    if (clock_getcpuclockid(pid, &c) != 0 || clock_gettime(c, &t) != 0) return -1;
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// Every line logged so far, for a failure's message.
std::string logged()
{
    std::string all;
    for (const auto &l : carttest::LogCapture::lines()) all += l + "\n";
    return all;
}

size_t lines_with(const std::string &text)
{
    size_t n = 0;
    for (const auto &l : carttest::LogCapture::lines()) n += l.find(text) != std::string::npos;
    return n;
}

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
        // Renderers started from now on (their spares too) see the switch.
        tvg::endRenderers();
        if (c.fault)
            setenv("KAVOZ_RENDERER_FAULT", c.fault, 1);
        else
            unsetenv("KAVOZ_RENDERER_FAULT");
        carttest::LogCapture log;
        Canvas canvas;
        Tvg_Paint bad = load(c.doc, c.mime);
        // Failed at its last strike, not before.
        for (int strike = 1; strike <= tvg::RenderDocument::kStrikes; ++strike) {
            EXPECT_EQ(lines_with("picture failed"), 0u) << logged();
            EXPECT_EQ(canvas.draw(bad), 0u);
        }
        EXPECT_EQ(lines_with(c.reason), 1u) << logged();
        EXPECT_EQ(lines_with("(data of " + std::to_string(c.doc.size()) + " bytes)"), 1u) << logged();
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

// A document whose load never ends is failed at its third try, in words
// that say it was the load, naming the document; the next document loads
// and draws.
TEST(VectorRenderer, AnEndlessLoadTakesTooLongToLoad)
{
    tvg_engine_init(2);
    tvg::endRenderers();
    setenv("KAVOZ_RENDERER_FAULT", "hang-load", 1);
    carttest::LogCapture log;
    Tvg_Paint bad = tvg_picture_new();
    EXPECT_NE(tvg_picture_load_data(bad, kMarked, (uint32_t)strlen(kMarked), "svg", "", true), TVG_RESULT_SUCCESS);
    const std::string said =
        "svg picture failed: took too long to load (data of " + std::to_string(strlen(kMarked)) + " bytes)";
    EXPECT_EQ(lines_with(said), 1u) << logged();
    EXPECT_EQ(lines_with("picture failed"), 1u) << logged();
    tvg_paint_del(bad);
    Canvas canvas;
    Tvg_Paint good = load(kGood, "svg");
    EXPECT_EQ(canvas.draw(good), 0xff0000ffu);
    tvg_paint_unref(good, true);
    unsetenv("KAVOZ_RENDERER_FAULT");
    tvg::endRenderers();
    tvg_engine_term();
}

// Group opacity, masks, clips and filters draw through layers that librsvg
// sizes from the matrix it is handed: at every turn (past 45 degrees, at
// 45 itself and mirrored) a document of each draws its half-transparent red
// centre and covers the area it should.
TEST(VectorRenderer, LayeredDocumentsDrawAtEveryTurn)
{
    const char *head = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"60\">";
    struct Doc {
        const char *name, *body;
        double area; // of what it covers at full opacity
    };
    const double square = 40 * 40, disc = M_PI * 15 * 15;
    const Doc docs[] = {
        {"group opacity", "<rect x=\"10\" y=\"10\" width=\"40\" height=\"40\" fill=\"#f00\" opacity=\"0.5\"/>", square},
        {"mask",
         "<mask id=\"m\"><rect width=\"60\" height=\"60\" fill=\"#fff\" fill-opacity=\"0.5\"/></mask>"
         "<rect x=\"10\" y=\"10\" width=\"40\" height=\"40\" fill=\"#f00\" mask=\"url(#m)\"/>",
         square},
        {"clip",
         "<clipPath id=\"c\"><circle cx=\"30\" cy=\"30\" r=\"15\"/></clipPath>"
         "<rect x=\"10\" y=\"10\" width=\"40\" height=\"40\" fill=\"#f00\" clip-path=\"url(#c)\" opacity=\"0.5\"/>",
         disc},
        {"filter",
         "<filter id=\"f\"><feFlood flood-color=\"#f00\" flood-opacity=\"0.5\"/>"
         "<feComposite in2=\"SourceAlpha\" operator=\"in\"/></filter>"
         "<rect x=\"10\" y=\"10\" width=\"40\" height=\"40\" fill=\"#00f\" filter=\"url(#f)\"/>",
         square},
    };
    std::vector<double> turns = {44, 45, 46, -44, -45, -46, 135, -135, 90.5, 179.9};
    for (int t = -180; t < 180; t += 15) turns.push_back(t);
    tvg_engine_init(2);
    Canvas canvas;
    for (const Doc &d : docs)
        for (double turn : turns)
            for (int mirror = 0; mirror < 2; ++mirror) {
                SCOPED_TRACE(std::string(d.name) + " turned " + std::to_string(turn) + (mirror ? " mirrored" : ""));
                Tvg_Paint pic = load(std::string(head) + d.body + "</svg>", "svg");
                // The document's centre (30, 30) on the canvas's (50, 50).
                const double a = turn * M_PI / 180, c = cos(a), s = sin(a), f = mirror ? -1 : 1;
                Tvg_Matrix m = {(float)(f * c),
                                (float)-s,
                                (float)(50 - 30 * f * c + 30 * s),
                                (float)(f * s),
                                (float)c,
                                (float)(50 - 30 * f * s - 30 * c),
                                0,
                                0,
                                1};
                tvg_paint_set_transform(pic, &m);
                const uint32_t centre = canvas.draw(pic);
                EXPECT_NEAR((double)(centre >> 24), 128, 3);
                EXPECT_NEAR((double)(centre >> 16 & 255), 128, 3);
                EXPECT_EQ(centre & 0xffff, 0u);
                double covered = 0;
                for (uint32_t p : canvas.px) covered += (p >> 24) / 255.0;
                EXPECT_NEAR(covered, d.area / 2, d.area / 2 * 0.03);
                tvg_paint_unref(pic, true);
            }
    tvg_engine_term();
}

// Faults that are not the document's lose no picture: a document that
// takes half its time in CPU draws on its first draw while its renderer
// shares a CPU with three busy threads of the test's own (so that by the
// clock it takes twice its time), or is killed or stopped from outside
// in the middle of that draw (its draw is made again in a new renderer).
TEST(VectorRenderer, FaultsNotTheDocumentsLoseNoPicture)
{
    enum Outside { Busy, Killed, Stopped };
    const struct {
        const char *name;
        Outside outside;
    } cases[] = {{"busy machine", Busy}, {"killed", Killed}, {"stopped", Stopped}};
    const int work = tvg::RenderProcess::kDrawMs / 2;
    setenv("KAVOZ_RENDERER_FAULT", ("work:" + std::to_string(work)).c_str(), 1);
    std::string doc = kMarked;
    tvg_engine_init(2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        tvg::endRenderers();
        carttest::LogCapture log;
        Canvas canvas;
        Tvg_Paint pic = load(doc, "svg");
        std::vector<int> pids = renderer_pids();
        // The renderer, then its spare if it has started yet (children are
        // listed in the order they were started; the spare starts after the
        // renderer's first reply, which a slow machine may have made a retry).
        ASSERT_GE(pids.size(), 1u);
        ASSERT_LE(pids.size(), 2u);
        const int pid = pids[0];
        std::atomic<bool> done{false};
        std::vector<std::thread> helpers;
        if (c.outside == Busy) {
            // The renderer and three spinning threads on one CPU.
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(sched_getcpu(), &one);
            ASSERT_EQ(sched_setaffinity(pid, sizeof one, &one), 0);
            for (int i = 0; i < 3; ++i)
                helpers.emplace_back([&] {
                    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                    while (!done) {
                    }
                });
        } else {
            // Once the draw has taken a tenth of its work, by the renderer's own clock.
            const long long from = cpu_ms(pid);
            helpers.emplace_back([&, from] {
                while (!done && cpu_ms(pid) >= 0 && cpu_ms(pid) < from + work / 10) usleep(1000);
                if (!done) kill(pid, c.outside == Killed ? SIGKILL : SIGSTOP);
            });
        }
        EXPECT_EQ(canvas.draw(pic), 0xffff0000u);
        done = true;
        for (auto &t : helpers) t.join();
        EXPECT_EQ(lines_with("picture failed"), 0u) << logged();
        tvg_paint_unref(pic, true);
    }
    unsetenv("KAVOZ_RENDERER_FAULT");
    tvg::endRenderers();
    tvg_engine_term();
}

// The renderer the program runs has no fault switch: a marked document
// under KAVOZ_RENDERER_FAULT=abort draws.
TEST(VectorRenderer, TheProgramsRendererReadsNoFaultSwitch)
{
    tvg_engine_init(2);
    setenv("KAVOZ_RENDERER_FAULT", "abort", 1);
    tvg::endRenderers();
    tvg_renderer_set_program(KAVOZ_SHIPPED_RENDERER);
    carttest::LogCapture log;
    Canvas canvas;
    Tvg_Paint pic = load(kMarked, "svg");
    EXPECT_EQ(canvas.draw(pic), 0xffff0000u);
    EXPECT_EQ(lines_with("picture failed"), 0u) << logged();
    tvg_paint_unref(pic, true);
    unsetenv("KAVOZ_RENDERER_FAULT");
    tvg::endRenderers();
    tvg_renderer_set_program(KAVOZ_RENDERER_PROGRAM);
    tvg_engine_term();
}

// A renderer that grows a little with every draw, no draw at fault (the
// libraries' caches), is replaced quietly before it nears the cap: every
// draw shows the picture and none fails.
TEST(VectorRenderer, ARendererThatGrowsIsReplacedBeforeItNearsTheCap)
{
    setenv("KAVOZ_RENDERER_FAULT", "leak:64", 1);
    tvg_engine_init(2);
    tvg_renderer_set_memory(16u << 20);
    tvg::endRenderers();
    carttest::LogCapture log;
    Canvas canvas;
    Tvg_Paint pic = load(kMarked, "svg");
    // 25 MB kept in all, 64 KB at each draw at a new size.
    for (int i = 0; i < 400; ++i) {
        tvg_picture_set_size(pic, (float)(100 - i % 50), 100);
        const uint32_t shown = canvas.draw(pic, 20, 50);
        EXPECT_EQ(shown, 0xffff0000u) << i;
        if (shown != 0xffff0000u) break;
    }
    EXPECT_EQ(lines_with("picture failed"), 0u) << logged();
    tvg_paint_unref(pic, true);
    unsetenv("KAVOZ_RENDERER_FAULT");
    tvg::endRenderers();
    tvg_renderer_set_memory(0);
    tvg_engine_term();
}

// Quick draws that each take memory are held to the renderers' cap: it is
// read after every reply, not only while a slow one is waited for. The
// most any renderer holds of its own stays within the cap and a draw's
// worth of what it holds with no such draws, where eighty draws of 1 MB
// would take 80 MB.
TEST(VectorRenderer, QuickDrawsAreHeldToTheMemoryCap)
{
    const uint64_t cap = 16u << 20, draw = 1u << 20;
    auto own = [](int pid) -> uint64_t {
        unsigned long long size = 0, rss = 0, shared = 0;
        FILE *f = fopen(("/proc/" + std::to_string(pid) + "/statm").c_str(), "r");
        if (!f) return 0;
        const bool read = fscanf(f, "%llu %llu %llu", &size, &rss, &shared) == 3 && shared <= rss;
        fclose(f);
        return read ? (rss - shared) * (uint64_t)sysconf(_SC_PAGESIZE) : 0;
    };
    // The most one renderer held of its own over eighty draws, and how many were seen.
    auto most = [&](const char *fault, size_t *seen) {
        setenv("KAVOZ_RENDERER_FAULT", fault, 1);
        tvg::endRenderers();
        Canvas canvas;
        Tvg_Paint pic = load(kMarked, "svg");
        uint64_t held = 0;
        std::set<int> pids;
        for (int i = 0; i < 80; ++i) {
            tvg_picture_set_size(pic, (float)(100 - i % 50), 100);
            canvas.draw(pic, 20, 50);
            for (int pid : renderer_pids()) {
                pids.insert(pid);
                held = std::max(held, own(pid));
            }
        }
        tvg_paint_unref(pic, true);
        *seen = pids.size();
        return held;
    };
    tvg_engine_init(2);
    tvg_renderer_set_memory(cap);
    carttest::LogCapture log;
    size_t plainSeen = 0, takingSeen = 0;
    const uint64_t plain = most("leak:0", &plainSeen), taking = most("leak:1024", &takingSeen);
    EXPECT_LE(taking, plain + cap + 2 * draw) << "renderers seen: " << takingSeen;
    EXPECT_GT(takingSeen, plainSeen); // renderers were ended at the cap and replaced
    unsetenv("KAVOZ_RENDERER_FAULT");
    tvg::endRenderers();
    tvg_renderer_set_memory(0);
    tvg_engine_term();
}

// While a draw its renderer failed is tried again, a picture (an SVG, a
// Lottie frame) shows the pixels it last had drawn, also when the renderer
// broke off halfway through writing the new ones (green); the next draw,
// in a new renderer, draws anew.
TEST(VectorRenderer, APictureShowsItsLastPixelsWhileItsDrawIsTriedAgain)
{
    std::string lottie = vecfix::lottie_square(); // a red square about (20, 50)
    lottie.insert(lottie.find("\"nm\":\"square\""), "\"kavoz-renderer-fault\":0,");
    const struct {
        const char *mime;
        std::string doc;
        const char *fault;
    } cases[] = {{"svg", kMarked, "abort-later"},
                 {"lottie+json", lottie, "abort-later"},
                 {"svg", kMarked, "tear-later"},
                 {"lottie+json", lottie, "tear-later"}};
    tvg_engine_init(2);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.mime) + " " + c.fault);
        setenv("KAVOZ_RENDERER_FAULT", c.fault, 1);
        tvg::endRenderers();
        carttest::LogCapture log;
        Canvas canvas;
        Tvg_Paint pic = load(c.doc, c.mime);
        EXPECT_EQ(canvas.draw(pic, 20, 50), 0xffff0000u);
        // At each size the red still covers (20, 50), where the last pixels showed it too.
        for (float side : {95.f, 90.f, 85.f}) {
            tvg_picture_set_size(pic, side, side);
            EXPECT_EQ(canvas.draw(pic, 20, 50), 0xffff0000u) << side;
        }
        EXPECT_EQ(lines_with("picture failed"), 0u) << logged();
        tvg_paint_unref(pic, true);
    }
    unsetenv("KAVOZ_RENDERER_FAULT");
    tvg::endRenderers();
    tvg_engine_term();
}

// A picture holds the pixels it shows and, once it is drawn anew, the ones
// its next draw goes into, each counted with the memory a cart's ceiling
// bounds: one region while it has been drawn once, two while it changes,
// one again once kStillDraws draws in a row have shown the same pixels.
TEST(VectorRenderer, APictureHoldsASecondRegionOnlyWhileItChanges)
{
    const struct {
        const char *mime;
        std::string doc;
        uint32_t colour; // at (20, 50)
    } cases[] = {{"svg", kGood, 0xff0000ffu}, {"lottie+json", vecfix::lottie_square(), 0xffff0000u}};
    auto held = [] {
        size_t n = 0;
        tvg_engine_get_outline_use(&n, nullptr);
        return n;
    };
    auto region = [](size_t side) { return (side * side * 4 + 4095) / 4096 * 4096; }; // in whole pages
    const size_t r100 = region(100), r90 = region(90);
    const int still = tvg::RenderDocument::kStillDraws;
    tvg_engine_init(2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.mime);
        const size_t before = held();
        auto canvas = std::make_unique<Canvas>();
        Tvg_Paint pic = load(c.doc, c.mime);
        for (int i = 0; i < still + 2; ++i) {
            EXPECT_EQ(canvas->draw(pic, 20, 50), c.colour);
            EXPECT_EQ(held() - before, r100) << i;
        }
        tvg_picture_set_size(pic, 90, 90);
        for (int i = 0; i <= still; ++i) {
            EXPECT_EQ(canvas->draw(pic, 20, 50), c.colour);
            EXPECT_EQ(held() - before, i < still ? r100 + r90 : r90) << i;
        }
        tvg_picture_set_size(pic, 100, 100);
        EXPECT_EQ(canvas->draw(pic, 20, 50), c.colour);
        EXPECT_EQ(held() - before, r90 + r100);
        tvg_paint_unref(pic, true);
        canvas.reset();
        EXPECT_EQ(held(), before);
    }
    tvg_engine_term();
}

// Each renderer has a spare started beside it: after a crash the spare
// serves its documents and only a new spare starts; ending the renderers
// ends the spares too.
TEST(VectorRenderer, ASpareTakesACrashedRenderersPlace)
{
    setenv("KAVOZ_RENDERER_FAULT", "abort", 1);
    tvg_engine_init(2);
    tvg::endRenderers();
    carttest::LogCapture log;
    Canvas canvas;
    // The good one and the crashing one in the same renderer (the pool's
    // two share documents out one by one).
    Tvg_Paint good = load(kGood, "svg"), other = load(kGood, "svg"), bad = load(kMarked, "svg");
    EXPECT_EQ(canvas.draw(good), 0xff0000ffu);
    EXPECT_EQ(canvas.draw(other), 0xff0000ffu);
    const std::vector<int> before = renderer_pids();
    EXPECT_EQ(before.size(), 2 * tvg::RenderDocument::kRenderers);
    EXPECT_EQ(canvas.draw(bad), 0u);
    tvg_picture_set_size(good, 90, 90);
    EXPECT_EQ(canvas.draw(good), 0xff0000ffu);
    const std::vector<int> after = renderer_pids();
    EXPECT_EQ(after.size(), 2 * tvg::RenderDocument::kRenderers);
    size_t kept = 0;
    for (int pid : after) kept += std::count(before.begin(), before.end(), pid);
    EXPECT_EQ(kept, after.size() - 1);
    EXPECT_EQ(lines_with("picture failed"), 0u) << logged();
    for (Tvg_Paint p : {good, other, bad}) tvg_paint_unref(p, true);
    unsetenv("KAVOZ_RENDERER_FAULT");
    tvg::endRenderers();
    EXPECT_EQ(renderers_alive(), 0u);
    tvg_engine_term();
}

// Far more documents than renderers: every one loads and draws its own
// pixels, and they share a few renderer processes.
TEST(VectorRenderer, FortyEightDocumentsOpenAtOnceAllDraw)
{
    tvg_engine_init(2);
    tvg::endRenderers();
    carttest::LogCapture log;
    Canvas canvas;
    std::vector<Tvg_Paint> pics;
    std::vector<uint32_t> colours;
    for (int i = 0; i < 48; ++i) {
        uint32_t argb;
        pics.push_back(load(plain_svg(i, &argb), "svg"));
        colours.push_back(argb);
    }
    for (size_t i = 0; i < pics.size(); ++i) EXPECT_EQ(canvas.draw(pics[i]), colours[i]) << i;
    EXPECT_LE(renderers_alive(), 2 * tvg::RenderDocument::kRenderers); // with their spares
    EXPECT_FALSE(log.has("vector renderer"));
    for (Tvg_Paint p : pics) tvg_paint_unref(p, true);
    tvg_engine_term();
}

// Renderers started while a thread that has since ended loaded documents
// (threads that draw end with the engine) still serve those documents:
// nothing fails.
TEST(VectorRenderer, DocumentsOutliveTheThreadThatLoadedThem)
{
    tvg_engine_init(2);
    tvg::endRenderers();
    carttest::LogCapture log;
    Tvg_Paint pics[2];
    uint32_t colours[2];
    std::thread([&] {
        for (int i = 0; i < 2; ++i) pics[i] = load(plain_svg(i, &colours[i]), "svg");
    }).join();
    Canvas canvas;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(canvas.draw(pics[i]), colours[i]) << i;
    EXPECT_FALSE(log.has("picture failed"));
    for (Tvg_Paint p : pics) tvg_paint_unref(p, true);
    tvg_engine_term();
}

// A bad document among good ones in the same renderers: it fails with its
// reason, once; the good ones draw again after the failure (loaded again in
// a new renderer, a Lottie slot applied again), without a word in the log.
TEST(VectorRenderer, ABadDocumentFailsAloneAmongGoodOnes)
{
    std::string lottie = vecfix::lottie_square();
    std::string bad_lottie = lottie;
    bad_lottie.insert(bad_lottie.find("\"nm\":\"square\""), "\"kavoz-renderer-fault\":0,");
    const Case cases[] = {
        {"abort", kMarked, "svg", "abort", "svg picture failed: the renderer failed"},
        {"endless frame", bad_lottie, "lottie+json", "hang", "lottie picture failed: took too long to draw"},
        {"memory", kMarked, "svg", "hog", "svg picture failed: ran out of memory"},
    };
    tvg_engine_init(2);
    tvg_renderer_set_memory(16u << 20);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tvg::endRenderers();
        setenv("KAVOZ_RENDERER_FAULT", c.fault, 1);
        carttest::LogCapture log;
        Canvas canvas;
        std::vector<Tvg_Paint> good;
        std::vector<uint32_t> colours;
        Tvg_Paint bad = nullptr;
        for (int i = 0; i < 12; ++i) {
            if (i == 5) bad = load(c.doc, c.mime);
            uint32_t argb;
            good.push_back(load(plain_svg(i, &argb), "svg"));
            colours.push_back(argb);
        }
        // A blue animation (a slot applied) in the same renderers.
        Tvg_Animation anim = tvg_lottie_animation_new();
        Tvg_Paint moving = tvg_animation_get_picture(anim);
        ASSERT_EQ(tvg_picture_load_data(moving, lottie.data(), (uint32_t)lottie.size(), "lottie+json", "", true),
                  TVG_RESULT_SUCCESS);
        uint32_t blue = tvg_lottie_animation_gen_slot(anim, R"({"colour":{"p":{"a":0,"k":[0,0,1,1]}}})");
        ASSERT_EQ(tvg_lottie_animation_apply_slot(anim, blue), TVG_RESULT_SUCCESS);
        for (size_t i = 0; i < good.size(); ++i) EXPECT_EQ(canvas.draw(good[i]), colours[i]) << i;
        EXPECT_EQ(canvas.draw(moving, 20, 50), 0xff0000ffu);

        for (int strike = 1; strike <= tvg::RenderDocument::kStrikes; ++strike) {
            EXPECT_EQ(lines_with("picture failed"), 0u) << logged();
            EXPECT_EQ(canvas.draw(bad), 0u);
        }
        EXPECT_EQ(lines_with("picture failed"), 1u) << logged();
        EXPECT_EQ(lines_with(c.reason), 1u) << logged();

        // Drawn anew (another size, another frame): each asks its renderer again.
        for (size_t i = 0; i < good.size(); ++i) {
            tvg_picture_set_size(good[i], 60, 60);
            EXPECT_EQ(canvas.draw(good[i], 30, 30), colours[i]) << i;
        }
        tvg_animation_set_frame(anim, 29);
        EXPECT_EQ(canvas.draw(moving, 80, 50), 0xff0000ffu);
        EXPECT_EQ(canvas.draw(bad), 0u);
        EXPECT_EQ(lines_with("picture failed"), 1u) << logged();
        EXPECT_LE(renderers_alive(), 2 * tvg::RenderDocument::kRenderers); // with their spares
        unsetenv("KAVOZ_RENDERER_FAULT");
        tvg_paint_unref(bad, true);
        for (Tvg_Paint p : good) tvg_paint_unref(p, true);
        tvg_animation_del(anim);
    }
    tvg::endRenderers();
    tvg_renderer_set_memory(0);
    tvg_engine_term();
}

// A document unloaded is gone from its renderer: a request for its id
// answers that the renderer does not know it, while another document
// loaded from the same text still draws.
TEST(VectorRenderer, AnUnloadedDocumentIsGoneFromItsRenderer)
{
    tvg::Writer load;
    load.put<uint8_t>(0);
    load.str(std::string(kGood));
    tvg::RenderDocument a(tvg::RENDER_LOAD_SVG, load.out, "a"), b(tvg::RENDER_LOAD_SVG, load.out, "b");
    uint32_t status = 99;
    std::string reply;
    ASSERT_TRUE(a.load(&status, &reply));
    EXPECT_EQ(status, tvg::RENDER_OK);
    ASSERT_TRUE(b.load(&status, &reply));
    EXPECT_EQ(status, tvg::RENDER_OK);
    // Draws the whole document at 100x100 into its pixels; the pixel at (50, 50), or 0.
    auto draw = [&](tvg::RenderDocument &d) -> uint32_t {
        uint64_t offset;
        if (!d.drawTarget(100 * 100 * 4, &offset)) return 0;
        tvg::Writer q;
        q.put<uint64_t>(offset);
        for (int32_t v : {0, 0, 100, 100}) q.put<int32_t>(v);
        for (double v : {1.0, 0.0, 0.0, 1.0, 0.0, 0.0}) q.put<double>(v);
        q.put<double>(100);
        q.put<double>(100);
        q.put<uint8_t>(1);
        q.str(std::string());
        status = 99;
        if (!d.call(tvg::RENDER_DRAW_SVG, q.out, tvg::RenderProcess::kDrawMs, &status, &reply)) return 0;
        if (status != tvg::RENDER_OK) return 0;
        d.showDrawn();
        return d.shown()[50 * 100 + 50];
    };
    EXPECT_EQ(draw(a), 0xff0000ffu);
    a.unload();
    EXPECT_EQ(draw(a), 0u);
    EXPECT_EQ(status, tvg::RENDER_UNKNOWN);
    EXPECT_FALSE(a.failed());
    EXPECT_EQ(draw(b), 0xff0000ffu);
}

// Animations of the same text keep their own state in the renderers they
// share: each at its own frame, a slot applied to some alone.
TEST(VectorRenderer, DocumentsOfTheSameTextStaySeparate)
{
    tvg_engine_init(2);
    std::string json = vecfix::lottie_square();
    constexpr int kAnims = 4;
    const int frames[kAnims] = {0, 29, 10, 20};
    const bool blue[kAnims] = {false, true, true, false};
    Tvg_Animation anims[kAnims];
    Tvg_Paint pics[kAnims];
    for (int i = 0; i < kAnims; ++i) {
        anims[i] = tvg_lottie_animation_new();
        pics[i] = tvg_animation_get_picture(anims[i]);
        ASSERT_EQ(tvg_picture_load_data(pics[i], json.data(), (uint32_t)json.size(), "lottie+json", "", true),
                  TVG_RESULT_SUCCESS);
    }
    for (int i = 0; i < kAnims; ++i)
        if (blue[i]) {
            uint32_t slot = tvg_lottie_animation_gen_slot(anims[i], R"({"colour":{"p":{"a":0,"k":[0,0,1,1]}}})");
            ASSERT_EQ(tvg_lottie_animation_apply_slot(anims[i], slot), TVG_RESULT_SUCCESS);
        }
    Canvas canvas;
    for (int turn = 0; turn < 2; ++turn)
        for (int i = 0; i < kAnims; ++i) {
            // The frames turned round the second time.
            int f = frames[(i + turn) % kAnims];
            SCOPED_TRACE(std::to_string(i) + " at frame " + std::to_string(f));
            tvg_animation_set_frame(anims[i], (float)f);
            // The square's centre is at x = 20 + 60 f / 29, y = 50.
            EXPECT_EQ(canvas.draw(pics[i], 20 + 60 * f / 29, 50), blue[i] ? 0xff0000ffu : 0xffff0000u);
            for (int other : frames)
                if (other != f) EXPECT_EQ(canvas.draw(pics[i], 20 + 60 * other / 29, 50), 0u) << other;
        }
    for (Tvg_Animation a : anims) tvg_animation_del(a);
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

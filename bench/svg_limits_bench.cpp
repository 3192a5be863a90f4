// SVG documents whose cost lies in content drawn for each of its users
// (blurs through <use>, a filter of many blurs, masks, clip paths, markers,
// patterns, a long text, plain elements, an SVG image) or in what it paints
// (shapes as large as the canvas, layers, strokes, dashes, long outlines,
// magnified content, outlined texts, decoded images), each scaled to the
// largest size the content check accepts: the first frame of each, loaded
// and drawn at 512x512 (wall-clock time per iteration; "load" and "draw"
// split it).
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/image_fixtures.h"
#include "tests/support/svg_costly.h"
#include "vector/content_limits.h"
#include "vector/loader.h"

namespace {

using Doc = std::function<std::string(int)>;

bool accepted(const std::string &d)
{
    std::string why;
    return tvg::svg_within_limits(d.data(), (uint32_t)d.size(), &why);
}

// The largest n the check accepts, by doubling then halving.
int largest(const Doc &doc)
{
    int lo = 0, hi = 1;
    while (accepted(doc(hi)) && hi < (1 << 24)) lo = hi, hi *= 2;
    while (hi - lo > 1) {
        int mid = lo + (hi - lo) / 2;
        (accepted(doc(mid)) ? lo : hi) = mid;
    }
    return lo;
}

void first_frame(benchmark::State &state, const Doc &doc)
{
    int n = largest(doc);
    std::string d = doc(n);
    tvg::LoaderOps ops;
    ops.kind = tvg::LOADER_KIND_PICTURE;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 512, 512);
    cairo_t *cr = cairo_create(s);
    double load = 0, draw = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        tvg::Loader *l = tvg::LoaderMgr::loader(d.data(), (uint32_t)d.size(), "svg", ops, true);
        auto t1 = std::chrono::steady_clock::now();
        if (l) l->draw(cr, 512, 512, false);
        cairo_surface_flush(s);
        auto t2 = std::chrono::steady_clock::now();
        delete l;
        load += std::chrono::duration<double>(t1 - t0).count();
        draw += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
        if (!l) state.SkipWithError("refused");
    }
    state.counters["n"] = n;
    state.counters["load_ms"] = benchmark::Counter(load * 1000, benchmark::Counter::kAvgIterations);
    state.counters["draw_ms"] = benchmark::Counter(draw * 1000, benchmark::Counter::kAvgIterations);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

// Bytes percent-encoded for a data: URL.
std::string percent(const std::string &bytes)
{
    std::string pct;
    for (char c : bytes) {
        char hex[4];
        snprintf(hex, sizeof hex, "%%%02X", (unsigned char)c);
        pct += isalnum((unsigned char)c) ? std::string(1, c) : std::string(hex);
    }
    return pct;
}

std::string inner_svg(int side)
{
    std::string inner = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(side) + "\" height=\"" +
                        std::to_string(side) + "\" viewBox=\"0 0 8 8\"><circle cx=\"4\" cy=\"4\" r=\"3\"/></svg>";
    return svgcost::doc("<image width=\"64\" height=\"64\" href=\"data:image/svg+xml," + percent(inner) + "\"/>");
}

// n different PNGs of 1024x1024, each decoded and drawn over the whole canvas.
std::string photos(int n)
{
    static std::vector<std::string> made;
    while ((int)made.size() < n) {
        std::vector<uint8_t> px(1024 * 1024 * 3, (uint8_t)(made.size() * 37));
        made.push_back(percent(png_bytes(1024, 1024, 3, px)));
    }
    std::string body;
    for (int i = 0; i < n; i++)
        body += "<image width=\"64\" height=\"64\" href=\"data:image/png," + made[(size_t)i] + "\"/>";
    return svgcost::doc(body);
}

#define SVG_FIRST_FRAME(name, expr)                                                                                    \
    void BM_SvgFirstFrame_##name(benchmark::State &state) { first_frame(state, [](int n) { return expr; }); }         \
    BENCHMARK(BM_SvgFirstFrame_##name)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond)

using namespace svgcost;
SVG_FIRST_FRAME(BlurredUses, blurred_uses(n, n));
SVG_FIRST_FRAME(Blurs, blurs(n));
SVG_FIRST_FRAME(Masks, masked(n, n));
SVG_FIRST_FRAME(ClipPaths, clipped(n, n));
SVG_FIRST_FRAME(Markers, markers(n, 100 * n));
SVG_FIRST_FRAME(WideMarkers, markers(n, 100 * n, R"d(marker-mid="url(#k)" stroke-width="50")d"));
SVG_FIRST_FRAME(Patterns, patterned(n, n));
SVG_FIRST_FRAME(Text, text(n));
SVG_FIRST_FRAME(StrokedText, stroked_text(n));
SVG_FIRST_FRAME(TextLines, lines(n));
SVG_FIRST_FRAME(Circles, doc(repeat(R"(<circle cx="32" cy="32" r="20"/>)", n)));
SVG_FIRST_FRAME(Uses, doc(R"(<circle id="c" cx="32" cy="32" r="20"/>)" + repeat(R"(<use href="#c"/>)", n)));
SVG_FIRST_FRAME(SvgImage, inner_svg(n));
SVG_FIRST_FRAME(Photos, photos(n));
SVG_FIRST_FRAME(FullRects, doc(repeat(R"(<rect width="64" height="64" fill-opacity="0.5"/>)", n)));
SVG_FIRST_FRAME(TinyCircles, doc(repeat(R"(<circle cx="32" cy="32" r="1"/>)", n)));
SVG_FIRST_FRAME(StrokedCircles, doc(repeat(R"(<circle cx="32" cy="32" r="20" stroke="red" stroke-width="4"/>)", n)));
SVG_FIRST_FRAME(ScaledCircles, doc(repeat(R"d(<circle cx="1" cy="1" r="1" transform="scale(32)"/>)d", n)));
SVG_FIRST_FRAME(FadedCircles, faded_circles(n));
SVG_FIRST_FRAME(FadedGroups, faded_groups(n));
SVG_FIRST_FRAME(Dashed, dashed(n));
SVG_FIRST_FRAME(WideRoundDashes, dashed(n, R"(stroke-width="20" stroke-linecap="round")"));
SVG_FIRST_FRAME(WideRoundJoins, joined(n));
SVG_FIRST_FRAME(Zigzag, zigzag(n));
SVG_FIRST_FRAME(Magnified, magnified(n));

// The content check alone, on documents of about 760 KB it refuses: one
// clip path of many rects used by as many rects, and 6,000 clip paths of
// their own, each used by a rect (wall-clock time of the check).
std::string own_clip_paths(int n)
{
    std::string body;
    for (int i = 0; i < n; i++) {
        std::string id = "c" + std::to_string(i);
        body += "<clipPath id=\"" + id + "\"><rect width=\"2\" height=\"2\"/><circle r=\"3\"/></clipPath>" +
                "<rect width=\"9\" height=\"9\" clip-path=\"url(#" + id + ")\"/>";
    }
    return doc(body);
}

void refused(benchmark::State &state, const std::string &d)
{
    std::string why;
    for (auto _ : state) benchmark::DoNotOptimize(tvg::svg_within_limits(d.data(), (uint32_t)d.size(), &why));
    if (why.empty()) state.SkipWithError("accepted");
    state.counters["kb"] = (double)d.size() / 1000;
    state.SetLabel(why);
}

void BM_SvgCheckRefuses_ClipPaths(benchmark::State &state) { refused(state, clipped(9750, 9750)); }
BENCHMARK(BM_SvgCheckRefuses_ClipPaths)->Unit(benchmark::kMillisecond);
void BM_SvgCheckRefuses_OwnClipPaths(benchmark::State &state) { refused(state, own_clip_paths(6000)); }
BENCHMARK(BM_SvgCheckRefuses_OwnClipPaths)->Unit(benchmark::kMillisecond);

// The content check alone on a document it accepts: about 830 KB of 990
// style rules, each naming a gradient of its own (900 by class, 90 by id),
// and 19,000 elements, most of them small circles that the rules select.
std::string many_rules()
{
    std::string sheet, defs, body;
    for (int i = 0; i < 990; i++) {
        std::string k = std::to_string(i);
        sheet += (i < 900 ? ".c" : "#e") + k + "{fill:url(#g" + k + ")}";
        defs += "<linearGradient id=\"g" + k + "\"/>";
    }
    for (int i = 0; i < 19000 - 990 - 3; i++) {
        std::string k = std::to_string(i % 990), at = std::to_string(i % 60);
        std::string sel = i % 990 < 900 ? "class=\"c" + k + "\"" : "id=\"e" + k + "\"";
        body += "<circle " + sel + " cx=\"" + at + "\" cy=\"" + at + "\" r=\"1\"/>";
    }
    return doc("<style>" + sheet + "</style><defs>" + defs + "</defs>" + body);
}

void accepts(benchmark::State &state, const std::string &d)
{
    std::string why;
    for (auto _ : state) benchmark::DoNotOptimize(tvg::svg_within_limits(d.data(), (uint32_t)d.size(), &why));
    if (!why.empty()) state.SkipWithError(why.c_str());
    state.counters["kb"] = (double)d.size() / 1000;
}

void BM_SvgCheckAccepts_ManyRules(benchmark::State &state) { accepts(state, many_rules()); }
BENCHMARK(BM_SvgCheckAccepts_ManyRules)->Unit(benchmark::kMillisecond);

} // namespace

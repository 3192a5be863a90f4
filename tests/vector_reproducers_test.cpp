// The documents that once aborted, froze or flooded the program, run for
// real through the loaders and the renderer process (no fault switch):
// each ends as a refusal with its reason, a drawn picture, or a failed
// picture with the reason of its WARN line, and the engine goes on drawing
// the next document.
#include <gtest/gtest.h>

#include <string>

#include "support/render_outcome.h"
#include "support/reproducers.h"
#include "vector/lottie_limits.h"
#include "vector/tvg.h"

namespace {

using repro::Outcome;

constexpr unsigned kRefused = 1 << Outcome::Refused, kDrawn = 1 << Outcome::Drawn, kFailed = 1 << Outcome::Failed;

struct Expect {
    const char *name;
    unsigned outcomes;  // the outcomes it may end as
    const char *reason; // the whole reason when it must be this one
};

// What each reproducer may end as. Refused outside content, unreadable
// scales and bombs the limits name (a picture weighed again at the size it
// is drawn at, too); blurs whose radius a viewBox scales up are drawn with
// the radius bounded; the rest are within the limits (just under them) and
// left to the renderer's bounds.
const Expect kExpect[] = {
    {"feTile panic", kFailed, "the renderer failed"},
    {"outside content: xi:include of text", kRefused, "svg refused: XInclude is not read"},
    {"outside content: @import", kRefused, "svg refused: style sheets that import others are not read"},
    {"outside content: <use> of data:", kRefused, "svg refused: <use> refers to content outside the document"},
    {"feImage of a 16384x16384 PNG", kRefused, "svg refused: image too large"},
    {"feImage of an SVG of 16384x16384", kRefused, "svg refused: <feImage> refers to content outside the document"},
    {"filter radius scaled by a viewBox", kDrawn, nullptr},
    {"slice viewport", kDrawn, nullptr},
    {"marker viewBox", kRefused, "svg refused: markers cost too much to draw"},
    {"patternTransform", kRefused, "svg refused: pattern tile too large for the size drawn"},
    {"pattern tiles just under the limits", kDrawn | kFailed, nullptr},
    {"Lottie dashes just under the limits", kDrawn | kFailed, nullptr},
    {"Lottie layer scale 1.6e17", kRefused, "lottie refused: layer scale too large"},
    {"Lottie layer scale just under the limit", kDrawn | kFailed, nullptr},
    {"progressive JPEG of 100 scans", kDrawn | kFailed, nullptr},
    {"picture drawn at 4096x4096", kRefused, "filters cost too much to draw"},
};

bool renderer_reason(const std::string &r)
{
    return r == "took too long to draw" || r == "ran out of memory" || r == "the renderer failed";
}

TEST(VectorReproducers, EndAsRefusedDrawnOrFailedAndTheNextDraws)
{
    std::vector<repro::Document> docs = repro::documents();
    ASSERT_EQ(docs.size(), sizeof kExpect / sizeof kExpect[0]);
    tvg_engine_init(2);
    tvg_renderer_set_memory(256u << 20);
    for (size_t k = 0; k < docs.size(); k++) {
        const repro::Document &d = docs[k];
        const Expect &e = kExpect[k];
        SCOPED_TRACE(d.name);
        ASSERT_EQ(d.name, e.name);
        Outcome o = repro::loadAndDraw(d.doc, d.mime, d.side);
        printf("%-42s %7zu bytes: %s%s%s, slowest draw %.0f ms\n", d.name.c_str(), d.doc.size(),
               repro::kindName(o.kind), o.reason.empty() ? "" : ": ", o.reason.c_str(), o.slowest_ms);
        EXPECT_TRUE(e.outcomes & 1u << o.kind) << repro::kindName(o.kind) << ": " << o.reason;
        if (e.reason) EXPECT_EQ(o.reason, e.reason);
        if (o.kind == Outcome::Failed) EXPECT_TRUE(renderer_reason(o.reason)) << o.reason;
        if (o.kind == Outcome::Refused) EXPECT_FALSE(o.reason.empty());
        if (o.kind == Outcome::Drawn) EXPECT_TRUE(o.painted);
        // The engine goes on: the next document draws.
        EXPECT_EQ(repro::drawGood(), 0xff0000ffu);
    }
    tvg_renderer_set_memory(0);
    tvg_engine_term();
}

// The rows "just under the limits" are so: the same documents a step
// further are refused.
TEST(VectorReproducers, JustUnderTheLimits)
{
    std::string why;
    EXPECT_TRUE(tvg::lottie_within_limits(repro::lottie_dashes(100, 200000, 100.0 / 1999).c_str(),
                                          repro::lottie_dashes(100, 200000, 100.0 / 1999).size(), &why));
    std::string shorter = repro::lottie_dashes(100, 200000, 100.0 / 2001);
    EXPECT_FALSE(tvg::lottie_within_limits(shorter.data(), shorter.size(), &why));
    EXPECT_EQ(why, "stroke dashes too short");
    std::string under = repro::lottie_layer_scale(1000, 9990), over = repro::lottie_layer_scale(1000, 10010);
    EXPECT_TRUE(tvg::lottie_within_limits(under.data(), under.size(), &why));
    EXPECT_FALSE(tvg::lottie_within_limits(over.data(), over.size(), &why));
    EXPECT_EQ(why, "layer scale too large");
}

} // namespace

// The Lottie check before rlottie reads a document: precompositions weighed
// once for every layer that uses them, through nested ones, track mattes,
// and image assets counted by their headers against the pixel limit and the
// cart's memory, each at its limit and just past it.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <random>
#include <string>
#include <vector>

#include "base/digest.h"
#include "luaapi_script_fixture.h"
#include "script/binding.h"
#include "support/image_fixtures.h"
#include "vector/lottie_limits.h"
#include "vector/lottie_loader.h"
#include "vector/tvg.h"

namespace {

std::string doc(const std::string &assets, const std::string &layers)
{
    return R"({"v":"5.7.4","fr":30,"ip":0,"op":30,"w":64,"h":64,"assets":[)" + assets + R"(],"layers":[)" + layers +
           "]}";
}

std::string repeat(const std::string &item, int n)
{
    std::string s;
    for (int i = 0; i < n; i++) s += (i ? "," : "") + item;
    return s;
}

const std::string kShapeLayer =
    R"({"ty":4,"ip":0,"op":30,"st":0,"ks":{},"shapes":[{"ty":"rc","s":{"a":0,"k":[4,4]},"p":{"a":0,"k":[0,0]}}]})";

std::string precomp_layer(const std::string &ref, const std::string &extra = "")
{
    return R"({"ty":0,"refId":")" + ref + R"(","w":64,"h":64,"ip":0,"op":30,"st":0,"ks":{})" + extra + "}";
}

std::string asset(const std::string &id, const std::string &layers)
{
    return R"({"id":")" + id + R"(","layers":[)" + layers + "]}";
}

// `refs` layers of the animation use one precomposition of `inner` shape layers.
std::string fan(int inner, int refs)
{
    return doc(asset("p", repeat(kShapeLayer, inner)), repeat(precomp_layer("p"), refs));
}

std::string data_url(const std::string &bytes)
{
    size_t n = 0;
    char *b64 = kavoz_util_b64_encode(bytes.data(), bytes.size(), &n);
    std::string url = "data:image/png;base64," + std::string(b64, n);
    free(b64);
    return url;
}

std::string image_asset(const std::string &id, int w, int h)
{
    std::string png = png_bytes(w, h, 3, std::vector<uint8_t>((size_t)w * h * 3, 90));
    return R"({"id":")" + id + R"(","w":)" + std::to_string(w) + R"(,"h":)" + std::to_string(h) + R"(,"u":"","p":")" +
           data_url(png) + R"(","e":1})";
}

// A PNG header (signature and IHDR) of w x h, without pixels: enough for the
// check, which reads sizes from headers before anything is decoded.
std::string png_header(uint32_t w, uint32_t h)
{
    std::string s = "\x89PNG\r\n\x1a\n";
    s += std::string("\0\0\0\x0dIHDR", 8);
    for (uint32_t v : {w, h})
        for (int k = 3; k >= 0; k--) s += (char)(v >> (8 * k));
    s += std::string("\x08\x02\0\0\0\0\0\0\0", 9);
    return s;
}

std::string image_layer(const std::string &ref)
{
    return R"({"ty":2,"refId":")" + ref + R"(","ip":0,"op":30,"st":0,"ks":{}})";
}

bool engine_loads(const std::string &json)
{
    Tvg_Animation a = tvg_lottie_animation_new();
    bool ok = tvg_picture_load_data(tvg_animation_get_picture(a), json.data(), (uint32_t)json.size(), "lottie+json",
                                    nullptr, true) == TVG_RESULT_SUCCESS;
    tvg_animation_del(a);
    return ok;
}

} // namespace

// Layers count once for every use of their precomposition, nested uses
// multiplied, against the layer, shape and matte limits.
TEST(LottieLimits, ReferencesCountedPerUse)
{
    const std::string matted = R"({"ty":4,"tt":1,"ip":0,"op":30,"st":0,"ks":{},"shapes":[]})";
    const std::string big_layer =
        R"({"ty":4,"ip":0,"op":30,"st":0,"ks":{},"shapes":[)" + repeat(R"({"ty":"rc"})", 999) + "]}";
    // B: 10 shape layers; A: 10 layers using B; the animation: n layers using A.
    auto nested = [&](int n) {
        return doc(asset("a", repeat(precomp_layer("b"), 10)) + "," + asset("b", repeat(kShapeLayer, 10)),
                   repeat(precomp_layer("a"), n));
    };
    struct Case {
        std::string doc;
        bool ok;
        const char *why;
    } cases[] = {
        {fan(19, 100), true, ""},                                               // 100 + 100 x 19 = 2000 layers
        {fan(19, 101), false, "layers"},                                        // 2020
        {nested(18), true, ""},                                                 // 18 + 18 x (10 + 10 x 10) = 1998
        {nested(19), false, "layers"},                                          // 2109
        {doc(asset("p", big_layer), repeat(precomp_layer("p"), 49)), true, ""}, // 49 + 49 x 1000 shapes
        {doc(asset("p", big_layer), repeat(precomp_layer("p"), 50)), false, "copies"},
        {doc("", repeat(matted, 32)), true, ""},
        {doc("", repeat(matted, 33)), false, "matte"},
        {doc(asset("m", repeat(matted, 4)), repeat(precomp_layer("m"), 8)), true, ""},
        {doc(asset("m", repeat(matted, 4)), repeat(precomp_layer("m"), 9)), false, "matte"},
        {doc(asset("a", precomp_layer("b")) + "," + asset("b", precomp_layer("a")), precomp_layer("a")), false,
         "each other"},
        {doc(asset("a", precomp_layer("a")), ""), false, "each other"},
        // unknown and image references bring nothing; the refId may come before the type
        {doc(image_asset("img", 2, 2), repeat(R"({"refId":"img","ty":2})", 50) + "," + precomp_layer("none")), true,
         ""},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(tvg::lottie_within_limits(c.doc.data(), c.doc.size(), &why), c.ok) << c.doc.substr(0, 300);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    EXPECT_TRUE(engine_loads(cases[0].doc));
    EXPECT_FALSE(engine_loads(cases[1].doc));
}

// The reproducers: 999 layers using a precomposition of 999 shape layers
// (818 KB), and track mattes on 1999 layers.
TEST(LottieLimits, FanOutAndMattesRefusedBeforeTheWork)
{
    std::string fanout = fan(999, 999);
    EXPECT_GT(fanout.size(), 100000u);
    std::string mattes = doc("", repeat(R"({"ty":4,"tt":1,"ip":0,"op":30,"st":0,"ks":{},"shapes":[]})", 1999));
    for (const std::string &d : {fanout, mattes}) {
        std::string why;
        EXPECT_FALSE(tvg::lottie_within_limits(d.data(), d.size(), &why));
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(engine_loads(d));
    }
}

// Image assets are counted by their headers, all together, against the
// pixel limit and the room given, before any is decoded.
TEST(LottieLimits, ImageAssetsAgainstPixelsAndRoom)
{
    const std::string two = doc(image_asset("a", 8, 8) + "," + image_asset("b", 6, 6), "");
    const std::string three =
        doc(image_asset("a", 8, 8) + "," + image_asset("b", 6, 6) + "," + image_asset("c", 1, 1), "");
    struct Case {
        const std::string *doc;
        uint64_t pixels, bytes;
        bool ok;
        const char *why;
    } cases[] = {
        {&two, 100, UINT64_MAX, true, ""},       {&three, 100, UINT64_MAX, false, "pixels"},
        {&two, 99, UINT64_MAX, false, "pixels"}, {&two, 100, 400, true, ""},
        {&two, 100, 399, false, "memory"},       {&three, 101, 404, true, ""},
    };
    for (const Case &c : cases) {
        tvg::LottieLoader::AssetBudget budget;
        budget.pixels = c.pixels;
        budget.bytes = c.bytes;
        std::string out;
        EXPECT_EQ(tvg::LottieLoader::inlineAssets(*c.doc, nullptr, &out, &budget), c.ok) << c.pixels << " " << c.bytes;
        EXPECT_NE(budget.why.find(c.why), std::string::npos) << budget.why;
    }
    // The default limit: every asset within it alone, but not together. The
    // second header is never decoded (it has no pixels at all).
    EXPECT_EQ(tvg::LottieLoader::kMaxImagePixels, 16777216u);
    std::string huge = R"({"id":"h","u":"","p":")" + data_url(png_header(4096, 4096)) + R"(","e":1})";
    tvg::LottieLoader::AssetBudget budget;
    std::string out;
    EXPECT_FALSE(tvg::LottieLoader::inlineAssets(doc(image_asset("a", 1, 1) + "," + huge, ""), nullptr, &out, &budget));
    EXPECT_NE(budget.why.find("pixels"), std::string::npos);

    // Through the engine: the room set for the thread, and the bytes the animation keeps.
    std::string one = doc(image_asset("a", 10, 10), image_layer("a"));
    for (size_t room : {(size_t)399, (size_t)400}) {
        tvg_lottie_set_asset_room(room);
        Tvg_Animation a = tvg_lottie_animation_new();
        Tvg_Result r = tvg_picture_load_data(tvg_animation_get_picture(a), one.data(), (uint32_t)one.size(),
                                             "lottie+json", nullptr, true);
        tvg_lottie_set_asset_room(SIZE_MAX);
        EXPECT_EQ(r == TVG_RESULT_SUCCESS, room == 400);
        size_t kept = 0;
        if (r == TVG_RESULT_SUCCESS) {
            EXPECT_EQ(tvg_lottie_animation_get_asset_bytes(a, &kept), TVG_RESULT_SUCCESS);
            EXPECT_EQ(kept, 400u);
        }
        tvg_animation_del(a);
    }
}

// Players count their image assets toward the cart's memory while they live,
// and an animation whose assets need more than is left is refused.
struct LottieAssetMemory : ScriptFixture {
    void TearDown() override
    {
        kavoz_lua_set_mem_ceiling(0);
        ScriptFixture::TearDown();
    }
};

TEST_F(LottieAssetMemory, AssetsCountTowardTheCeiling)
{
    auto set = [&](const char *name, const std::string &json) {
        XLUA::lua_pushlstring(vm->L, json.data(), json.size());
        XLUA::lua_setglobal(vm->L, name);
    };
    set("J", doc(image_asset("a", 256, 256), image_layer("a")));
    ASSERT_EQ(lua("usemod('vg') collectgarbage()"), "");
    const struct {
        const char *load;
        size_t bytes;
    } cases[] = {
        {"rlottie_load('k', J, 8, 8)", 8 * 8 * 4},
        {"vg_load_anim('k', J)", 0},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(lua("collectgarbage()"), "");
        size_t before = kavoz_lua_mem_used(vm->L);
        ASSERT_EQ(lua(std::string("p = assert(") + c.load + ")"), "") << c.load;
        size_t grew = kavoz_lua_mem_used(vm->L) - before;
        EXPECT_GE(grew, c.bytes + 256 * 256 * 4) << c.load;
        EXPECT_LT(grew, c.bytes + 256 * 256 * 4 + 65536) << c.load;
        ASSERT_EQ(lua("p = nil collectgarbage()"), "");
        EXPECT_LT(kavoz_lua_mem_used(vm->L), before + 65536) << c.load;
    }
    // An 8 MiB asset under an 8 MiB ceiling: refused before it is decoded;
    // a small one still loads.
    kavoz_lua_set_mem_ceiling(static_cast<size_t>(8) << 20);
    load("cart.lua");
    ASSERT_NE(vm->L, nullptr) << lastError();
    set("BIG", doc(image_asset("a", 2048, 1024), image_layer("a")));
    set("SMALL", doc(image_asset("a", 64, 64), image_layer("a")));
    ASSERT_EQ(lua("usemod('vg')"), "");
    EXPECT_EQ(lua("return vg_load_anim('k', BIG)"), "");
    EXPECT_EQ(lua("return rlottie_info(rlottie_load('k', BIG, 8, 8))"), "0,0,0,0,0");
    EXPECT_NE(lua("return vg_load_anim('k', SMALL)"), "");
    EXPECT_EQ(lua("return rlottie_info(rlottie_load('k', SMALL, 8, 8))"), "0,30,30,8,8");
}

// Mutated documents with precompositions, references and mattes: the scan
// reads only the given bytes and always ends with an answer.
TEST(LottieLimits, BoundedFuzzOfReferences)
{
    const std::string matted = R"({"ty":4,"tt":1,"ip":0,"op":30,"st":0,"ks":{},"shapes":[]})";
    std::vector<std::string> seeds = {
        fan(3, 4),
        doc(asset("a", repeat(precomp_layer("b"), 3)) + "," + asset("b", kShapeLayer + "," + matted),
            repeat(precomp_layer("a"), 3)),
        doc(image_asset("i", 2, 2), image_layer("i") + "," + precomp_layer("i")),
    };
    std::mt19937 rng(0x5EEDu);
    int passed = 0;
    for (int i = 0; i < 3000; i++) {
        std::string s = seeds[(size_t)i % seeds.size()];
        int edits = 1 + (int)(rng() % 3);
        for (int e = 0; e < edits && !s.empty(); e++) {
            size_t at = rng() % s.size();
            if (rng() % 3 == 0)
                s.erase(at, rng() % 8);
            else
                s[at] = "\"{}[]:,ab0-e9 "[rng() % 14];
        }
        std::string exact = s;
        std::string why;
        passed += tvg::lottie_within_limits(exact.data(), exact.size(), &why);
    }
    EXPECT_GT(passed, 100);
}

// Limits no test took at their boundary: a nested precomposition's shapes
// multiplied through every use (a list using A 20 times, A using B 20
// times, B a layer of 999 shapes: 20 + 20 x (20 + 20 x (1 + 999)) = 400,420
// shapes, groups and layers); a repeater's copies; each reason whole (two
// share the word "repeater").
TEST(LottieLimits, NestedWeightRepeatersAndReasonsWhole)
{
    std::string shapes999 = R"({"ty":4,"ip":0,"op":30,"st":0,"ks":{},"shapes":[)" +
                            repeat(R"({"ty":"rc","s":{"a":0,"k":[4,4]},"p":{"a":0,"k":[0,0]}})", 999) + "]}";
    std::string nested =
        doc(asset("B", shapes999) + "," + asset("A", repeat(precomp_layer("B"), 20)), repeat(precomp_layer("A"), 20));
    tvg::LottieLimits lim;
    lim.shapes = 400420;
    std::string why;
    EXPECT_TRUE(tvg::lottie_within_limits(nested.data(), nested.size(), &why, lim)) << why;
    lim.shapes = 400419;
    EXPECT_FALSE(tvg::lottie_within_limits(nested.data(), nested.size(), &why, lim));
    EXPECT_EQ(why, "repeaters and precompositions make too many copies");
    // with the limits as they are: 50,000
    EXPECT_FALSE(tvg::lottie_within_limits(nested.data(), nested.size(), &why));
    EXPECT_EQ(why, "repeaters and precompositions make too many copies");

    // A repeater of `copies` copies after one rect, in a group of a shape layer.
    auto repeated = [](const std::string &copies, int extra) {
        std::string items = R"({"ty":"rc","s":{"a":0,"k":[4,4]},"p":{"a":0,"k":[0,0]}})";
        for (int i = 0; i < extra; i++) items += R"(,{"ty":"rc","s":{"a":0,"k":[4,4]},"p":{"a":0,"k":[0,0]}})";
        return doc("", R"({"ty":4,"ip":0,"op":30,"st":0,"ks":{},"shapes":[{"ty":"gr","it":[)" + items +
                           R"(,{"ty":"rp","c":{"a":0,"k":)" + copies + R"(},"o":{"a":0,"k":0},"tr":{"ty":"tr"}}]}]})");
    };
    struct Case {
        std::string doc;
        const char *why;
    } cases[] = {
        {repeated("1000", 0), ""},
        {repeated("1000.5", 0), "repeater with too many copies"},
        {repeated("1001", 0), "repeater with too many copies"},
        // 50 rects copied 1,000 times: 50,000 shapes in the group's list, and its group and layer more
        {repeated("1000", 48), ""},
        {repeated("1000", 49), "repeaters make too many copies"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(tvg::lottie_within_limits(c.doc.data(), c.doc.size(), &why), !*c.why) << c.doc.substr(0, 300);
        EXPECT_EQ(why, c.why) << c.doc.substr(0, 300);
    }
}

// A precomposition is drawn at the scale of the layer that uses it: that
// scale (its parents' with it) multiplies into the precomposition's own
// layers, through nested ones, up to 100,000% (1,000 times) and no further.
TEST(LottieLimits, PrecompositionScaleMultipliesIntoItsLayers)
{
    auto scaled = [](const std::string &layer, const std::string &scale) {
        std::string s = R"("ks":{"s":{"a":0,"k":[)" + scale + "," + scale + "]}}";
        return layer.substr(0, layer.find(R"("ks":{})")) + s + layer.substr(layer.find(R"("ks":{})") + 7);
    };
    auto with_ind = [](const std::string &layer, const std::string &fields) {
        return "{" + fields + "," + layer.substr(1);
    };
    struct Case {
        std::string doc;
        const char *why;
    } cases[] = {
        // 100 times inside, 10 times the layer that uses it: 1,000 times
        {doc(asset("p", scaled(kShapeLayer, "10000")), scaled(precomp_layer("p"), "1000")), ""},
        {doc(asset("p", scaled(kShapeLayer, "10000")), scaled(precomp_layer("p"), "1001")), "layer scale too large"},
        // nested: 10 times in B, 10 times A's layer of B, 10 times the animation's layer of A
        {doc(asset("B", scaled(kShapeLayer, "1000")) + "," + asset("A", scaled(precomp_layer("B"), "1000")),
             scaled(precomp_layer("A"), "1000")),
         ""},
        {doc(asset("B", scaled(kShapeLayer, "1000")) + "," + asset("A", scaled(precomp_layer("B"), "1000")),
             scaled(precomp_layer("A"), "1001")),
         "layer scale too large"},
        // the using layer's parent counts too: 10 x 10 x 10
        {doc(asset("p", scaled(kShapeLayer, "1000")),
             with_ind(scaled(precomp_layer("p"), "1000"), R"("ind":2,"parent":1)") + "," +
                 with_ind(scaled(kShapeLayer, "1000"), R"("ind":1)")),
         ""},
        {doc(asset("p", scaled(kShapeLayer, "1000")),
             with_ind(scaled(precomp_layer("p"), "1000"), R"("ind":2,"parent":1)") + "," +
                 with_ind(scaled(kShapeLayer, "1001"), R"("ind":1)")),
         "layer scale too large"},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(tvg::lottie_within_limits(c.doc.data(), c.doc.size(), &why), !*c.why) << c.doc;
        EXPECT_EQ(why, c.why) << c.doc;
    }
}

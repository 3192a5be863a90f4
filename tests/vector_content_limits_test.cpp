// SVG and Lottie documents over the engine's limits are refused before the
// libraries read them; ordinary documents pass and draw.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/image_fixtures.h"
#include "support/vector_fixtures.h"
#include "vector/content_limits.h"
#include "vector/lottie_limits.h"
#include "vector/loader.h"
#include "vector/tvg.h"

namespace {

std::string svg(const std::string &body)
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
           R"(width="64" height="64" viewBox="0 0 64 64">)" +
           body + "</svg>";
}

std::string base64(const std::string &in)
{
    static const char *abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = (uint8_t)in[i] << 16 | (i + 1 < in.size() ? (uint8_t)in[i + 1] << 8 : 0) |
                     (i + 2 < in.size() ? (uint8_t)in[i + 2] : 0);
        for (int k = 0; k < 4; k++) out += i * 4 / 3 + k <= in.size() * 4 / 3 ? abc[v >> (18 - 6 * k) & 63] : '=';
    }
    return out;
}

std::string image(const std::string &mime, const std::string &data)
{
    return "<image width=\"8\" height=\"8\" href=\"data:" + mime + ";base64," + base64(data) + "\"/>";
}

std::string repeat(const std::string &s, int n)
{
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

// 10 uses of 10 uses ... `levels` deep.
std::string use_fanout(int levels)
{
    std::string s = R"(<defs><rect id="g0" width="1" height="1"/>)";
    for (int l = 1; l <= levels; l++) {
        s += "<g id=\"g" + std::to_string(l) + "\">";
        for (int k = 0; k < 10; k++) s += "<use href=\"#g" + std::to_string(l - 1) + "\"/>";
        s += "</g>";
    }
    return svg(s + "</defs><use href=\"#g" + std::to_string(levels) + "\"/>");
}

std::string long_path(int segments)
{
    std::string d = "M0 0";
    for (int i = 0; i < segments; i++) d += i % 2 ? "l1 0" : "l-1 0";
    return svg("<path d=\"" + d + "\" stroke=\"red\"/>");
}

// The square animation with one more shape in its group.
std::string lottie_with(const std::string &shape)
{
    std::string j = vecfix::lottie_square();
    size_t at = j.find("\"it\":[") + 6;
    return j.insert(at, shape + ",");
}

std::string lottie_layers(int n)
{
    std::string layers;
    for (int i = 0; i < n; i++) layers += std::string(i ? "," : "") + R"({"ty":3,"ind":)" + std::to_string(i + 1) + "}";
    return R"({"v":"5.7.4","fr":30,"ip":0,"op":30,"w":10,"h":10,"layers":[)" + layers + "]}";
}

tvg::LoaderOps picture_ops()
{
    tvg::LoaderOps ops;
    ops.kind = tvg::LOADER_KIND_PICTURE;
    return ops;
}

} // namespace

TEST(VectorContentLimits, SvgDocuments)
{
    std::string huge_png = png_bytes(1, 1, 3, {1, 2, 3});
    huge_png[18] = huge_png[22] = 0x40; // 16384 x 16384 in the header
    struct Case {
        std::string doc;
        bool ok;
        const char *why; // part of the reason when refused
    } cases[] = {
        {vecfix::svg_box(), true, ""},
        {use_fanout(3), true, ""},
        {svg(R"(<text x="2" y="20" font-size="12" style="stroke-width:2">Hi</text>)"), true, ""},
        {svg(R"(<style>text { font-size: 14px; stroke-width: 1 }</style><text>a</text>)"), true, ""},
        {svg(R"(<filter id="f" x="-0.1" y="-10%" width="1.2" height="120%"><feGaussianBlur stdDeviation="3 2"/>)"
             R"(<feMorphology radius="2"/><feTurbulence baseFrequency="0.05" numOctaves="4"/></filter>)"
             R"d(<rect filter="url(#f)" width="9" height="9"/>)d"),
         true, ""},
        {svg(R"(<filter id="f" filterUnits="userSpaceOnUse" x="-100" y="-100" width="300" height="300">)"
             R"d(<feOffset dx="1"/></filter><rect filter="url(#f)" width="9" height="9"/>)d"),
         true, ""},
        {long_path(2000), true, ""},
        // the documents a hostile cart would hand over
        {svg(R"(<text font-size="1e7">x</text>)"), false, "font-size"},
        {svg(R"(<text style="fill:red; font-size:1e7px">x</text>)"), false, "font-size"},
        {svg(R"(<style>svg text{font-size:10000000px}</style><text>x</text>)"), false, "font-size"},
        {svg(R"(<g font-size="10000"><g font-size="1000%"><text>x</text></g></g>)"), false, "font-size"},
        {svg(R"(<g font-size="8000pt"><text>x</text></g>)"), false, "font-size"},
        {svg("<style>tspan{font-size:1.5em}</style><text>" + repeat("<tspan>", 40) + "x</text>"), false, "font-size"},
        {svg(R"(<style>.big{font-size:2em}</style><text class="big" font-size="3pc">x<tspan font-size="80%">y</tspan></text>)"),
         true, ""},
        {svg(R"(<rect width="9" height="9" stroke-width="1e9"/>)"), false, "stroke-width"},
        // images inside: their size is read from their header, SVG images get the same checks
        {svg(image("image/png", png_bytes(2, 2, 3, std::vector<uint8_t>(12, 7)))), true, ""},
        {svg(image("image/png", huge_png)), false, "image"},
        {svg(image("image/bmp", "BM" + std::string(60, '\0'))), false, "kind"},
        {svg(image("image/svg+xml", svg("<rect width='2' height='2'/>"))), true, ""},
        {svg(R"(<image href="data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg'%3E%3Ctext font-size='1e7'%3Ex%3C/text%3E%3C/svg%3E"/>)"),
         false, "font-size"},
        {svg(image("image/svg+xml", svg(image("image/svg+xml", svg(""))))), false, "inside"},
        {use_fanout(8), false, "<use>"},
        {svg(R"(<g id="a"><use href="#a"/></g>)"), false, "<use>"},
        {svg(R"(<filter id="f" x="-1000" y="-1000" width="3000" height="3000"><feFlood/></filter>)"), false, "x"},
        {svg(R"(<filter id="f"><feGaussianBlur stdDeviation="100000"/></filter>)"), false, "stdDeviation"},
        {svg(R"(<filter id="f"><feMorphology radius="100000"/></filter>)"), false, "radius"},
        {svg(R"(<filter id="f"><feTurbulence baseFrequency="100000"/></filter>)"), false, "baseFrequency"},
        {svg(R"(<filter id="f"><feTurbulence numOctaves="100000"/></filter>)"), false, "numOctaves"},
        {long_path(600000), false, "path"},
        {svg(repeat("<g/>", 20001)), false, "elements"},
        {svg(repeat("<g>", 200)), false, "deep"},
        {"<!DOCTYPE svg [<!ENTITY a \"aaaa\">]>" + svg("<text>&a;</text>"), false, "entity"},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(tvg::svg_within_limits(c.doc.data(), (uint32_t)c.doc.size(), &why), c.ok) << c.doc.substr(0, 300);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        // Through the loader: refused documents give no picture; ordinary ones load.
        tvg::Loader *l = tvg::LoaderMgr::loader(c.doc.data(), (uint32_t)c.doc.size(), "svg", picture_ops(), true);
        EXPECT_EQ(l != nullptr, c.ok) << c.doc.substr(0, 300);
        delete l;
    }
}

TEST(VectorContentLimits, LottieDocuments)
{
    struct Case {
        std::string doc;
        bool ok;
        const char *why;
    } cases[] = {
        {vecfix::lottie_square(), true, ""},
        {vecfix::lottie_busy(12), true, ""},
        {lottie_with(R"({"ty":"rp","c":{"a":0,"k":12},"o":{"a":0,"k":0},"tr":{"ty":"tr"}})"), true, ""},
        {lottie_layers(300), true, ""},
        {lottie_with(R"({"ty":"rp","c":{"a":0,"k":1000000000},"o":{"a":0,"k":0}})"), false, "repeater"},
        {lottie_with(R"({"ty":"rp","c":{"a":1,"k":[{"t":0,"s":[3]},{"t":9,"s":[1e9]}]}})"), false, "repeater"},
        {lottie_with(R"({"c":{"k":5000},"ty":"rp"},{"ty":"rp","c":{"k":900}})"), false, "repeater"},
        // repeaters of 500 inside a group repeated 500 times: 250,000 copies
        {lottie_with(R"({"ty":"gr","it":[{"ty":"rc"},{"ty":"rp","c":{"k":500}}]},{"ty":"rp","c":{"k":500}})"), false,
         "copies"},
        {lottie_with(R"({"ty":"gr","it":[{"ty":"rc"},{"ty":"rp","c":{"k":50}}]},{"ty":"rp","c":{"k":50}})"), true, ""},
        {lottie_with(R"({"ty":"rp","c":{"a":0,"k":NaN}})"), false, "value"},
        {lottie_layers(2001), false, "layers"},
        {std::string(150, '[') + std::string(150, ']'), false, "deep"},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(tvg::lottie_within_limits(c.doc.data(), c.doc.size(), &why), c.ok) << c.doc.substr(0, 200);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // Refused through the engine, with its usual failure result.
    std::string hostile = cases[4].doc;
    Tvg_Animation a = tvg_lottie_animation_new();
    EXPECT_NE(tvg_picture_load_data(tvg_animation_get_picture(a), hostile.data(), (uint32_t)hostile.size(),
                                    "lottie+json", nullptr, true),
              TVG_RESULT_SUCCESS);
    tvg_animation_del(a);
}

TEST(VectorContentLimits, HugeFontSizeGivesAFailureNotAnAbort)
{
    std::string doc = svg(R"(<text x="0" y="50" font-size="1e7">x</text>)");
    std::string broken = "<svg";
    Tvg_Paint pic = tvg_picture_new();
    // The result a broken document gives.
    Tvg_Result usual = tvg_picture_load_data(pic, broken.data(), (uint32_t)broken.size(), "svg", nullptr, true);
    EXPECT_NE(usual, TVG_RESULT_SUCCESS);
    EXPECT_EQ(tvg_picture_load_data(pic, doc.data(), (uint32_t)doc.size(), "svg", nullptr, true), usual);
    tvg_paint_del(pic);
}

TEST(VectorContentLimits, BoundedFuzzOfTheScans)
{
    std::vector<std::string> seeds = {vecfix::svg_box(), use_fanout(4),
                                      svg(R"(<filter id="f"><feGaussianBlur stdDeviation="3"/></filter>)"
                                          R"(<style>a{font-size:3px}</style><path d="M0 0l1 1z"/>)")};
    std::vector<std::string> lotties = {vecfix::lottie_square(), vecfix::lottie_busy(2)};
    std::mt19937 rng(0xC0FFEEu);
    int passed_svg = 0, passed_lottie = 0;
    for (int i = 0; i < 3000; i++) {
        std::string s = i % 2 ? seeds[(size_t)i % seeds.size()] : lotties[(size_t)i % lotties.size()];
        int edits = 1 + (int)(rng() % 3);
        for (int e = 0; e < edits && !s.empty(); e++) {
            size_t at = rng() % s.size();
            if (rng() % 3 == 0)
                s.erase(at, rng() % 8);
            else
                s[at] = "<>\"'/=#{}[]:,;-e9 "[rng() % 18];
        }
        std::string exact = s; // the scans read only the given bytes
        std::string why;
        if (i % 2)
            passed_svg += tvg::svg_within_limits(exact.data(), (uint32_t)exact.size(), &why);
        else
            passed_lottie += tvg::lottie_within_limits(exact.data(), exact.size(), &why);
    }
    // Most mutations keep the documents within the limits, so the scans run to their ends.
    EXPECT_GT(passed_svg, 300);
    EXPECT_GT(passed_lottie, 100);
}

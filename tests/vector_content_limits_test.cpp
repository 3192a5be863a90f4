// SVG and Lottie documents over the engine's limits are refused before the
// libraries read them; ordinary documents pass and draw.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <random>
#include <string>

#include "base/image_decode.h"
#include "support/image_fixtures.h"
#include "support/svg_costly.h"
#include "support/vector_fixtures.h"
#include "vector/content_limits.h"
#include "vector/loader.h"
#include "vector/lottie_limits.h"
#include "vector/svg_entities.h"
#include "vector/svg_images.h"
#include "vector/tvg.h"

#include <cairo.h>

namespace {

using svgcost::base64;

std::string svg(const std::string &body)
{
    return R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
           R"(width="64" height="64" viewBox="0 0 64 64">)" +
           body + "</svg>";
}

std::string image(const std::string &mime, const std::string &data)
{
    return "<image width=\"8\" height=\"8\" href=\"data:" + mime + ";base64," + base64(data) + "\"/>";
}

using svgcost::numbers;
using svgcost::repeat;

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

// Up to `most` random edits: a cut of a few bytes, or a byte of `alphabet` put in.
void mutate(std::string *s, std::mt19937 &rng, int most, const char *alphabet)
{
    int edits = 1 + (int)(rng() % (uint32_t)most);
    for (int e = 0; e < edits && !s->empty(); e++) {
        size_t at = rng() % s->size();
        if (rng() % 3 == 0)
            s->erase(at, rng() % 8);
        else
            (*s)[at] = alphabet[rng() % strlen(alphabet)];
    }
}

tvg::LoaderOps picture_ops()
{
    tvg::LoaderOps ops;
    ops.kind = tvg::LOADER_KIND_PICTURE;
    return ops;
}

// A document as drawing tools export it: namespaces declared as entities.
std::string tool_svg(const std::string &extra_entities, const std::string &body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- Generator: a drawing tool -->\n"
           "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\" [\n"
           "\t<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">\n"
           "\t<!ENTITY ns_xlink \"http://www.w3.org/1999/xlink\">\n" +
           extra_entities +
           "]>\n<svg version=\"1.1\" xmlns=\"&ns_svg;\" xmlns:xlink=\"&ns_xlink;\" width=\"64\" height=\"64\" "
           "viewBox=\"0 0 64 64\">" +
           body + "</svg>";
}

// Ten entities each made of ten of the one before.
std::string billion_laughs()
{
    std::string d = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY lol \"lol\">\n";
    for (int i = 1; i <= 9; i++) {
        d += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; k++) d += i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
        d += "\">\n";
    }
    return d + "]>\n" + svg("<text>&lol9;</text>");
}

// The loaded document drawn at w x h; the premultiplied pixel at (x, y).
uint32_t drawn_pixel(const std::string &doc, int w, int h, int x, int y)
{
    tvg::Loader *l = tvg::LoaderMgr::loader(doc.data(), (uint32_t)doc.size(), "svg", picture_ops(), true);
    if (!l) return 0xDEADBEEF;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t *cr = cairo_create(s);
    l->draw(cr, (float)w, (float)h, false);
    cairo_surface_flush(s);
    uint32_t px = vecfix::pixel(cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s), x, y);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    delete l;
    return px;
}


// A progressive JPEG whose last scan is repeated until it has `scans`
// start-of-scan markers (a stuffed 0xFF in coded data is followed by 0).
std::string jpeg_with_scans(int scans)
{
    std::string j = jpeg_bytes(16, 16, 3, std::vector<uint8_t>(16 * 16 * 3, 90), 90, true);
    std::vector<size_t> sos;
    for (size_t i = 0; i + 1 < j.size(); i++)
        if ((uint8_t)j[i] == 0xFF && (uint8_t)j[i + 1] == 0xDA) sos.push_back(i);
    std::string last = j.substr(sos.back(), j.size() - 2 - sos.back()); // up to the end marker
    std::string out = j.substr(0, j.size() - 2);
    for (int k = (int)sos.size(); k < scans; k++) out += last;
    return out + "\xFF\xD9";
}

// A GIF of the given screen with one frame of the given size (a lone clear code).
std::string gif_frame(int sw, int sh, int fw, int fh)
{
    std::string g = "GIF89a";
    auto u16 = [&](int v) { g += (char)(v & 0xFF), g += (char)(v >> 8 & 0xFF); };
    u16(sw), u16(sh);
    g += std::string("\x80\x00\x00", 3) + std::string(6, '\0'); // two colours
    g += ',';
    u16(0), u16(0), u16(fw), u16(fh);
    g += std::string("\x00\x02\x02\x44\x01\x00;", 7);
    return g;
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
        {svg(R"d(<filter id="f"><feMorphology radius="100000"/></filter><rect width="9" height="9" filter="url(#f)"/>)d"),
         false, "radius"},
        {svg(R"(<filter id="f"><feTurbulence baseFrequency="100000"/></filter>)"), false, "baseFrequency"},
        {svg(R"(<filter id="f"><feTurbulence numOctaves="100000"/></filter>)"), false, "numOctaves"},
        {long_path(600000), false, "path"},
        {svg(repeat("<g/>", 20001)), false, "elements"},
        {svg(repeat("<g>", 200)), false, "deep"},
        {"<!DOCTYPE svg [<!ENTITY a \"aaaa\">]>" + svg("<text>&a;</text>"), true, ""},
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

TEST(VectorContentLimits, SvgEntities)
{
    std::string green = R"(<rect width="64" height="64" fill="#00ff00"/>)";
    std::string kilo = "<!ENTITY k \"" + std::string(1024, 'k') + "\">";
    size_t rest = tvg::SVG_ENTITY_TEXT - 63 * 1024 - strlen("http://www.w3.org/2000/svg") -
                  strlen("http://www.w3.org/1999/xlink");
    struct Case {
        std::string doc;
        bool ok;
        const char *why;
    } cases[] = {
        {tool_svg("", green), true, ""},
        // a value with quotes, used inside an attribute of either quote
        {tool_svg("<!ENTITY st \"fill:#00ff00;font-family:'x'\">\n<!ENTITY q \"it's\">\n",
                  R"(<rect width="64" height="64" style='&st;'/><g id='&q;'><desc>&q;</desc></g>)"),
         true, ""},
        {tool_svg("<!-- ]> inside a comment -->\n<!ATTLIST svg x CDATA \"]>\">\n", green), true, ""},
        // 64 KiB of expanded text in all (with the two namespaces), and one byte more
        {tool_svg(kilo + "<!ENTITY r \"" + std::string(rest, 'r') + "\">", "<desc>" + repeat("&k;", 63) + "&r;</desc>"),
         true, ""},
        {tool_svg(kilo + "<!ENTITY r \"" + std::string(rest + 1, 'r') + "\">",
                  "<desc>" + repeat("&k;", 63) + "&r;</desc>"),
         false, "too much text"},
        {billion_laughs(), false, "another entity"},
        {tool_svg("<!ENTITY a \"x&#38;y\">", green), false, "another entity"},
        {tool_svg("<!ENTITY ext SYSTEM \"file:///etc/passwd\">", "<text>&ext;</text>"), false, "external"},
        {tool_svg("<!ENTITY ext PUBLIC \"-//x\" \"http://127.0.0.1/x\">", green), false, "external"},
        {tool_svg("<!ENTITY % p \"<!ENTITY a 'b'>\">", green), false, "parameter"},
        {tool_svg("<!ENTITY m \"<g/>\">", "<g>&m;</g>"), false, "markup"},
        {tool_svg("", "<text>&nowhere;</text>"), false, "undeclared"},
        {tool_svg("<!ENTITY bad>", green), false, "entity declaration"},
        // expanded values are checked as if written out
        {tool_svg("<!ENTITY big \"1e9\">", R"(<rect width="9" height="9" stroke-width="&big;"/>)"), false,
         "stroke-width"},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(tvg::svg_within_limits(c.doc.data(), (uint32_t)c.doc.size(), &why), c.ok) << c.doc.substr(0, 400);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // The drawing tool's document loads and draws its green square.
    EXPECT_EQ(drawn_pixel(cases[0].doc, 16, 16, 8, 8), 0xFF00FF00u);
    EXPECT_EQ(drawn_pixel(cases[1].doc, 16, 16, 8, 8), 0xFF00FF00u);
    // The expanded document keeps what was not an entity, and has no DOCTYPE.
    std::string out, why;
    std::string doc = tool_svg("", "<text>&amp;&#65;&ns_svg;</text><!-- &ns_svg; -->");
    ASSERT_TRUE(tvg::svg_expand_entities(doc.data(), (uint32_t)doc.size(), &out, &why)) << why;
    EXPECT_EQ(out.find("DOCTYPE"), std::string::npos);
    EXPECT_NE(out.find("<text>&amp;&#65;http://www.w3.org/2000/svg</text><!-- &ns_svg; -->"), std::string::npos);
    EXPECT_NE(out.find(R"(xmlns="http://www.w3.org/2000/svg")"), std::string::npos);
    // Documents without entities are read as they are.
    doc = vecfix::svg_box();
    ASSERT_TRUE(tvg::svg_expand_entities(doc.data(), (uint32_t)doc.size(), &out, &why));
    EXPECT_TRUE(out.empty());
}

// Referenced content drawn again for each of its users: the documents that
// froze a 512x512 frame for seconds, and smaller ones of the same kinds that
// draw at once.
TEST(VectorContentLimits, SvgReferencedContentIsWeighed)
{
    using namespace svgcost;
    struct Case {
        std::string doc;
        bool ok;
        const char *why;
    } cases[] = {
        // as they were found
        {blurred_uses(30, 30), false, "filters"},
        {blurs(19000), false, "filters"},
        {masked(500, 500), false, "masks"},
        {markers(100, 10000, R"d(marker-mid="url(#k)")d"), false, "markers"},
        {patterned(500, 500), false, "patterns"},
        {text(100000), false, "text too long"},
        // through <use>, a style sheet, inherited markers, CSS filter functions
        {svg(R"d(<mask id="m"><rect width="2" height="2"/></mask><g id="a"><rect width="64" height="64" mask="url(#m)"/></g>)d" +
             repeat(R"(<use href="#a"/>)", 200)),
         false, "masks"},
        {svg(R"(<style>.s { mask: url(#m) }</style><mask id="m"><rect width="2" height="2"/></mask>)" +
             repeat(R"(<rect width="64" height="64" class="s"/>)", 200)),
         false, "masks"},
        {svg(R"(<marker id="k">)" + repeat("<circle/>", 100) +
             R"d(</marker><g marker-mid="url(#k)"><polyline points=")d" + numbers(2000) + "\"/></g>"),
         false, "markers"},
        {svg(repeat(R"d(<rect width="64" height="64" style="filter: blur(2) blur(3)"/>)d", 30)), false, "filters"},
        {svg(R"d(<rect width="9" height="9" filter="blur(100000)"/>)d"), false, "filter"},
        // a few of each draw
        {blurred_uses(2, 1), true, ""},
        {blurs(4), true, ""},
        {masked(20, 4), true, ""},
        {clipped(50, 50), true, ""},
        {markers(10, 200, R"d(marker-start="url(#k)" marker-mid="url(#k)" marker-end="url(#k)")d"), true, ""},
        {patterned(50, 50), true, ""},
        {text(300), true, ""},
        // a style sheet's rule reaches only what it selects; gradients cost nothing
        {svg(R"(<style>.s { mask: url(#m) } rect { fill: url(#g) }</style><mask id="m"><rect/></mask>)"
             R"(<linearGradient id="g"/>)" +
             repeat(R"(<rect class="t"/>)", 5000) + R"(<rect class="s t"/>)"),
         true, ""},
        // an empty class in a selector
        {svg(R"d(<style>rect. { mask: url(#m) } .a..b { fill: red }</style><rect class="a b"/>)d"), true, ""},
        // content that refers to itself draws nothing the second time
        {svg(R"d(<pattern id="p"><rect fill="url(#p)"/></pattern><rect fill="url(#p)"/>)d"), true, ""},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(tvg::svg_within_limits(c.doc.data(), (uint32_t)c.doc.size(), &why), c.ok) << c.doc.substr(0, 300);
        EXPECT_NE(why.find(c.why), std::string::npos) << why << " " << c.doc.substr(0, 200);
    }
}

// Plain content as large as the canvas, stroked, dashed, through layers or
// magnified: documents that kept within every other limit and froze a
// 512x512 frame for seconds, refused; ordinary drawings of as many elements pass.
// A style rule's mask reaches the 200 shapes only when its selector selects
// them; the masks then cost too much.
TEST(VectorContentLimits, SvgStyleRulesReachWhatTheySelect)
{
    struct Case {
        const char *sheet, *shape;
        bool selects;
    } cases[] = {
        {".a{mask:url(#m)}", R"(<rect class="a"/>)", true},
        {".a{mask:url(#m)}", R"(<rect class="b ab a-"/>)", false},
        {".a{mask:url(#m)}", R"(<rect class=" a	a "/>)", true}, // a class given twice
        {".b.a{mask:url(#m)}", R"(<rect class="a x  b"/>)", true},
        {".b.a{mask:url(#m)}", R"(<rect class="a"/>)", false},
        {"#x{mask:url(#m)}", R"(<rect id="x"/>)", true},
        {"#x{mask:url(#m)}", R"(<rect id="y" class="x"/>)", false},
        {"rect{mask:url(#m)}", R"(<rect/>)", true},
        {"rect{mask:url(#m)}", R"(<circle class="rect"/>)", false},
        {"g>rect#x.a{mask:url(#m)}", R"(<rect id="x" class="a"/>)", true},
        {"g>rect#x.a{mask:url(#m)}", R"(<circle id="x" class="a"/>)", false},
        {"*{mask:url(#m)}", R"(<circle/>)", true},
        {"[fill]:hover{mask:url(#m)}", R"(<circle/>)", true},
        // a list whose selectors are filed under different names
        {"circle,.a,#x{mask:url(#m)}", R"(<rect class="a"/>)", true},
        {"circle,.a,#x{mask:url(#m)}", R"(<rect id="x"/>)", true},
        {"circle,.a,#x{mask:url(#m)}", R"(<circle/>)", true},
        {"circle,.a,#x{mask:url(#m)}", R"(<rect class="x" id="a"/>)", false},
        // rules that only stroke come before and after the one that masks
        {"rect{stroke:red}.a{opacity:.5}rect.a{mask:url(#m)}rect{stroke:blue}", R"(<rect class="a"/>)", true},
        {"rect{stroke:red}.a{opacity:.5}rect.a{mask:url(#m)}rect{stroke:blue}", R"(<rect class="b"/>)", false},
        // the compound "rect.a" twice in one list, and in two lists
        {"rect.a,g rect.a{stroke:red}g>rect.a{mask:url(#m)}", R"(<rect class="a"/>)", true},
        // the same selector in a rule before
        {"rect{fill:url(#g)}rect{mask:url(#m)}", R"(<rect/>)", true},
        // a rule that masks, found after one that strokes
        {".a{stroke:red}rect{mask:url(#m)}", R"(<rect class="a"/>)", true},
    };
    for (const Case &c : cases) {
        std::string shape = c.shape;
        shape.insert(shape.size() - 2, R"( width="64" height="64")");
        std::string doc = svg(std::string("<style>") + c.sheet +
                              R"(</style><mask id="m"><rect width="2" height="2"/></mask>)" + repeat(shape, 200));
        std::string why;
        EXPECT_EQ(tvg::svg_within_limits(doc.data(), (uint32_t)doc.size(), &why), !c.selects)
            << c.sheet << " " << c.shape << ": " << why;
        if (c.selects) EXPECT_NE(why.find("masks"), std::string::npos) << why;
    }
    // What the rules bring comes in the sheet's order, whichever of the
    // element's names found them: the first reference weighed names the fault.
    std::string defs = R"(<filter id="f"><feMorphology radius="9"/></filter><mask id="m"><use href="#m"/></mask>)";
    for (auto [sheet, fault] : {std::pair{".a{filter:url(#f)}#x{mask:url(#m)}", "feMorphology radius"},
                                std::pair{"#x{mask:url(#m)}.a{filter:url(#f)}", "refers to itself"}}) {
        std::string doc = svg(std::string("<style>") + sheet + R"(</style><rect id="x" class="a"/>)" + defs);
        std::string why;
        EXPECT_FALSE(tvg::svg_within_limits(doc.data(), (uint32_t)doc.size(), &why));
        EXPECT_NE(why.find(fault), std::string::npos) << sheet << ": " << why;
    }
}

// Matching the style sheets is bounded: their selectors, and the tries of
// elements against them.
TEST(VectorContentLimits, SvgStyleRulesAreMatchedWithinBounds)
{
    tvg::SvgLimits lim;
    lim.sheet_selectors = 100;
    auto selectors = [](int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += (i ? ",.c" : ".c") + std::to_string(i);
        return s;
    };
    // t0.q0 ... t1.q4: each compound filed under its class, which one other shares
    std::string grid;
    for (int i = 0; i < 10; i++) grid += (i ? ",t" : "t") + std::to_string(i / 5) + ".q" + std::to_string(i % 5);
    struct Case {
        std::string doc;
        uint64_t tries;
        bool ok;
        const char *why;
    } cases[] = {
        {svg("<style>" + selectors(60) + "{fill:url(#g)}" + selectors(40) + "{stroke:red}</style><rect/>"), 0, true,
         ""},
        {svg("<style>" + selectors(60) + "{fill:url(#g)}" + selectors(41) + "{stroke:red}</style><rect/>"), 0, false,
         "too many selectors"},
        // a list with no rule that refers to anything is not counted
        {svg("<style>" + selectors(101) + "{fill:red}</style><rect/>"), 0, true, ""},
        // 100 elements, each looking up its 2 classes and trying the 2 compounds filed under q0
        {svg("<style>" + grid + "{mask:url(#m)}</style>" + repeat(R"(<zz class="q0 x"/>)", 100)), 400, true, ""},
        {svg("<style>" + grid + "{mask:url(#m)}</style>" + repeat(R"(<zz class="q0 x"/>)", 100)), 399, false,
         "style sheets cost too much to match"},
    };
    for (const Case &c : cases) {
        lim.sheet_tries = c.tries ? c.tries : tvg::SvgLimits().sheet_tries;
        std::string why;
        EXPECT_EQ(tvg::svg_within_limits(c.doc.data(), (uint32_t)c.doc.size(), &why, lim), c.ok)
            << c.doc.substr(0, 300);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST(VectorContentLimits, SvgPaintIsWeighed)
{
    using namespace svgcost;
    // An <image> of a PNG whose header claims w x h pixels.
    auto claimed = [](int w, int h, const std::string &size = R"(width="8" height="8")") {
        std::string p = png_bytes(1, 1, 3, {1, 2, 3});
        p[18] = (char)(w >> 8), p[19] = (char)w, p[22] = (char)(h >> 8), p[23] = (char)h;
        return "<image " + size + " href=\"data:image/png;base64," + base64(p) + "\"/>";
    };
    // A map: 15,000 small stroked regions, in a group moved and scaled as drawing tools do.
    std::string map = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1000" height="800" viewBox="0 0 1000 800">)"
                      R"d(<g transform="matrix(0.5 0 0 0.5 10 10)" stroke="#333" stroke-width="0.5">)d";
    for (int i = 0; i < 15000; i++)
        map += "<path fill=\"#cde\" d=\"M" + std::to_string(i % 150 * 13) + " " + std::to_string(i / 150 * 15) +
               "l6 1 4 6-2 4-6 2-4-2-2-4z\"/>";
    map += "</g></svg>";
    // An illustration: 3,000 paths of curves, a tenth of the canvas each, half of
    // them outlined, some faded, and a background.
    std::string art =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 600"><rect width="800" height="600" fill="#eef"/>)";
    for (int i = 0; i < 3000; i++)
        art += "<path d=\"M" + std::to_string(i * 7 % 700) + " " + std::to_string(i * 13 % 500) +
               "c40-30 120-30 160 0s40 90 0 120-120 30-160 0-40-90 0-120z\" fill=\"#8a4\" fill-opacity=\"0.8\"" +
               (i % 2 ? " stroke=\"#000\"" : "") + (i % 100 == 0 ? " opacity=\"0.5\"" : "") + "/>";
    art += "</svg>";
    // A page of text: 50 lines of 80 characters, headings outlined.
    std::string page = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 1000">)";
    for (int i = 0; i < 50; i++)
        page += "<text x=\"20\" y=\"" + std::to_string(20 + i * 19) + "\" font-size=\"16\"" +
                (i % 10 ? "" : " stroke=\"#000\"") + ">" + repeat("Lorem ipsum ", 6) + "dolor sit</text>";
    page += "</svg>";
    // Icons: symbols of their own viewBox, used at their size.
    std::string icons = R"(<svg xmlns="http://www.w3.org/2000/svg" width="480" height="480">)";
    for (int i = 0; i < 40; i++)
        icons += "<symbol id=\"i" + std::to_string(i) +
                 R"(" viewBox="0 0 24 24"><path d="M12 2l3 7h7l-6 4 2 7-6-4-6 4 2-7-6-4h7z"/>)"
                 R"(<circle cx="12" cy="12" r="3" fill="none" stroke="#000"/></symbol>)";
    for (int i = 0; i < 400; i++)
        icons += "<use href=\"#i" + std::to_string(i % 40) + "\" x=\"" + std::to_string(i % 20 * 24) + "\" y=\"" +
                 std::to_string(i / 20 * 24) + R"(" width="24" height="24"/>)";
    icons += "</svg>";
    struct Case {
        std::string doc;
        bool ok;
        const char *why;
    } cases[] = {
        // accepted as they stood: each element counted once, whatever it painted
        {faded_circles(19999), false, "layers"},
        {faded_groups(9999), false, "layers"},
        {dashed(19999), false, "shapes"},
        {zigzag(100000), false, "shapes"},
        {magnified(12497), false, "shapes"},
        {doc(repeat(R"(<circle cx="32" cy="32" r="20" stroke="red" stroke-width="4"/>)", 19999)), false, "shapes"},
        {dashed(200, R"(stroke-width="20" stroke-linecap="round")"), false, "shapes"},
        {joined(100000), false, "shapes"},
        {markers(11, 2000, R"d(marker-mid="url(#k)" stroke-width="50")d"), false, "markers"},
        {doc(repeat("<text y=\"60\" font-size=\"64\" letter-spacing=\"-64\" stroke=\"red\" stroke-width=\"9\" "
                    "stroke-linejoin=\"round\">" +
                        repeat("W", 1000) + "</text>",
                    2)),
         false, "texts"},
        {doc("<text font-size=\"64\" letter-spacing=\"-64\"><tspan stroke=\"red\" stroke-width=\"9\">" +
             repeat("W", 1000) + "</tspan></text>"),
         false, "texts"},
        // images: decoded each, then scaled and filtered over the canvas
        {doc(repeat(claimed(4096, 4096), 2)), false, "images"},
        {doc(repeat(claimed(16, 16, R"(width="64" height="64")"), 500)), false, "images"},
        // smaller ones of the same kinds
        {faded_circles(500), true, ""},
        {doc(claimed(4096, 4096) + repeat(claimed(16, 16, R"(width="64" height="64")"), 20)), true, ""},
        {dashed(20), true, ""},
        {zigzag(2000), true, ""},
        {dashed(4, R"(stroke-width="20" stroke-linecap="round")"), true, ""},
        {joined(1000), true, ""},
        {markers(11, 2000, R"d(marker-mid="url(#k)")d"), true, ""},
        {markers(2, 20, R"d(marker-mid="url(#k)" stroke-width="50")d"), true, ""},
        {stroked_text(20), true, ""},
        {magnified(200), true, ""},
        // dashes shorter than a tenth of a pixel are drawn as a line
        {doc(repeat(R"(<circle cx="32" cy="32" r="20" fill="none" stroke="red" stroke-dasharray="0.001"/>)", 1000)),
         true, ""},
        // style sheets stroke, dash and fade what they select
        {doc(R"(<style>.d { stroke: red; stroke-dasharray: 0.1 }</style>)" +
             repeat(R"(<circle class="d" cx="32" cy="32" r="20"/>)", 2000)),
         false, "shapes"},
        {doc(R"(<style>circle { opacity: 50% }</style>)" + repeat(R"(<circle cx="32" cy="32" r="32"/>)", 5000)), false,
         "layers"},
        // ordinary drawings
        {page, true, ""},
        {map, true, ""},
        {art, true, ""},
        {icons, true, ""},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(tvg::svg_within_limits(c.doc.data(), (uint32_t)c.doc.size(), &why), c.ok) << c.doc.substr(0, 300);
        EXPECT_NE(why.find(c.why), std::string::npos) << why << " " << c.doc.substr(0, 200);
    }
}

TEST(VectorContentLimits, SvgEmbeddedImages)
{
    auto inner = [](const std::string &size) {
        return svg(image("image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\" " + size + "><rect/></svg>"));
    };
    auto jpeg = [](int scans) { return svg(image("image/jpeg", jpeg_with_scans(scans))); };
    struct Case {
        std::string doc;
        bool ok;
        const char *why;
    } cases[] = {
        // an SVG image is drawn at its own size first: the size counts
        {inner(R"(width="16384" height="16384")"), false, "too large"},
        {inner(R"(viewBox="0 0 16384 16384")"), false, "too large"},
        {inner(R"(width="16384" viewBox="0 0 1 1")"), false, "too large"},
        {inner(R"(width="100%" height="100%")"), false, "without a size"},
        {inner(""), false, "without a size"},
        {inner(R"(width="200" height="100")"), true, ""},
        {inner(R"(width="1in" viewBox="0 0 2 1")"), true, ""},
        // progressive JPEGs: as many scans as img_load takes, and one more
        {jpeg(KAVOZ_IMAGE_MAX_JPEG_SCANS), true, ""},
        {jpeg(KAVOZ_IMAGE_MAX_JPEG_SCANS + 1), false, "scans"},
        {jpeg(704), false, "scans"},
        // GIF frames count by their own size, on their screen
        {svg(image("image/gif", gif_frame(1, 1, 65535, 65535))), false, "too large"},
        {svg(image("image/gif", gif_frame(1, 1, 4096, 4096))), true, ""},
        {svg(image("image/gif", gif_frame(1, 1, 4097, 4096))), false, "too large"},
        {svg(image("image/gif", gif_frame(8, 8, 8, 8))), true, ""},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(tvg::svg_within_limits(c.doc.data(), (uint32_t)c.doc.size(), &why), c.ok) << c.doc.substr(0, 300);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    // The JPEG of the limit is one the bounded decoder takes too, and the
    // one past it one that the decoder refuses.
    std::string ok = jpeg_with_scans(KAVOZ_IMAGE_MAX_JPEG_SCANS),
                over = jpeg_with_scans(KAVOZ_IMAGE_MAX_JPEG_SCANS + 1);
    kavoz_image_pixels px;
    EXPECT_TRUE(kavoz_image_decode((const uint8_t *)ok.data(), ok.size(), 1 << 20, 0, &px));
    kavoz_image_free(&px);
    EXPECT_FALSE(kavoz_image_decode((const uint8_t *)over.data(), over.size(), 1 << 20, 0, &px));
}

// Each limit taken exactly, and passed by the least step.
TEST(VectorContentLimits, SvgAtEachLimit)
{
    const tvg::SvgLimits lim;
    auto filter = [](const std::string &attrs) { return svg("<filter id=\"f\" " + attrs + "><feFlood/></filter>"); };
    auto prim = [](const std::string &p) { return svg("<filter id=\"f\">" + p + "</filter>"); };
    // A PNG whose header claims w x h pixels, as an <image> of 8x8 units (64x64 pixels).
    auto claims = [](int w, int h) {
        std::string p = png_bytes(1, 1, 3, {1, 2, 3});
        p[16] = (char)(w >> 24), p[17] = (char)(w >> 16), p[18] = (char)(w >> 8), p[19] = (char)w;
        p[20] = (char)(h >> 24), p[21] = (char)(h >> 16), p[22] = (char)(h >> 8), p[23] = (char)h;
        return image("image/png", p);
    };
    auto png = [&](int w, int h) { return svg(claims(w, h)); };
    // The <svg> and two images, each 1 as an element and 1 to draw, and their pixels decoded.
    int second = (int)(lim.work - 1 - 2 * 2 - 4096 * 4096 / lim.raster_pixels) * (int)lim.raster_pixels / 1024;
    auto two = [&](int h) { return svg(claims(4096, 4096) + claims(1024, h)); };
    // Elements of the document, counting its <svg>.
    auto elements = [](int n) { return svg(repeat("<g/>", n - 1)); };
    auto nested = [](int n) { return svg(repeat("<g>", n - 1) + repeat("</g>", n - 1)); };
    auto path = [](int n) { return svg("<path d=\"M" + numbers(n) + "\"/>"); };
    // The <svg>, a group of 98 rects, and n uses of the group: 100 + 100 n elements.
    auto uses = [](int n, const std::string &more) {
        return svg("<g id=\"a\">" + repeat("<rect/>", 98) + "</g>" + repeat("<use href=\"#a\"/>", n) + more);
    };
    // The <svg>, an empty mask, its users (each itself, the mask and the
    // mask's layer), and plain elements to make up the total.
    auto masks = [&](int users, int total) {
        int each = 2 + (int)lim.mask_cost + (int)(lim.canvas * lim.canvas / lim.filter_canvas + 0.5);
        return svg(R"(<mask id="m"/>)" + repeat(R"d(<rect mask="url(#m)"/>)d", users) +
                   repeat("<g/>", total - 2 - users * each));
    };
    int mask_users =
        (int)((lim.work - 2) / (2 + lim.mask_cost + (int)(lim.canvas * lim.canvas / lim.filter_canvas + 0.5)));
    auto chars = [](int n) { return svg("<text>" + std::string((size_t)n, 'x') + "</text>"); };
    auto inner = [](int w, int h) {
        return svg(image("image/svg+xml", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) +
                                              "\" height=\"" + std::to_string(h) + "\"/>"));
    };
    // The <svg>, n copies of a shape that costs `each`, and plain elements to make up the total.
    auto painted = [](const std::string &shape, int each, int total) {
        int n = (total - 1) / each;
        return svg(repeat(shape, n) + repeat("<g/>", total - 1 - n * each));
    };
    double canvas_area = lim.canvas * lim.canvas / lim.area_pixels, outline = 4 * lim.canvas / lim.edge_pixels;
    int rect_cost = 1 + (int)(canvas_area + outline);
    // Stroked 1 unit (8 pixels) wide: the stroke's outline has a join at each of the 4 corners.
    int stroked_cost =
        1 + (int)(canvas_area + outline +
                  lim.stroke_cost * (canvas_area + outline + 4 * (2 + M_PI) * 8 / lim.edge_pixels) + 0.5);
    // A circle of the canvas: its box, and an outline of 4 quarters of pi r, rounded; the layer as its box.
    int faded_cost = 1 + (int)(canvas_area + 4 * M_PI / 2 * lim.canvas / 2 / lim.edge_pixels + 0.5) +
                     (int)(lim.layer_cost + lim.layer_area * canvas_area);
    struct Case {
        std::string doc;
        bool ok;
        const char *why;
    } cases[] = {
        {elements((int)lim.elements), true, ""},
        {elements((int)lim.elements + 1), false, "too many elements"},
        {nested((int)lim.depth), true, ""},
        {nested((int)lim.depth + 1), false, "deep"},
        {path((int)lim.path_numbers), true, ""},
        {path((int)lim.path_numbers + 1), false, "path"},
        {uses((int)lim.expanded / 100 - 1, ""), true, ""},
        {uses((int)lim.expanded / 100 - 1, "<rect/>"), false, "<use>"},
        {masks(mask_users, (int)lim.work), true, ""},
        {masks(mask_users, (int)lim.work + 1), false, "masks"},
        {svg("<style>" + repeat(".a{fill:url(#g)}", (int)lim.sheet_refs) + "</style>"), true, ""},
        {svg("<style>" + repeat(".a{fill:url(#g)}", (int)lim.sheet_refs + 1) + "</style>"), false, "style sheets"},
        // every element matched by ten rules: the <svg>, the <style> and 2,498 groups make 25,000 references
        {svg("<style>" + repeat("*{fill:url(#g)}", 10) + "</style>" + repeat("<g/>", 2498)), true, ""},
        {svg("<style>" + repeat("*{fill:url(#g)}", 10) + "</style>" + repeat("<g/>", 2499)), false, "references"},
        {chars((int)lim.text), true, ""},
        {chars((int)lim.text + 1), false, "text too long"},
        {svg(R"(<text font-size="10000">x</text>)"), true, ""},
        {svg(R"(<text font-size="10001">x</text>)"), false, "font-size"},
        {svg(R"(<text letter-spacing="-10000" word-spacing="10000">x</text>)"), true, ""},
        {svg(R"(<text word-spacing="10001">x</text>)"), false, "word-spacing"},
        {svg(R"(<rect stroke-width="10000"/>)"), true, ""},
        {svg(R"(<rect stroke-width="10000.5"/>)"), false, "stroke-width"},
        {prim(R"(<feGaussianBlur stdDeviation="1000"/>)"), true, ""},
        {prim(R"(<feGaussianBlur stdDeviation="1000 1001"/>)"), false, "stdDeviation"},
        // a morphology's radius in pixels as drawn: 8 pixels a unit here
        {prim(R"(<feMorphology radius="8"/>)" + std::string("</filter><rect filter=\"url(#f)\"/><filter>")), true, ""},
        {prim(R"(<feMorphology radius="8.01"/>)" + std::string("</filter><rect filter=\"url(#f)\"/><filter>")), false,
         "radius"},
        {prim(R"(<feTurbulence numOctaves="6" baseFrequency="1000"/>)"), true, ""},
        {prim(R"(<feTurbulence numOctaves="7"/>)"), false, "numOctaves"},
        {prim(R"(<feTurbulence baseFrequency="1000.1"/>)"), false, "baseFrequency"},
        {prim(R"(<feConvolveMatrix order="5"/>)"), true, ""},
        {prim(R"(<feConvolveMatrix order="6"/>)"), false, "order"},
        {filter(R"(x="-10" y="-1000%" width="10" height="1000%")"), true, ""},
        {filter(R"(x="-10.01")"), false, "x"},
        {filter(R"(height="1001%")"), false, "height"},
        {filter(R"(filterUnits="userSpaceOnUse" x="-8192" width="8192")"), true, ""},
        {filter(R"(filterUnits="userSpaceOnUse" width="8193")"), false, "width"},
        {png(4096, 4096), true, ""},
        {png(4097, 4096), false, "too large"},
        {png(16384, 1024), true, ""},
        {png(16384, 1025), false, "too large"},
        {two(second), true, ""},
        {two(second + 1), false, "images cost too much"},
        {inner(1023, 1023), true, ""},
        {inner(4095, 4095), false, "cost too much"},
        // what shapes paint on the 512x512 canvas: a rect as large as it covers
        // 2 elements' worth of pixels and has 2 of outline; its stroke more
        {painted(R"(<rect width="64" height="64"/>)", rect_cost, (int)lim.work), true, ""},
        {painted(R"(<rect width="64" height="64"/>)", rect_cost, (int)lim.work + 1), false, "shapes cost too much"},
        {painted(R"d(<rect width="2" height="2" transform="translate(9) scale(32)"/>)d", rect_cost, (int)lim.work + 1),
         false, "shapes"},
        {painted(R"(<rect width="64" height="64" stroke="red"/>)", stroked_cost, (int)lim.work), true, ""},
        {painted(R"(<rect width="64" height="64" stroke="red"/>)", stroked_cost, (int)lim.work + 1), false, "shapes"},
        // and through an opacity of its own, a layer of the canvas filled and laid down
        {painted(R"(<circle cx="32" cy="32" r="32" opacity="0.5"/>)", faded_cost, (int)lim.work), true, ""},
        {painted(R"(<circle cx="32" cy="32" r="32" opacity="0.5"/>)", faded_cost, (int)lim.work + 1), false, "layers"},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(tvg::svg_within_limits(c.doc.data(), (uint32_t)c.doc.size(), &why, lim), c.ok)
            << c.doc.substr(0, 300);
        EXPECT_NE(why.find(c.why), std::string::npos) << why << " " << c.doc.substr(0, 200);
    }
}

TEST(VectorContentLimits, BoundedFuzzOfTheEntitiesAndImages)
{
    std::vector<std::string> seeds = {
        tool_svg("<!ENTITY st 'fill:\"red\"'>\n<!-- c -->", R"(<rect style="&st;"/><text>&ns_xlink;</text>)"),
        billion_laughs(), svg(image("image/jpeg", jpeg_with_scans(12))), svg(image("image/gif", gif_frame(4, 4, 2, 2))),
        svg(R"(<style>@media x { .a, g > rect { mask: url(#m) } }</style><mask id="m"><rect/></mask>)"
            R"d(<rect class="a"/><marker id="k"/><path marker-end="url(#k)" d="M0 0L1 1"/>)d")};
    std::mt19937 rng(0x5EEDu);
    int passed = 0;
    for (int i = 0; i < 2000; i++) {
        std::string s = seeds[(size_t)i % seeds.size()];
        mutate(&s, rng, 4, "<>\"'&;%![]#(),.{}\xFF\xDA\x2C");
        std::string exact = s, why;
        passed += tvg::svg_within_limits(exact.data(), (uint32_t)exact.size(), &why);
        const char *comma = strchr(exact.c_str(), ',');
        std::string bytes =
            comma ? tvg::data_url_payload(comma + 1, exact.size() - (size_t)(comma + 1 - exact.c_str()), true)
                  : std::string();
        tvg::embedded_image_ok((const uint8_t *)bytes.data(), bytes.size(), 1 << 20, &why);
    }
    EXPECT_GT(passed, 200);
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
    std::vector<std::string> seeds = {
        vecfix::svg_box(), use_fanout(4),
        svg(R"(<filter id="f"><feGaussianBlur stdDeviation="3"/></filter>)"
            R"(<style>a{font-size:3px}</style><path d="M0 0l1 1z"/>)"),
        svg(R"d(<style>.s{stroke:red;stroke-dasharray:1 2;opacity:.5}</style>)d"
            R"d(<g transform="matrix(2 0 0 2 1 1) skewX(30)" stroke-width="2">)d"
            R"d(<path class="s" d="M0 0h4v4H0zm1 1c1 1 2 2 3 3s1 1 2 2q1 1 2 2t3 3a2 3 0 1 0 4 4z"/>)d"
            R"d(<polyline stroke="red" points="0 0 9 9 0 9"/><ellipse rx="2" ry="50%"/>)d"
            R"d(<symbol id="y" viewBox="0 0 8 8"><line x2="8" y2="8"/></symbol>)d"
            R"d(<use href="#y" transform="scale(3)"/></g>)d"),
        svg(R"(<style>#a, rect.b.c, g > .d{mask:url(#m)} *{stroke:red} .b{opacity:.5} circle,[x]{fill:url(#p)}</style>)"
            R"(<mask id="m"><rect class="b" width="2" height="2"/></mask><pattern id="p" width="2" height="2"/>)"
            R"(<g class="d"><rect id="a" class="c b c" width="9" height="9"/><circle r="3" class="d"/></g>)")};
    std::vector<std::string> lotties = {vecfix::lottie_square(), vecfix::lottie_busy(2)};
    std::mt19937 rng(0xC0FFEEu);
    int passed_svg = 0, passed_lottie = 0;
    for (int i = 0; i < 3000; i++) {
        std::string s = i % 2 ? seeds[(size_t)i % seeds.size()] : lotties[(size_t)i % lotties.size()];
        mutate(&s, rng, 3, "<>\"'/=#{}[]:,;-e9 ");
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

// What the SVG check refuses and what it lets through: content from outside
// the document is refused with its reason; filters, masks, patterns and
// viewports are weighed by what they cover at the size the picture is drawn
// at; ordinary documents (icons with drop shadows, blurred, masked and
// recoloured shapes, a dilated square, a line of CJK text) load and draw.
#include <gtest/gtest.h>

#include <string>

#include "support/image_fixtures.h"
#include "support/svg_costly.h"
#include "support/vector_fixtures.h"
#include "vector/content_limits.h"
#include "vector/loader.h"
#include "vector/lottie_limits.h"

#include <cairo.h>

namespace {

using svgcost::base64;
using svgcost::repeat;

std::string svg(const std::string &body, const std::string &size = R"d(width="64" height="64" viewBox="0 0 64 64")d")
{
    return R"d(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )d" + size + ">" +
           body + "</svg>";
}

tvg::LoaderOps picture_ops()
{
    tvg::LoaderOps ops;
    ops.kind = tvg::LOADER_KIND_PICTURE;
    return ops;
}

struct Drawn {
    bool loaded = false, drawn = false;
    float w = 0, h = 0;
    std::vector<uint32_t> px; // premultiplied ARGB, w x h of the surface
    int sw = 0;
    uint32_t at(int x, int y) const { return px[(size_t)y * sw + x]; }
};

// The document loaded and drawn at sw x sh pixels (0: its own size).
Drawn draw(const std::string &doc, int sw = 0, int sh = 0)
{
    Drawn d;
    tvg::Loader *l = tvg::LoaderMgr::loader(doc.data(), (uint32_t)doc.size(), "svg", picture_ops(), true);
    if (!l) return d;
    d.loaded = true;
    d.w = l->w, d.h = l->h;
    if (!sw) sw = (int)l->w, sh = (int)l->h;
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    cairo_t *cr = cairo_create(s);
    d.drawn = l->draw(cr, (float)sw, (float)sh, false);
    cairo_surface_flush(s);
    d.sw = sw;
    for (int y = 0; y < sh; y++)
        for (int x = 0; x < sw; x++)
            d.px.push_back(vecfix::pixel(cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s), x, y));
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    delete l;
    return d;
}

// A PNG whose header claims w x h pixels.
std::string claimed_png(int w, int h)
{
    std::string p = png_bytes(1, 1, 3, {1, 2, 3});
    p[16] = (char)(w >> 24), p[17] = (char)(w >> 16), p[18] = (char)(w >> 8), p[19] = (char)w;
    p[20] = (char)(h >> 24), p[21] = (char)(h >> 16), p[22] = (char)(h >> 8), p[23] = (char)h;
    return p;
}

const std::string kInner =
    base64(svg(R"d(<rect id="a" width="9" height="9"/><filter id="f"/><linearGradient id="g"/>)d"));

// The usual drop shadow of drawing programs: five primitives.
const char *kShadow = R"d(<filter id="shadow" x="-20%" y="-20%" width="140%" height="140%">)d"
                      R"d(<feGaussianBlur in="SourceAlpha" stdDeviation="1"/><feOffset dx="1" dy="1" result="off"/>)d"
                      R"d(<feFlood flood-color="#000000" flood-opacity="0.5"/><feComposite in2="off" operator="in"/>)d"
                      R"d(<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>)d";

std::string seven(const std::string &shape)
{
    std::string s;
    for (int k = 0; k < 7; k++) {
        std::string one = shape;
        for (size_t at; (at = one.find("$X")) != std::string::npos;) one.replace(at, 2, std::to_string(9 + 18 * k));
        s += one;
    }
    return s;
}

const std::string kRow = R"d(width="128" height="32" viewBox="0 0 128 32")d";

} // namespace

// Each kind of outside content, refused with its reason; the same kinds
// within the document pass.
TEST(SvgWeights, OutsideContentIsRefused)
{
    std::string big_png = base64(claimed_png(16384, 16384));
    std::string big_svg = base64(R"d(<svg xmlns="http://www.w3.org/2000/svg" width="16384" height="16384"/>)d");
    struct Case {
        std::string doc;
        const char *why; // the whole reason; "" accepted
    } cases[] = {
        {svg(R"d(<text><xi:include xmlns:xi="http://www.w3.org/2001/XInclude" href="data:text/plain,)d" +
             std::string(3000, 'x') + R"d(" parse="text"/></text>)d"),
         "XInclude is not read"},
        {svg(R"d(<g xmlns:inc="http://www.w3.org/2001/XInclude"><inc:include href="data:,x" parse="xml"/></g>)d"),
         "XInclude is not read"},
        // the namespace given as a DTD's default attribute
        {R"d(<!DOCTYPE svg [<!ATTLIST svg xmlns:xi CDATA #FIXED "http://www.w3.org/2001/XInclude">]>)d" +
             svg(R"d(<text><xi:include href="data:,x" parse="text"/></text>)d"),
         "XInclude is not read"},
        {svg(R"d(<style>@import url("data:text/css;base64,cmVjdHtmaWxsOnJlZH0=");</style><rect/>)d"),
         "style sheets that import others are not read"},
        {svg(R"d(<style>@IMPORT "other.css";</style>)d"), "style sheets that import others are not read"},
        {R"d(<?xml version="1.0"?><?xml-stylesheet type="text/css" href="data:text/css,rect%7Bfill:red%7D"?>)d" +
             svg("<rect/>"),
         "xml-stylesheet instructions are not read"},
        {svg(R"d(<use href="data:image/svg+xml;base64,)d" + kInner + R"d(#a"/>)d"),
         "<use> refers to content outside the document"},
        {svg(R"d(<use xlink:href="other.svg#a"/>)d"), "<use> refers to content outside the document"},
        {svg(R"d(<rect width="9" height="9" filter="url(data:image/svg+xml;base64,)d" + kInner + R"d(#f)"/>)d"),
         "url() refers to content outside the document"},
        {svg(R"d(<rect width="9" height="9" style="fill: url('data:image/svg+xml;base64,)d" + kInner + R"d(#g')"/>)d"),
         "url() refers to content outside the document"},
        {svg(R"d(<style>rect { mask: url(other.svg#m) }</style><rect/>)d"),
         "url() refers to content outside the document"},
        {svg(R"d(<filter id="f"><feImage href="data:image/png;base64,)d" + big_png +
             R"d("/></filter><rect width="9" height="9" filter="url(#f)"/>)d"),
         "image too large"},
        {svg(R"d(<filter id="f"><feImage href="other.png"/></filter><rect width="9" height="9" filter="url(#f)"/>)d"),
         "<feImage> refers to content outside the document"},
        {svg(R"d(<filter id="f"><feImage xlink:href="data:image/svg+xml;base64,)d" + big_svg +
             R"d("/></filter><rect width="9" height="9" filter="url(#f)"/>)d"),
         "<feImage> refers to content outside the document"},
        {svg(R"d(<linearGradient id="g" href="data:,x#h"/>)d"),
         "<linearGradient> refers to content outside the document"},
        // within the document
        {svg(R"d(<rect id="a" width="9" height="9"/><filter id="f"><feImage href="#a"/></filter>)d"
             R"d(<use href="#a" x="10"/><rect width="9" height="9" filter="url('#f')" style="fill:url( #g )"/>)d"
             R"d(<a href="https://example.org/"><rect width="2" height="2"/></a>)d"),
         ""},
    };
    for (const Case &c : cases) {
        std::string why;
        bool ok = tvg::svg_within_limits(c.doc.data(), (uint32_t)c.doc.size(), &why);
        EXPECT_EQ(ok, !*c.why) << c.doc.substr(0, 200);
        EXPECT_EQ(why, c.why) << c.doc.substr(0, 200);
        EXPECT_EQ(draw(c.doc).loaded, ok) << c.doc.substr(0, 200);
    }
}

// An feImage of a PNG or JPEG the document holds is drawn (within the
// limits of an <image>): its green fills the filtered square.
TEST(SvgWeights, FeImageOfAnEmbeddedPngOrJpegDraws)
{
    const std::vector<uint8_t> green(4 * 4 * 3, 0);
    std::vector<uint8_t> px = green;
    for (size_t i = 1; i < px.size(); i += 3) px[i] = 255;
    const struct {
        const char *name, *mime;
        std::string bytes;
    } images[] = {{"PNG", "image/png", png_bytes(4, 4, 3, px)},
                  {"JPEG", "image/jpeg", jpeg_bytes(4, 4, 3, px, 95, false)}};
    for (const auto &im : images) {
        SCOPED_TRACE(im.name);
        std::string doc =
            svg(R"d(<filter id="f" x="0" y="0" width="1" height="1"><feImage preserveAspectRatio="none" )d"
                R"d(xlink:href="data:)d" +
                std::string(im.mime) + ";base64," + base64(im.bytes) +
                R"d("/></filter><rect width="64" height="64" filter="url(#f)"/>)d");
        std::string why;
        EXPECT_TRUE(tvg::svg_within_limits(doc.data(), (uint32_t)doc.size(), &why)) << why;
        Drawn d = draw(doc);
        ASSERT_TRUE(d.loaded && d.drawn);
        const uint32_t c = d.at(32, 32);
        EXPECT_EQ(c >> 24, 255u);
        EXPECT_LT(c >> 16 & 255, 16u);
        EXPECT_GT(c >> 8 & 255, 240u);
        EXPECT_LT(c & 255, 16u);
    }
}

// What the cost model used to under-weigh: radii and viewports that a
// viewBox, a slice, a marker's viewBox or a patternTransform magnify.
TEST(SvgWeights, MagnifiedContentIsWeighed)
{
    // 5,000 vertices each carrying a marker whose viewBox of 0.01 magnifies a circle 300 times
    std::string pts;
    for (int i = 0; i < 5000; i++) pts += std::to_string(i % 64) + " " + std::to_string(i * 7 % 64) + " ";
    std::string marked =
        svg(R"d(<marker id="k" viewBox="0 0 0.01 0.01"><circle cx="0.005" cy="0.005" r="0.2"/></marker>)d"
            R"d(<polyline fill="none" marker-mid="url(#k)" points=")d" +
            pts + "\"/>");
    // the same marker without its viewBox: the circle at the document's scale
    std::string plain = svg(R"d(<marker id="k"><circle cx="0.005" cy="0.005" r="0.2"/></marker>)d"
                            R"d(<polyline fill="none" marker-mid="url(#k)" points=")d" +
                            pts + "\"/>");
    // 2,000 faded rects of 1 x 1000 units: small fitted in the canvas, each the whole canvas sliced
    std::string rects = repeat(R"d(<rect width="1" height="1000" opacity="0.5"/>)d", 2000);
    struct Case {
        std::string doc;
        const char *why;
    } cases[] = {
        {svg(R"d(<filter id="f"><feMorphology radius="5"/></filter><rect width="1" height="1" filter="url(#f)"/>)d",
             R"d(width="512" height="512" viewBox="0 0 1 1")d"),
         "feMorphology radius too large for the size drawn"},
        {svg(R"d(<filter id="f"><feMorphology radius="0.01"/></filter><rect width="1" height="1" filter="url(#f)"/>)d",
             R"d(width="512" height="512" viewBox="0 0 1 1")d"),
         ""},
        {svg(rects, R"d(viewBox="0 0 1 1000" preserveAspectRatio="xMidYMid slice")d"), "layers cost too much to draw"},
        {svg(rects, R"d(viewBox="0 0 1 1000")d"), ""},
        {marked, "markers cost too much to draw"},
        {plain, ""},
        {svg(R"d(<pattern id="p" width="10" height="10" patternUnits="userSpaceOnUse" patternTransform="scale(1000)">)d"
             R"d(<circle cx="5" cy="5" r="5"/></pattern><rect width="64" height="64" fill="url(#p)"/>)d"),
         "pattern tile too large for the size drawn"},
        {svg(R"d(<pattern id="p" width="10" height="10" patternUnits="userSpaceOnUse" patternTransform="scale(2)">)d"
             R"d(<circle cx="5" cy="5" r="5"/></pattern><rect width="64" height="64" fill="url(#p)"/>)d"),
         ""},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(tvg::svg_within_limits(c.doc.data(), (uint32_t)c.doc.size(), &why), !*c.why) << c.doc.substr(0, 200);
        EXPECT_EQ(why, c.why) << c.doc.substr(0, 200);
    }
}

// The frame cost is reckoned at the size the picture is drawn at: three
// masked rects of the whole picture are cheap at 512 pixels and too dear at
// 4096; the loader draws the first and refuses the second.
TEST(SvgWeights, WeighedAtTheSizeDrawn)
{
    std::string doc = svg(R"d(<mask id="m"><rect width="64" height="64" fill="#ffffff"/></mask>)d" +
                          repeat(R"d(<rect width="64" height="64" fill="#ff0000" mask="url(#m)"/>)d", 3));
    tvg::SvgLimits at512, at4096;
    at4096.canvas = 4096;
    std::string why;
    EXPECT_TRUE(tvg::svg_within_limits(doc.data(), (uint32_t)doc.size(), &why, at512)) << why;
    EXPECT_FALSE(tvg::svg_within_limits(doc.data(), (uint32_t)doc.size(), &why, at4096));
    EXPECT_EQ(why, "masks cost too much to draw");
    Drawn small = draw(doc, 512, 512);
    ASSERT_TRUE(small.loaded);
    EXPECT_TRUE(small.drawn);
    EXPECT_EQ(small.at(256, 256), 0xFFFF0000u);
    // drawn at 4096: refused, nothing drawn (a quarter of it is enough to see)
    tvg::Loader *l = tvg::LoaderMgr::loader(doc.data(), (uint32_t)doc.size(), "svg", picture_ops(), true);
    ASSERT_NE(l, nullptr);
    cairo_surface_t *s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
    cairo_t *cr = cairo_create(s);
    cairo_scale(cr, 64, 64); // 64 units drawn across 4096 pixels
    EXPECT_FALSE(l->draw(cr, 64, 64, false));
    cairo_surface_flush(s);
    EXPECT_EQ(vecfix::pixel(cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s), 10, 10), 0u);
    // and a smaller size is still drawn
    cairo_identity_matrix(cr);
    EXPECT_TRUE(l->draw(cr, 64, 64, false));
    cairo_surface_flush(s);
    EXPECT_EQ(vecfix::pixel(cairo_image_surface_get_data(s), cairo_image_surface_get_stride(s), 10, 10), 0xFFFF0000u);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    delete l;
}

// Ordinary documents that a flat price per filter primitive, mask or byte
// of text refused: each loads and draws its pixels.
TEST(SvgWeights, OrdinaryDocumentsLoadAndDraw)
{
    // two 32x32 icons with the drop shadow
    Drawn icons = draw(
        svg(std::string("<defs>") + kShadow +
                R"d(</defs><g filter="url(#shadow)"><rect x="4" y="4" width="24" height="24" fill="#00ff00"/></g>)d"
                R"d(<g filter="url(#shadow)"><circle cx="48" cy="16" r="12" fill="#0000ff"/></g>)d",
            R"d(width="64" height="32" viewBox="0 0 64 32")d"));
    ASSERT_TRUE(icons.loaded);
    EXPECT_EQ(icons.at(16, 16), 0xFF00FF00u);
    EXPECT_EQ(icons.at(48, 16), 0xFF0000FFu);
    EXPECT_GT(icons.at(29, 29) >> 24, 0u); // the shadow beyond the square's corner
    EXPECT_LT(icons.at(29, 29) >> 24, 255u);
    // seven r=8 circles blurred by one unit
    Drawn blurred = draw(svg(R"d(<filter id="b"><feGaussianBlur stdDeviation="1"/></filter>)d" +
                                 seven(R"d(<circle cx="$X" cy="16" r="8" fill="#ff0000" filter="url(#b)"/>)d"),
                             kRow));
    ASSERT_TRUE(blurred.loaded);
    for (int k = 0; k < 7; k++) EXPECT_EQ(blurred.at(9 + 18 * k, 16), 0xFFFF0000u) << k;
    // seven small rects through brightness(0): black
    Drawn dark = draw(svg(
        seven(R"d(<rect x="$X" y="10" width="8" height="8" fill="#ff0000" style="filter: brightness(0)"/>)d"), kRow));
    ASSERT_TRUE(dark.loaded);
    for (int k = 0; k < 7; k++) EXPECT_EQ(dark.at(13 + 18 * k, 14), 0xFF000000u) << k;
    // seven masked circles, the mask white over their left halves
    Drawn masked = draw(svg(R"d(<mask id="m" maskUnits="userSpaceOnUse" x="0" y="0" width="128" height="32">)d"
                            R"d(<rect width="128" height="16" fill="#ffffff"/></mask>)d" +
                                seven(R"d(<circle cx="$X" cy="16" r="8" fill="#0000ff" mask="url(#m)"/>)d"),
                            kRow));
    ASSERT_TRUE(masked.loaded);
    for (int k = 0; k < 7; k++) {
        EXPECT_EQ(masked.at(9 + 18 * k, 12), 0xFF0000FFu) << k;
        EXPECT_EQ(masked.at(9 + 18 * k, 20), 0u) << k;
    }
    // a morphology of radius 10 on a 200x200 document: the square grows 10 units each way
    Drawn grown =
        draw(svg(R"d(<filter id="d" x="-1" y="-1" width="3" height="3"><feMorphology operator="dilate" radius="10"/>)d"
                 R"d(</filter><rect x="90" y="90" width="20" height="20" fill="#ff0000" filter="url(#d)"/>)d",
                 R"d(width="200" height="200" viewBox="0 0 200 200")d"));
    ASSERT_TRUE(grown.loaded);
    EXPECT_EQ(grown.at(82, 100), 0xFFFF0000u);
    EXPECT_EQ(grown.at(117, 117), 0xFFFF0000u);
    EXPECT_EQ(grown.at(77, 100), 0u);
    // a CJK text of 400 characters (1,200 bytes)
    std::string cjk;
    for (int i = 0; i < 400; i++) cjk += "\xE4\xB8\xAD"; // U+4E2D
    Drawn text = draw(svg(R"d(<text x="0" y="30" font-size="20" fill="#000000">)d" + cjk + "</text>",
                          R"d(width="400" height="40" viewBox="0 0 400 40")d"));
    ASSERT_TRUE(text.loaded);
    int inked = 0;
    for (int y = 10; y < 32; y++)
        for (int x = 0; x < 20; x++) inked += text.at(x, y) >> 24 != 0;
    EXPECT_GT(inked, 10);
}

// Characters, not bytes, count toward a text's length; and each costs
// `char_cost` of the frame, taken exactly at the limit.
TEST(SvgWeights, TextLengthAndCostByCharacter)
{
    auto text = [](int n, const char *ch) {
        std::string s;
        for (int i = 0; i < n; i++) s += ch;
        // drawn so small (a 100,000-unit viewBox in 512 pixels) that the glyphs paint nothing
        return svg("<text>" + s + "</text>", R"d(width="512" height="512" viewBox="0 0 100000 100000")d");
    };
    const tvg::SvgLimits lim;
    std::string why;
    for (const char *ch : {"x", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80"}) {
        std::string at = text((int)lim.text, ch), over = text((int)lim.text + 1, ch);
        EXPECT_TRUE(tvg::svg_within_limits(at.data(), (uint32_t)at.size(), &why)) << why;
        EXPECT_FALSE(tvg::svg_within_limits(over.data(), (uint32_t)over.size(), &why));
        EXPECT_EQ(why, "text too long");
    }
    // the <svg>, the <text> and 3 for each character
    tvg::SvgLimits tight;
    tight.work = 2 + 100 * tight.char_cost;
    std::string at = text(100, "\xE4\xB8\xAD"), over = text(101, "\xE4\xB8\xAD");
    EXPECT_TRUE(tvg::svg_within_limits(at.data(), (uint32_t)at.size(), &why, tight)) << "why: " << why;
    EXPECT_FALSE(tvg::svg_within_limits(over.data(), (uint32_t)over.size(), &why, tight));
    EXPECT_EQ(why, "texts cost too much to draw");
}

// Millimetres and the other physical units at 96 pixels an inch, as CSS has them.
TEST(SvgWeights, PhysicalUnitsAt96Dpi)
{
    Drawn inch =
        draw(svg(R"d(<rect width="100%" height="100%" fill="#ff0000"/>)d", R"d(width="25.4mm" height="1in")d"));
    ASSERT_TRUE(inch.loaded);
    EXPECT_FLOAT_EQ(inch.w, 96);
    EXPECT_FLOAT_EQ(inch.h, 96);
    Drawn pt = draw(svg("", R"d(width="72pt" height="2.54cm")d"));
    EXPECT_FLOAT_EQ(pt.w, 96);
    EXPECT_FLOAT_EQ(pt.h, 96);
}

// Lottie: strokes dashed finer than the animation's size allows, and a
// layer scaled beyond any screen, refused with their reasons.
TEST(SvgWeights, LottieDashesAndScales)
{
    auto anim = [](const std::string &dash, const std::string &scale) {
        return R"d({"v":"5.7.4","fr":30,"ip":0,"op":30,"w":512,"h":512,"layers":[{"ty":4,"ind":1,"ip":0,"op":30,)d"
               R"d("ks":{"s":{"a":0,"k":[)d" +
               scale + "," + scale +
               R"d(,100]}},"shapes":[{"ty":"el","p":{"a":0,"k":[256,256]},"s":{"a":0,"k":[400,400]}},)d"
               R"d({"ty":"st","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"w":{"a":0,"k":2},"d":[)d"
               R"d({"n":"d","nm":"dash","v":{"a":0,"k":)d" +
               dash + R"d(}},{"n":"g","nm":"gap","v":{"a":0,"k":)d" + dash +
               R"d(}},{"n":"o","nm":"offset","v":{"a":0,"k":0}}]}]}]})d";
    };
    // keyframed: the longest value a dash takes counts, not the keyframes' times
    std::string keyed =
        R"d({"a":1,"k":[{"t":0,"s":[0.01],"i":{"x":[0.5],"y":[0.5]},"o":{"x":[0.5],"y":[0.5]}},{"t":29,"s":[0.02]}]})d";
    struct Case {
        std::string doc;
        const char *why;
    } cases[] = {
        {anim("0.001", "100"), "stroke dashes too short"},
        {anim(keyed, "100"), "stroke dashes too short"},
        {anim("10", "100"), ""},
        {anim("10", "1.6e17"), "layer scale too large"},
        {anim("10", "-1.6e17"), "layer scale too large"},
        {anim("10", "100000"), ""},
        {anim("10", "100001"), "layer scale too large"},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(tvg::lottie_within_limits(c.doc.data(), c.doc.size(), &why), !*c.why) << c.doc;
        EXPECT_EQ(why, c.why);
    }
    // scales multiply down a chain of parents: 100 x 10 x 1 is 100,000% (the limit), 100 x 10.01 over it
    auto chain = [](const std::string &middle) {
        auto layer = [](int ind, int parent, const std::string &scale) {
            return R"d({"ty":3,"ind":)d" + std::to_string(ind) +
                   (parent ? ",\"parent\":" + std::to_string(parent) : "") +
                   R"d(,"ip":0,"op":30,"ks":{"s":{"a":0,"k":[)d" + scale + "," + scale + "]}}}";
        };
        return R"d({"v":"5.7.4","fr":30,"ip":0,"op":30,"w":64,"h":64,"layers":[)d" + layer(3, 2, "100") + "," +
               layer(2, 1, middle) + "," + layer(1, 0, "10000") + "]}";
    };
    std::string why;
    std::string within = chain("1000"), beyond = chain("1001");
    EXPECT_TRUE(tvg::lottie_within_limits(within.data(), within.size(), &why)) << why;
    EXPECT_FALSE(tvg::lottie_within_limits(beyond.data(), beyond.size(), &why));
    EXPECT_EQ(why, "layer scale too large");
    // at the limit: 1,024 dashes along 512 units, a dash and its gap of a quarter unit each
    tvg::LottieLimits lim;
    lim.dash = 1024;
    std::string at = anim("0.25", "100"), under = anim("0.2499", "100");
    EXPECT_TRUE(tvg::lottie_within_limits(at.data(), at.size(), &why, lim)) << why;
    EXPECT_FALSE(tvg::lottie_within_limits(under.data(), under.size(), &why, lim));
    EXPECT_EQ(why, "stroke dashes too short");
}

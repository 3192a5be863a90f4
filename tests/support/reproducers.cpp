// The documents of reproducers.h.
#include "reproducers.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <jpeglib.h>
#include <zlib.h>

#include "svg_costly.h"
#include "vector/content_limits.h"

namespace repro {

const char *const kFeTile =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\"><filter id=\"f\">"
    "<feFlood x=\"0\" y=\"0\" width=\"10\" height=\"10\"/><feOffset dx=\"5\"/><feTile/></filter>"
    "<rect x=\"20\" y=\"20\" width=\"50\" height=\"50\" filter=\"url(#f)\"/></svg>";

namespace {

void put32(std::string *s, uint32_t v)
{
    for (int k = 24; k >= 0; k -= 8) *s += (char)(v >> k & 0xff);
}

void chunk(std::string *png, const char *type, const std::string &data)
{
    put32(png, (uint32_t)data.size());
    std::string body = std::string(type, 4) + data;
    *png += body;
    put32(png, (uint32_t)crc32(0, (const Bytef *)body.data(), (uInt)body.size()));
}

std::string svg(int side, const std::string &attrs, const std::string &body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           std::to_string(side) + "\" height=\"" + std::to_string(side) + "\" " + attrs + ">" + body + "</svg>";
}

std::string num(double v)
{
    char b[32];
    snprintf(b, sizeof b, "%.9g", v);
    return b;
}

std::string lottie(int side, const std::string &layers)
{
    std::string s = std::to_string(side);
    return R"({"v":"5.7.4","fr":30,"ip":0,"op":30,"w":)" + s + R"(,"h":)" + s + R"(,"ddd":0,"assets":[],"layers":[)" +
           layers + "]}";
}

std::string transform(int ind, const std::string &extra, double scale, double at)
{
    return R"({"ddd":0,"ind":)" + std::to_string(ind) + extra +
           R"(,"sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},)"
           R"("p":{"a":0,"k":[)" +
           num(at) + "," + num(at) + R"(,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[)" + num(scale) + "," +
           num(scale) + R"(,100]}},"ao":0,"ip":0,"op":30,"st":0,"bm":0)";
}

// An ellipse of `diameter` filled and stroked (with `dashes`, a stroke's "d" list, when given).
std::string ellipse_group(double diameter, const std::string &dashes)
{
    std::string d = num(diameter);
    return R"(,"shapes":[{"ty":"gr","it":[{"ty":"el","s":{"a":0,"k":[)" + d + "," + d +
           R"(]},"p":{"a":0,"k":[0,0]}},{"ty":"fl","c":{"a":0,"k":[0.2,0.6,1,1]},"o":{"a":0,"k":100},"r":1},)"
           R"({"ty":"st","c":{"a":0,"k":[0,0,0,1]},"o":{"a":0,"k":100},"w":{"a":0,"k":2},"lc":2,"lj":2)" +
           dashes +
           R"(},{"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},)"
           R"("o":{"a":0,"k":100}}]}])";
}

} // namespace

std::string png_gray1(uint32_t w, uint32_t h)
{
    std::string png("\x89PNG\r\n\x1a\n", 8), ihdr;
    put32(&ihdr, w);
    put32(&ihdr, h);
    ihdr += std::string("\x01\x00\x00\x00\x00", 5); // 1 bit, grey, deflate, no filter, not interlaced
    chunk(&png, "IHDR", ihdr);
    // Each row: its filter byte and (w + 7) / 8 zero bytes, deflated a row at a time.
    std::vector<unsigned char> row(1 + (w + 7) / 8, 0), out(1 << 16);
    std::string idat;
    z_stream z{};
    deflateInit(&z, 9);
    for (uint32_t y = 0; y < h; y++) {
        z.next_in = row.data();
        z.avail_in = (uInt)row.size();
        int flush = y + 1 == h ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = (uInt)out.size();
            deflate(&z, flush);
            idat.append((const char *)out.data(), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    chunk(&png, "IDAT", idat);
    chunk(&png, "IEND", "");
    return png;
}

std::string progressive_jpeg(int w, int h, int scans)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = (JDIMENSION)w;
    c.image_height = (JDIMENSION)h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 90, TRUE);
    // The DC coefficients of all components in one scan, then each
    // component's 63 AC coefficients in (scans - 1) / 3 bands (and one more
    // for the first components when it does not divide).
    if (scans < 4) scans = 4;
    if (scans > 190) scans = 190;
    std::vector<jpeg_scan_info> script((size_t)scans);
    script[0] = jpeg_scan_info{3, {0, 1, 2, 0}, 0, 0, 0, 0};
    int at = 1;
    for (int comp = 0; comp < 3; comp++) {
        int bands = (scans - 1) / 3 + (comp < (scans - 1) % 3 ? 1 : 0);
        for (int b = 0, first = 1; b < bands; b++) {
            int last = b + 1 == bands ? 63 : first + (63 - first + 1) / (bands - b) - 1;
            script[(size_t)at++] = jpeg_scan_info{1, {comp, 0, 0, 0}, first, last, 0, 0};
            first = last + 1;
        }
    }
    c.scan_info = script.data();
    c.num_scans = scans;
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> line((size_t)w * 3);
    while (c.next_scanline < c.image_height) {
        int y = (int)c.next_scanline;
        for (int x = 0; x < w; x++) {
            line[(size_t)x * 3] = (JSAMPLE)(128 + 120 * sin(x * 0.013));
            line[(size_t)x * 3 + 1] = (JSAMPLE)(128 + 120 * sin(y * 0.017));
            line[(size_t)x * 3 + 2] = (JSAMPLE)((x + y) & 0xff);
        }
        JSAMPROW row = line.data();
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out((const char *)buf, size);
    free(buf);
    return out;
}

std::string lottie_dashes(int side, double diameter, double period)
{
    std::string half = num(period / 2);
    std::string dashes = R"(,"d":[{"n":"d","nm":"dash","v":{"a":0,"k":)" + half +
                         R"(}},{"n":"g","nm":"gap","v":{"a":0,"k":)" + half +
                         R"(}},{"n":"o","nm":"offset","v":{"a":0,"k":0}}])";
    return lottie(side, transform(1, R"(,"ty":4)", 100, side / 2.0) + ellipse_group(diameter, dashes) + "}");
}

std::string lottie_layer_scale(double parent, double child)
{
    return lottie(100, transform(1, R"(,"ty":3)", parent, 50) + "}," + transform(2, R"(,"ty":4,"parent":1)", child, 0) +
                           ellipse_group(40, "") + "}");
}

std::string svg_pattern_tiles(int side, double tile, int rects)
{
    std::string t = num(tile), s = std::to_string(side);
    std::string body = R"(<defs><pattern id="p" patternUnits="userSpaceOnUse" width=")" + t + "\" height=\"" + t +
                       R"("><circle cx="3" cy="3" r="2" fill="#3465a4"/><rect x="5" y="5" width="3" height="3"/>)"
                       "</pattern></defs>";
    for (int i = 0; i < rects; i++)
        body += "<rect width=\"" + s + "\" height=\"" + s + "\" fill=\"url(#p)\" opacity=\"0.5\"/>";
    return svg(side, "", body);
}

std::string svg_image(int side, const std::string &mime, const std::string &bytes)
{
    std::string s = std::to_string(side);
    return svg(side, "",
               "<image width=\"" + s + "\" height=\"" + s + "\" href=\"data:" + mime + ";base64," +
                   svgcost::base64(bytes) + "\"/>");
}

std::vector<Document> documents()
{
    std::vector<Document> out;
    auto add = [&](const char *name, const std::string &doc, const char *mime, int side) {
        out.push_back({name, doc, mime, side});
    };
    add("feTile panic", kFeTile, "svg", 100);

    std::string text(300000, 'x');
    add("outside content: xi:include of text",
        svg(512, "xmlns:xi=\"http://www.w3.org/2001/XInclude\"",
            "<text y=\"20\"><xi:include href=\"data:text/plain;base64," + svgcost::base64(text) +
                "\" parse=\"text\"/></text>"),
        "svg", 512);
    add("outside content: @import",
        svg(512, "",
            "<style>@import url(\"data:text/css;base64," + svgcost::base64("rect{filter:blur(90px)}") +
                "\");</style><rect width=\"512\" height=\"512\"/>"),
        "svg", 512);
    add("outside content: <use> of data:",
        svg(512, "",
            "<use href=\"data:image/svg+xml;base64," +
                svgcost::base64("<svg xmlns=\"http://www.w3.org/2000/svg\"><rect id=\"r\"/></svg>") + "#r\"/>"),
        "svg", 512);

    const std::string big = png_gray1(16384, 16384);
    add("feImage of a 16384x16384 PNG",
        svg(512, "",
            "<filter id=\"f\"><feImage href=\"data:image/png;base64," + svgcost::base64(big) +
                "\"/></filter><rect width=\"512\" height=\"512\" filter=\"url(#f)\"/>"),
        "svg", 512);
    add("feImage of an SVG of 16384x16384",
        svg(512, "",
            "<filter id=\"f\"><feImage href=\"data:image/svg+xml;base64," +
                svgcost::base64(svg(16384, "", "<rect width=\"16384\" height=\"16384\"/>")) +
                "\"/></filter><rect width=\"512\" height=\"512\" filter=\"url(#f)\"/>"),
        "svg", 512);

    add("filter radius scaled by a viewBox",
        svg(512, "viewBox=\"0 0 2 2\"",
            "<filter id=\"f\"><feGaussianBlur stdDeviation=\"50\"/></filter>"
            "<rect width=\"2\" height=\"2\" filter=\"url(#f)\"/>"),
        "svg", 512);
    add("slice viewport",
        svg(512, "viewBox=\"0 0 1 100\" preserveAspectRatio=\"xMidYMid slice\"",
            "<filter id=\"f\"><feGaussianBlur stdDeviation=\"0.5\"/></filter>"
            "<rect width=\"1\" height=\"100\" filter=\"url(#f)\"/>"),
        "svg", 512);
    std::string points;
    for (int i = 0; i < 2000; i++) points += std::to_string(i % 512) + "," + std::to_string(i * 7 % 512) + " ";
    add("marker viewBox",
        svg(512, "",
            "<filter id=\"f\"><feGaussianBlur stdDeviation=\"0.5\"/></filter><marker id=\"m\" viewBox=\"0 0 1 1\" "
            "markerWidth=\"200\" markerHeight=\"200\" markerUnits=\"userSpaceOnUse\"><rect width=\"1\" height=\"1\" "
            "filter=\"url(#f)\"/></marker><polyline fill=\"none\" stroke=\"#000\" marker-mid=\"url(#m)\" points=\"" +
                points + "\"/>"),
        "svg", 512);
    add("patternTransform",
        svg(512, "",
            "<pattern id=\"p\" width=\"10\" height=\"10\" patternUnits=\"userSpaceOnUse\" "
            "patternTransform=\"scale(1000)\"><circle cx=\"5\" cy=\"5\" r=\"4\"/></pattern>"
            "<rect width=\"512\" height=\"512\" fill=\"url(#p)\"/>"),
        "svg", 512);

    // As many 512 x 512 rects on a tile of 4000 x 4000 pixels as the SVG
    // limits take (the document drawn at its own size).
    tvg::SvgLimits own;
    own.canvas = 0;
    auto fits = [&](int n) {
        std::string doc = svg_pattern_tiles(512, 4000, n), why;
        return tvg::svg_within_limits(doc.data(), (uint32_t)doc.size(), &why, own);
    };
    int lo = 1, hi = 2;
    while (fits(hi) && hi < 1 << 16) lo = hi, hi *= 2;
    while (hi - lo > 1) (fits((lo + hi) / 2) ? lo : hi) = (lo + hi) / 2;
    add("pattern tiles just under the limits", svg_pattern_tiles(512, 4000, lo), "svg", 512);

    // Dash and gap at the shortest the Lottie limits take, along an
    // ellipse 2,000 times the animation's side.
    add("Lottie dashes just under the limits", lottie_dashes(100, 200000, 100.0 / 1999), "lottie+json", 100);
    add("Lottie layer scale 1.6e17", lottie_layer_scale(100, 1.6e19), "lottie+json", 100);
    add("Lottie layer scale just under the limit", lottie_layer_scale(1000, 9990), "lottie+json", 100);

    add("progressive JPEG of 100 scans", svg_image(512, "image/jpeg", progressive_jpeg(2048, 2048, 100)), "svg", 512);
    add("picture drawn at 4096x4096",
        svg(64, "viewBox=\"0 0 64 64\"",
            "<filter id=\"f\"><feGaussianBlur stdDeviation=\"2\"/></filter><circle cx=\"32\" cy=\"32\" r=\"24\" "
            "fill=\"#73d216\" filter=\"url(#f)\"/>"),
        "svg", 4096);
    return out;
}

} // namespace repro

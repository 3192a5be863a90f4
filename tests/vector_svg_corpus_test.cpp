// Real-world SVG files load and draw without a refusal, and draw what
// rsvg-convert draws: the scalable icons of Debian's Tango icon theme,
// fetched with apt into the build tree before the tests run (the test is
// skipped when they could not be fetched), and small documents in the
// shapes that drawing programs write.
#include <gtest/gtest.h>

#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <math.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/corpus_files.h"
#include "support/temp_dir.h"
#include "vector/loader.h"

#include <cairo.h>

namespace {

// Builds the loader options that ask for a picture; any other field keeps whatever default
// tvg::LoaderOps gives it.
tvg::LoaderOps picture_ops()
{
    tvg::LoaderOps ops;
    ops.kind = tvg::LOADER_KIND_PICTURE;
    return ops;
}

struct Outcome {
    // Each flag is set only after the one before it: drawn needs loaded, compared needs drawn and
    // equal sizes, and same needs compared. A document that fails early leaves every later flag
    // false and worst at 0.
    bool loaded = false, drawn = false, compared = false, same = false;
    int width = 0, height = 0;
    int worst = 0; // the largest difference of a premultiplied channel
};

// Only this fixed path counts, so an rsvg-convert installed elsewhere on PATH is treated as absent
// and nothing is compared.
bool have_rsvg_convert() { return access("/usr/bin/rsvg-convert", X_OK) == 0; }

// The document loaded and drawn at its own size; compared with what
// rsvg-convert draws of the same file at that size (96 dpi), within 2 of
// 255 in each premultiplied channel (rounding through the PNG's straight
// alpha), when rsvg-convert is there.
Outcome load_draw_compare(const std::string &doc, const std::string &path, const std::string &png)
{
    Outcome o;
    // A null loader means the document was refused, and the Outcome goes back with every flag
    // false.
    tvg::Loader *l = tvg::LoaderMgr::loader(doc.data(), (uint32_t)doc.size(), "svg", picture_ops(), true);
    if (!l) return o;
    o.loaded = true;
    // The surface is the document's size rounded up, so 47.2 x 31.5 gives 48 x 32. The comparison
    // below runs only if rsvg-convert's PNG has exactly these dimensions.
    o.width = (int)ceil(l->w), o.height = (int)ceil(l->h);
    cairo_surface_t *ours = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, o.width, o.height);
    cairo_t *cr = cairo_create(ours);
    o.drawn = l->draw(cr, l->w, l->h, false);
    // The context is destroyed and the surface flushed before its bytes are read, so all pending
    // drawing has reached the pixel data.
    cairo_destroy(cr);
    cairo_surface_flush(ours);
    // Only the surface is needed from here on, so the loader is freed before rsvg-convert runs.
    delete l;
    int status = 0;
    if (o.drawn && have_rsvg_convert()) {
        // The PNG is written to the shared path and the command's exit status goes into status.
        // Error output is discarded, so a failing conversion shows only as a nonzero status.
        corpus::command_output("/usr/bin/rsvg-convert -o '" + png + "' '" + path + "' 2>/dev/null", &status);
        // When the conversion fails, theirs stays null and the file counts as not compared.
        cairo_surface_t *theirs = status == 0 ? cairo_image_surface_create_from_png(png.c_str()) : nullptr;
        // Cairo reports an unreadable PNG through the surface's status rather than a null pointer,
        // so the status is checked before the size.
        if (theirs && cairo_surface_status(theirs) == CAIRO_STATUS_SUCCESS &&
            cairo_image_surface_get_width(theirs) == o.width && cairo_image_surface_get_height(theirs) == o.height) {
            o.compared = true;
            // The two buffers are walked row by row, each with its own stride, because the strides
            // may differ. Only the first width * 4 bytes of each row are read, so any row padding
            // is ignored.
            const uint8_t *a = cairo_image_surface_get_data(ours), *b = cairo_image_surface_get_data(theirs);
            int sa = cairo_image_surface_get_stride(ours), sb = cairo_image_surface_get_stride(theirs);
            for (int y = 0; y < o.height; y++)
                for (int x = 0; x < o.width * 4; x++) {
                    // For example, a channel of 200 here against 197 there gives d = 3. That
                    // raises worst to 3, and the file then fails the test of 2 below.
                    int d = abs((int)a[(size_t)y * sa + x] - (int)b[(size_t)y * sb + x]);
                    if (d > o.worst) o.worst = d;
                }
            o.same = o.worst <= 2;
        }
        if (theirs) cairo_surface_destroy(theirs);
        // The same PNG path is reused for every file, so it is removed after each comparison.
        unlink(png.c_str());
    }
    cairo_surface_destroy(ours);
    return o;
}

} // namespace

TEST(SvgCorpus, DebianIconThemeLoadsDrawsAndMatchesRsvgConvert)
{
    // An empty root means the package could not be fetched, and the whole test is skipped rather
    // than failed.
    std::string root = corpus::fetched(KAVOZ_TEST_CORPUS, "tango-icon-theme");
    if (root.empty()) GTEST_SKIP() << "the Debian package tango-icon-theme could not be fetched";
    std::vector<std::string> files;
    corpus::files(root + "/usr/share/icons/Tango/scalable", ".svg", &files);
    // At least 101 icons are required, so a fetch that found only a few files fails instead of
    // passing on almost nothing.
    ASSERT_GT(files.size(), 100u);
    TempDir tmp("kavoz_svg_corpus");
    const std::string png = tmp.path("rsvg-convert.png");
    const bool rsvg = have_rsvg_convert();
    size_t accepted = 0, drawn = 0, compared = 0, same = 0;
    for (const std::string &path : files) {
        Outcome o = load_draw_compare(corpus::read_file(path), path, png);
        // Each bool adds 0 or 1 to its count.
        accepted += o.loaded, drawn += o.drawn, compared += o.compared, same += o.same;
        EXPECT_TRUE(o.loaded) << path << " refused";
        EXPECT_TRUE(o.drawn) << path << " not drawn";
        // A file not compared is no match: every one is, when rsvg-convert is there.
        EXPECT_TRUE(!rsvg || o.compared) << path << " not compared with rsvg-convert";
        // A file that was not compared passes this check; the check above is what catches it.
        EXPECT_TRUE(!o.compared || o.same) << path << " differs from rsvg-convert by " << o.worst;
    }
    // The per-file checks are repeated here as a single total over the whole icon set.
    if (rsvg) EXPECT_EQ(compared, files.size());
    printf("Tango scalable icons: %zu files, %zu accepted, %zu drawn, %zu compared with rsvg-convert, %zu the same\n",
           files.size(), accepted, drawn, compared, same);
    // These counts are recorded as properties of the test in gtest's result output.
    RecordProperty("files", (int)files.size());
    RecordProperty("accepted", (int)accepted);
    RecordProperty("same_as_rsvg_convert", (int)same);
    // The skip comes after every icon has been checked, so loading and drawing are still tested
    // without rsvg-convert.
    if (!have_rsvg_convert()) GTEST_SKIP() << "rsvg-convert (librsvg2-bin) is not installed: nothing compared";
}

// Small documents in the shapes that drawing programs write: an editor's
// namespaces, metadata and layers, gradients that refer to gradients,
// a blurred shadow of its own kind, a clip path and text in millimetres.
TEST(SvgCorpus, DrawingProgramDocuments)
{
    const char *editor = R"d(<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<!-- Created with a vector editor -->
<svg xmlns:dc="http://purl.org/dc/elements/1.1/" xmlns:cc="http://creativecommons.org/ns#"
   xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:svg="http://www.w3.org/2000/svg"
   xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"
   xmlns:sodipodi="http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"
   xmlns:inkscape="http://www.inkscape.org/namespaces/inkscape"
   width="210mm" height="148mm" viewBox="0 0 210 148" version="1.1" id="svg8" inkscape:version="1.0">
  <defs id="defs2">
    <linearGradient inkscape:collect="always" id="stops"><stop style="stop-color:#3465a4;stop-opacity:1" offset="0"/>
      <stop style="stop-color:#729fcf;stop-opacity:0" offset="1"/></linearGradient>
    <linearGradient inkscape:collect="always" xlink:href="#stops" id="fill" x1="20" y1="20" x2="120" y2="120"
       gradientUnits="userSpaceOnUse" gradientTransform="matrix(1.2,0,0,0.8,-4,10)"/>
    <filter inkscape:collect="always" style="color-interpolation-filters:sRGB" id="blur" x="-0.1" width="1.2"
       y="-0.1" height="1.2"><feGaussianBlur inkscape:collect="always" stdDeviation="2.5" id="feGaussianBlur1"/></filter>
    <clipPath clipPathUnits="userSpaceOnUse" id="clip"><circle cx="150" cy="70" r="40" id="circle3"/></clipPath>
  </defs>
  <sodipodi:namedview id="base" pagecolor="#ffffff" inkscape:zoom="0.7" inkscape:current-layer="layer1"/>
  <metadata id="metadata5"><rdf:RDF><cc:Work rdf:about=""><dc:format>image/svg+xml</dc:format>
    <dc:type rdf:resource="http://purl.org/dc/dcmitype/StillImage"/><dc:title></dc:title></cc:Work></rdf:RDF></metadata>
  <g inkscape:label="Layer 1" inkscape:groupmode="layer" id="layer1" transform="translate(0,-2)">
    <ellipse style="opacity:0.5;fill:#000000;filter:url(#blur)" id="shadow" cx="72" cy="124" rx="50" ry="8"/>
    <rect style="fill:url(#fill);stroke:#204a87;stroke-width:1.5;stroke-linejoin:round" id="rect1"
       width="100" height="100" x="20" y="20" ry="8"/>
    <g clip-path="url(#clip)" id="g1"><path style="fill:#ef2929;fill-rule:evenodd"
       d="m 110,30 h 80 v 80 h -80 z m 20,20 v 40 h 40 v -40 z" id="path1" sodipodi:nodetypes="cccccccccc"/></g>
    <text xml:space="preserve" style="font-size:10.5833px;line-height:1.25;font-family:sans-serif;fill:#000000"
       x="20" y="140" id="text1"><tspan sodipodi:role="line" id="tspan1" x="20" y="140">Drawing</tspan></text>
  </g>
</svg>)d";
    const char *exported =
        R"d(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none"
 stroke="currentColor" stroke-width="2" stroke-linecap="round" stroke-linejoin="round" color="#2e3436">
<path d="M3 9l9-7 9 7v11a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z"/><polyline points="9 22 9 12 15 12 15 22"/></svg>)d";
    const char *styled = R"d(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 60" width="200" height="120">
<style>.a{fill:#73d216}.b{fill:none;stroke:#4e9a06;stroke-width:3;stroke-dasharray:6 3}
.c{opacity:.6;mix-blend-mode:multiply}</style>
<g class="c"><circle class="a" cx="30" cy="30" r="20"/><circle class="a" cx="55" cy="30" r="20"/></g>
<rect class="b" x="5" y="5" width="90" height="50" rx="6"/>
<pattern id="dots" width="6" height="6" patternUnits="userSpaceOnUse" patternTransform="rotate(45)">
<circle cx="3" cy="3" r="1.5" fill="#888a85"/></pattern><rect x="70" y="10" width="25" height="40" fill="url(#dots)"/>
</svg>)d";
    // Each document is written to a file because rsvg-convert reads from a path, while the loader
    // is given the same text from memory.
    TempDir tmp("kavoz_svg_own");
    int k = 0;
    for (const char *doc : {editor, exported, styled}) {
        // k numbers the files doc0.svg to doc2.svg in list order.
        std::string path = tmp.path("doc" + std::to_string(k++) + ".svg");
        std::ofstream(path, std::ios::binary) << doc;
        // All three documents share out.png, which load_draw_compare removes after each
        // comparison.
        Outcome o = load_draw_compare(doc, path, tmp.path("out.png"));
        EXPECT_TRUE(o.loaded) << path;
        EXPECT_TRUE(o.drawn) << path;
        EXPECT_TRUE(!o.compared || o.same) << path << " differs from rsvg-convert by " << o.worst;
        // Whenever rsvg-convert is present, each document must be compared, which means
        // rsvg-convert's PNG must have exactly the size the loader reports.
        EXPECT_EQ(o.compared, have_rsvg_convert()) << path;
    }
}

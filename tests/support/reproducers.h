#pragma once
// Documents that once aborted, froze or flooded the program, written out
// here (nothing of them is checked in): librsvg's feTile panic, content
// from outside the document, feImage bombs, costs the old weights missed
// (a filter radius scaled up by a viewBox, a slice viewport, a marker's own
// viewBox, a patternTransform, pattern tiles, Lottie dashes and layer
// scales), a progressive JPEG of 100 scans and a picture drawn at
// 4096x4096. The renderer tests run each through the loaders; the
// reproducer tool (tests/tools/reproducer_figures.cpp) times them.

#include <stdint.h>

#include <string>
#include <vector>

namespace repro {

struct Document {
    std::string name;
    std::string doc;
    const char *mime; // "svg" or "lottie+json"
    int side;         // drawn at side x side pixels
};

// The SVG that makes librsvg 2.54 panic: an feTile whose input has an empty region.
extern const char *const kFeTile;

// A 1-bit grey PNG of w x h pixels, all black (zlib-compressed rows of zeros).
std::string png_gray1(uint32_t w, uint32_t h);
// A JPEG of w x h smooth colours in `scans` progressive scans (3 to 190:
// the DC of all three components, then bands of AC coefficients per
// component), made with libjpeg.
std::string progressive_jpeg(int w, int h, int scans);

// A Lottie animation of side x side whose ellipse of `diameter` is stroked
// with dashes of dash + gap = `period`.
std::string lottie_dashes(int side, double diameter, double period);
// A Lottie animation of 100x100 whose shape layer is scaled `child` percent
// under a null parent scaled `parent` percent.
std::string lottie_layer_scale(double parent, double child);
// `rects` rects each painted with a pattern whose tile is `tile` user units
// square, in a document of `side` units and pixels.
std::string svg_pattern_tiles(int side, double tile, int rects);
// An SVG of side x side holding one <image> of the given data: URL.
std::string svg_image(int side, const std::string &mime, const std::string &bytes);

// Every reproducer above, in the order of the closing table.
std::vector<Document> documents();

} // namespace repro

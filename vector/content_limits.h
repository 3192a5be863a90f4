#pragma once
// Bounded checks of SVG and Lottie documents before librsvg or rlottie sees
// them. A document from outside can ask for more work than any frame has
// time for (a fan-out of <use>, a blur of radius 100000, a repeater of a
// billion copies) or for sizes the libraries cannot take (a font of 1e7
// pixels): such documents are refused with a reason. The scans read each
// byte a bounded number of times and keep their recursion shallow.

#include <stdint.h>

#include <string>

namespace tvg {

struct SvgLimits {
    uint32_t elements = 20000; // start tags
    uint32_t depth = 128;      // nesting of elements
    uint64_t expanded = 25000; // elements once every <use> is expanded
    // What a frame costs, in elements drawn: every element once per <use>,
    // the content of a marker once per vertex that carries it, of a pattern,
    // clip path or mask once per element painted, clipped or masked with it,
    // and each character of a text. A shape also costs what it paints on a
    // canvas of `canvas` pixels square (the document fitted in it, as it is
    // drawn at that size): the pixels of its bounding box, the length of its
    // outline (each segment clipped to the canvas; a long outline costs
    // more per pixel, as its edges crowd the rows), both again `stroke_cost`
    // times when it is stroked (the stroke's outline with its joins), and
    // its dashes by their number and outline; an opacity or blend mode
    // draws a layer. A filter primitive (or filter function) and a mask
    // cost what they work on: the pixels of their region on the canvas
    // (clipped to it) times a factor of their kind (a blur or morphology by
    // its radius in pixels, a colour matrix almost nothing), besides a
    // fixed cost for each use.
    uint64_t work = 25000;
    double canvas = 512;               // side of the canvas the picture is drawn at; 0: its own size, at most 512
    double area_pixels = 131072;       // pixels of a bounding box that cost one element
    double edge_pixels = 1024;         // pixels of outline that cost one element
    double edge_run = 4194304;         // pixels of one outline that double what each costs
    double stroke_cost = 2;            // a stroke, in fills of the same shape
    double dashes = 12;                // dashes that cost one element
    double dash_pixels = 16;           // pixels of a dash's outline that cost one dash more
    uint64_t layer_cost = 4;           // a layer of opacity or blending, besides its area
    double layer_area = 3;             // a layer's area, in the area of what it holds
    uint64_t mask_cost = 4;            // a mask used once, besides its content and its pixels
    double mask_factor = 3;            // a mask's pixels: its content's layer, luminance and compositing
    uint64_t filter_cost = 2;          // a filter primitive (or function) applied once, besides its pixels
    double filter_pixels = 4096;       // pixels of one plain filter pass that cost one element
    double filter_canvas = 1024;       // pixels of the canvas that cost one element for each primitive or mask used
                                       // (librsvg makes their images as large as the canvas)
    uint64_t char_cost = 3;            // a character shaped and drawn (its glyph's painting besides)
    uint64_t layer_pixels = 50;        // pixels of an SVG image's layer that cost one element
    uint64_t raster_pixels = 1024;     // pixels of a PNG, JPEG or GIF image decoded that cost one element
    double image_area = 40;            // an image drawn, in fills of its box
    uint32_t text = 1000;              // characters (not bytes) of one <text>
    uint32_t sheet_refs = 1000;        // url() references in style sheets
    uint32_t sheet_selectors = 50000;  // selectors of those rules, each list of them counted once
    uint64_t sheet_tries = 4000000;    // tries of elements on them: compounds and lists looked at, classes looked up
    uint64_t path_numbers = 250000;    // numbers in all path data and point lists
    double font_size = 10000;          // font-size, letter-spacing, word-spacing (user units)
    double stroke_width = 10000;       // stroke-width
    double blur = 1000;                // stdDeviation
    double morphology = 64;            // feMorphology radius in pixels on the canvas (the work grows with its square)
    double octaves = 6;                // feTurbulence numOctaves
    double frequency = 1000;           // feTurbulence baseFrequency
    double kernel_order = 5;           // feConvolveMatrix order
    double region_box = 10;            // filter region in bounding-box units (10 boxes)
    double region_user = 8192;         // filter region in user units
    uint64_t image_pixels = 16u << 20; // an embedded PNG, JPEG or GIF (other kinds are refused); a pattern's tile
};

// True when the document keeps within the limits; otherwise false with the
// reason in `why`. Content from outside the document is refused: XInclude,
// style sheets that import others, xml-stylesheet instructions, and
// references (<use>, url(), <feImage> and the like) to anything but an id
// of the document itself; only an <image> may hold a data: URL, which is
// checked as part of the document.
// Internal entities are expanded first (vector/svg_entities.h); when there
// are any, `expanded` (if given) receives the expanded document, which is what
// the library must then read.
bool svg_within_limits(const char *data, uint32_t size, std::string *why, const SvgLimits &limits = SvgLimits(),
                       std::string *expanded = nullptr);

} // namespace tvg

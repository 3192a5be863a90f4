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
    uint32_t elements = 20000;         // start tags
    uint32_t depth = 128;              // nesting of elements
    uint64_t expanded = 100000;        // elements once every <use> is expanded
    uint64_t path_numbers = 250000;    // numbers in all path data and point lists
    double font_size = 10000;          // font-size, letter-spacing, word-spacing (user units)
    double stroke_width = 10000;       // stroke-width
    double blur = 1000;                // stdDeviation
    double morphology = 5;             // feMorphology radius (the work grows with its square)
    double octaves = 6;                // feTurbulence numOctaves
    double frequency = 1000;           // feTurbulence baseFrequency
    double kernel_order = 5;           // feConvolveMatrix order
    double region_box = 10;            // filter region in bounding-box units (10 boxes)
    double region_user = 8192;         // filter region in user units
    uint64_t image_pixels = 16u << 20; // an embedded PNG, JPEG or GIF (other kinds are refused)
};

// True when the document keeps within the limits; otherwise false with the
// reason in `why`.
bool svg_within_limits(const char *data, uint32_t size, std::string *why, const SvgLimits &limits = SvgLimits());

} // namespace tvg

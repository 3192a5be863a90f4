#pragma once
// What became of an outside document given to the vector engine's
// loaders: refused (with the reason the load or a later check gave),
// drawn, or failed in the renderer (with the reason of the WARN line).
// The document is loaded through the engine's C interface, as carts load
// them, and drawn on a canvas of side x side: an SVG once, a Lottie
// animation at each of the given frames (none: its first, middle and last).

#include <stdint.h>

#include <string>
#include <vector>

namespace repro {

struct Outcome {
    enum Kind { Refused, Drawn, Failed } kind = Refused;
    std::string reason;    // of a refusal or a failure
    bool painted = false;  // some pixel of the canvas was drawn
    int frames = 0;        // frames drawn (a Lottie animation's)
    double slowest_ms = 0; // the slowest draw
};

const char *kindName(Outcome::Kind k);

Outcome loadAndDraw(const std::string &doc, const char *mime, int side);

// A plain blue 100x100 SVG drawn at 100x100: the colour of its centre
// (0xff0000ff when the engine goes on drawing).
uint32_t drawGood();

} // namespace repro

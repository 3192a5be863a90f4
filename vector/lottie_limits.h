#pragma once
// The bounded check of a Lottie document before rlottie sees it. rlottie
// builds every layer of a precomposition again for each layer that refers to
// it, a track matte renders its layers into buffers of their own and a
// repeater copies what comes before it, so a small text can ask for millions
// of layers: the scan weighs the document as it will be built (references
// followed through nested precompositions) and refuses it with a reason. It
// reads each byte once and keeps its recursion shallow.

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace tvg {

struct LottieLimits {
    uint32_t depth = 100;  // nesting of objects and arrays
    double layers = 2000;  // layers, a precomposition's counted again for every layer that refers to it
    double copies = 1000;  // copies of one repeater
    double shapes = 50000; // shapes, groups and layers once repeaters and references are applied
    double mattes = 32;    // layers with a track matte (each renders into buffers of its own), counted like layers
    double scale = 100000; // a layer's or group's scale, in percent (1,000 times), either way
    double dash =
        2000; // dashes of a stroke along the animation's larger side: its dash and gap at least that side / this
};

// True when the document keeps within the limits; otherwise false with the
// reason in `why`.
bool lottie_within_limits(const char *data, size_t size, std::string *why, const LottieLimits &limits = LottieLimits());

} // namespace tvg

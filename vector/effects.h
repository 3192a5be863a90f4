#pragma once
// Scene effects, applied in order to the pixels of a drawn scene: gaussian
// blur, drop shadow, fill, tint and tritone. Lengths (sigma, distance) are
// in the scene's user space and grow with its transform.

#include <vector>

#include "vector/render.h"

namespace tvg {

struct Effect {
    enum Kind : uint8_t { Blur, DropShadow, Fill, Tint, Tritone } kind;
    // Blur: sigma, direction (0 both, 1 horizontal, 2 vertical), border (0 edge pixels repeat, 1 wrap), quality.
    // Shadow: colour, angle (degrees, counter-clockwise from the x axis), distance, sigma, quality.
    double sigma = 0, angle = 0, distance = 0, intensity = 0;
    int direction = 0, border = 0, quality = 100, blend = 0;
    uint8_t color[3][4] = {}; // fill/shadow: [0]; tint: black [0], white [1]; tritone: shadow, midtone, highlight
};

// Applies every effect to the layer's pixels (premultiplied ARGB32); scale
// is how much the scene's user lengths grow on the device.
void applyEffects(const std::vector<Effect> &effects, Layer &layer, float scale);

// A blur of premultiplied ARGB32 pixels (stride in pixels) in place.
void gaussianBlur(uint32_t *px, int w, int h, int stride, double sigma, int direction, bool wrap);

} // namespace tvg

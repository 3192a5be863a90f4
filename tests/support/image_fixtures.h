// Image files made by the tests: PNG through stb_image_write, still and
// animated WebP through libwebp's encoders (lossless, so pixels come back).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// PNG of w x h pixels with `comp` channels (1 grey ... 4 RGBA).
std::string png_bytes(int w, int h, int comp, const std::vector<uint8_t> &pixels);
// Lossless WebP of RGBA pixels; alpha kept when `alpha`.
std::string webp_bytes(int w, int h, const std::vector<uint8_t> &rgba, bool alpha);
// Animated lossless WebP: one RGBA frame per entry, durations in ms.
std::string webp_anim_bytes(int w, int h, const std::vector<std::vector<uint8_t>> &frames,
                            const std::vector<int> &durations, int loops);

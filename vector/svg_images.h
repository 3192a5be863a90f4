#pragma once
// Raster images embedded in SVG documents as data: URLs. librsvg decodes them
// with decoders of its own, so what they cost is read from their bytes
// first: the pixels they claim, a JPEG's scans and a GIF's frames.

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace tvg {

// The bytes of a data: URL's payload: base64, or percent-encoded text.
std::string data_url_payload(const char *s, size_t n, bool base64);

// True when a PNG, JPEG or GIF claims at most `max_pixels` (each GIF frame
// and all of them together counted at the size of the screen they are
// drawn on), a JPEG has at most KAVOZ_IMAGE_MAX_JPEG_SCANS scans; otherwise
// false with the reason in `why`. Other kinds are refused. `pixels` (if
// given) receives what one decode makes: the image's size, a GIF's screen.
bool embedded_image_ok(const uint8_t *p, size_t n, uint64_t max_pixels, std::string *why, uint64_t *pixels = nullptr);

} // namespace tvg

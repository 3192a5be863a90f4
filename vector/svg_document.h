#pragma once
// An SVG document in librsvg, as the renderer process holds it: parsed from
// memory with no base location (only data: URLs load), its natural size,
// the ids of its elements for the accessor walk, and drawing of the whole
// document or of one element into a cairo context.

#include <stdint.h>

#include <cairo.h>

#include <string>
#include <vector>

typedef struct _RsvgHandle RsvgHandle;

namespace tvg {

class SvgDocument {
public:
    SvgDocument() = default;
    ~SvgDocument();
    SvgDocument(const SvgDocument &) = delete;
    SvgDocument &operator=(const SvgDocument &) = delete;

    // Parses a document that has passed the checks; with `accessible` the
    // elements that carry an id are recorded in document order.
    bool parse(const char *data, uint32_t size, bool accessible, std::string *why);
    float w = 0, h = 0;
    std::vector<std::string> names;

    // The document (or one recorded element, placed as in the whole) drawn at
    // dw x dh with its top-left corner at the origin of cr's user space.
    bool draw(cairo_t *cr, float dw, float dh, const char *element);
    // Bounds of an element in the document drawn at dw x dh (x, y, w, h).
    bool bounds(const char *element, float dw, float dh, double out[4]);

private:
    RsvgHandle *handle = nullptr;
};

} // namespace tvg

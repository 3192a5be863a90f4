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
    // The same drawn through the matrix `m` (document space to the pixels'
    // space) into the w x h pixels `px` whose top-left pixel is (x, y),
    // cleared first. librsvg sizes the layers of group opacity, masks,
    // clips and filters from the matrix as if it had no turn, so that a turn
    // past 45 degrees or a mirror draws them empty or breaks it: such a
    // matrix is parted into a plain scale, at which librsvg draws, and the
    // turn, through which that drawing is laid into the pixels (for a
    // document that may draw through layers; others are drawn straight).
    bool drawInto(uint32_t *px, int x, int y, int w, int h, const cairo_matrix_t &m, double dw, double dh, bool aa,
                  const char *element);
    // Bounds of an element in the document drawn at dw x dh (x, y, w, h).
    bool bounds(const char *element, float dw, float dh, double out[4]);

private:
    RsvgHandle *handle = nullptr;
    bool layered = false; // it may draw through layers (see drawInto)
};

} // namespace tvg

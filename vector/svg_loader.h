#pragma once
// SVG pictures. The document is checked here (content_limits), then parsed
// and drawn by librsvg in the renderer process (render_process.h), from
// memory with no base location, so it can reach no file outside itself
// (only data: URLs load); it shares that renderer with other documents
// (render_pool.h) and keeps its text here, to load it again in a new
// renderer when that one fails for another document's sake. A draw asks
// the renderer for the pixels of the
// part of the target the picture covers and keeps them: drawn again with the
// same transform, size and target area, the picture costs only laying them
// down. While a draw the renderer failed is tried again, the picture shows
// the pixels it last had drawn. A document that keeps failing its renderer (render_pool.h) marks
// the picture failed: it draws nothing from then on, and a WARN line gives
// the reason and names the document.
// With the accessible flag the elements that carry an id are recorded, in
// document order, for the accessor walk; each one's paint id is the djb2 hash
// of its id.

#include <memory>
#include <string>
#include <vector>

#include "vector/loader.h"
#include "vector/render_pool.h"

namespace tvg {

class SvgLoader : public Loader {
public:
    SvgLoader() : Loader(FileType::Svg) {}
    ~SvgLoader() override;
    bool open(const char *path, const LoaderOps &ops) override;
    bool open(const char *data, uint32_t size, const LoaderOps &ops, bool copy) override;
    bool draw(cairo_t *cr, float dw, float dh, bool nearest) override;
    uint32_t entries(const AccessEntry **out) const override;

    // One recorded element alone, placed as in the whole picture drawn at dw x dh.
    bool drawElement(cairo_t *cr, const char *name, float dw, float dh);
    // Bounds of a recorded element in the picture drawn at dw x dh.
    bool elementBounds(const char *name, float dw, float dh, float *x, float *y, float *bw, float *bh);

    // Ids of the elements of an SVG text in document order (bounded scan).
    static std::vector<std::string> scanIds(const char *data, uint32_t size);

    // Whether the document keeps within its frame cost drawn `side` pixels
    // across (the larger side of its box on the target, every transform
    // applied). Weighed once for each size larger than any weighed before,
    // in steps of a quarter of an octave; a refusal is logged once.
    bool weighedAt(double side);
    bool failed() const { return broken; }

private:
    bool parse(const char *data, uint32_t size, bool accessible, const char *path);
    bool drawPart(cairo_t *cr, float dw, float dh, const char *element);
    void fail();
    std::unique_ptr<RenderDocument> doc;
    bool broken = false;
    std::string source;     // the document as checked, to weigh again at a larger size
    double weighed = 0;     // the largest size it kept within
    double refusedFrom = 0; // the smallest size it did not (0 none)
    std::vector<std::string> names;
    std::vector<AccessEntry> access;
    // The pixels last drawn: what they were drawn for and where they go.
    struct Drawn {
        double m[6];
        float dw, dh;
        int x, y, w, h;
        bool aa;
        std::string element;
        bool operator==(const Drawn &o) const;
    } drawn{};
    bool kept = false; // they are what is drawn now
    std::mutex lock;   // one request at a time
};

} // namespace tvg

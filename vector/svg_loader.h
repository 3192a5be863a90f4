#pragma once
// SVG pictures through librsvg, parsed from memory with no base location, so
// the document can reach no file outside itself (only data: URLs load).
// With the accessible flag the elements that carry an id are recorded, in
// document order, for the accessor walk; each one's paint id is the djb2 hash
// of its id.

#include <string>
#include <vector>

#include "vector/loader.h"

typedef struct _RsvgHandle RsvgHandle;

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

private:
    bool parse(const char *data, uint32_t size, bool accessible);
    std::string source;     // the document as checked, to weigh again at a larger size
    double weighed = 0;     // the largest size it kept within
    double refusedFrom = 0; // the smallest size it did not (0 none)
    RsvgHandle *handle = nullptr;
    std::vector<std::string> names;
    std::vector<AccessEntry> access;
    std::mutex lock; // librsvg handles are not shared between threads at once
};

} // namespace tvg

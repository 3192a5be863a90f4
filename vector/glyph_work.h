#pragma once
// What filling a text's glyph outlines costs the rasteriser, reckoned from
// the outlines before they are drawn: each edge the device rows it crosses
// (within the rows drawn on), each curve besides the pieces it is flattened
// into (which grow with the root of its control polygon's length). A glyph over
// kGlyphWork is not drawn, nor one past what is left of kTextWork in one
// draw of a text (fonts are outside files: a small one can compose a glyph
// of millions of edges crossing hundreds of rows).

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace tvg {

struct TextLayout;

constexpr double kGlyphWork = 1u << 21;
constexpr double kTextWork = 1u << 23;

// Device space: x' = xx x + xy y + x0, y' = yx x + yy y + y0.
struct WorkMatrix {
    double xx, yx, xy, yy, x0, y0;
};

// The device box of an outline's points (its curves' control points too).
struct WorkBox {
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
};

// The work of the PATH_* commands cmds[0, ncmds) over the points pts (x, y
// pairs, npts floats) in device space, counting only the rows between top
// and bottom; the points' device box goes to *box.
double outlineWork(const uint8_t *cmds, size_t ncmds, const float *pts, size_t npts, const WorkMatrix &m, double top,
                   double bottom, WorkBox *box);

// How many glyph outlines outlineWork has weighed in the process.
uint64_t glyphsWeighed();

// Which glyphs of a text's layout are drawn at a device matrix, weighed in
// order: a glyph wholly outside the clip (grown by `margin`) is left out at
// no cost, one over kGlyphWork or past what is left of kTextWork is left
// out (`times` the work of each: an outline strokes both sides of its
// edges besides the fill). The verdicts are kept while the layout, the
// matrix, the clip and the outline stay the same, so that a text drawn
// again unchanged is not weighed again.
class GlyphVerdicts {
public:
    // Forgets the verdicts (the layout changed) and takes room for `glyphs`.
    void reset(size_t glyphs);
    // The bytes the verdicts take.
    size_t bytes() const { return drawn.capacity(); }
    // For each glyph of `l` whether it is drawn; *why tells why glyphs were
    // left out for their cost (null when none was).
    const std::vector<uint8_t> &weigh(const TextLayout &l, const WorkMatrix &m, const WorkBox &clip, double times,
                                      double margin, const char **why);

private:
    bool kept = false;
    WorkMatrix at = {};
    WorkBox clipped;
    double stroke = 0, grown = 0;
    std::vector<uint8_t> drawn;
    const char *skipped = nullptr;
};

} // namespace tvg

#pragma once
// Outline fonts on FreeType: TrueType, OpenType and their collections (the
// first face of a "ttcf" file), always on a private copy of the font bytes.
// A file-loaded font is cached under its full path and named after its file
// (no directory, no extension); a data-loaded font under the name given.
// Glyph outlines come out as path commands in font units (y up).

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vector/loader.h"

typedef struct FT_LibraryRec_ *FT_Library;
typedef struct FT_FaceRec_ *FT_Face;

namespace tvg {

// Path commands, numbered as the engine's C interface numbers them.
enum : uint8_t { PATH_CLOSE = 0, PATH_MOVE = 1, PATH_LINE = 2, PATH_CUBIC = 3 };

struct GlyphOutline {
    std::vector<uint8_t> cmds;
    std::vector<float> pts; // x, y pairs
    float advance = 0;      // horizontal advance
    float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    bool found = false; // the font maps the character
};

class FontLoader : public Loader {
public:
    char *name = nullptr;
    // Loads of the font (path or data loads not yet unloaded). The user count
    // of the base counts the texts that hold the font besides.
    std::atomic<uint32_t> loads{1};

    FontLoader() : Loader(FileType::Ttf) {}
    ~FontLoader() override;
    bool open(const char *path, const LoaderOps &ops) override;
    bool open(const char *data, uint32_t size, const LoaderOps &ops, bool copy) override;
    bool rename(const char *n);
    // A text lets go of the font: last when no text holds it and it is unloaded.
    bool close() override;

    // Font-wide metrics in font units.
    float unitsPerEm() const { return upem; }
    float ascent() const { return asc; }
    float descent() const { return desc; } // negative below the baseline
    float lineGap() const { return gap; }

    // The outline of a character (cached by glyph); characters the font lacks give
    // its missing-glyph outline with found = false.
    GlyphOutline glyph(uint32_t codepoint);
    // What a character's outline holds (commands, and floats of its points;
    // for an outline not cached, the most it can hold) and its advance,
    // without making or copying the outline.
    struct Size {
        size_t cmds = 0, pts = 0;
        float advance = 0;
    };
    Size size(uint32_t codepoint);
    // Horizontal kerning between two characters, font units.
    float kerning(uint32_t left, uint32_t right);

    // Whether the first bytes are those of a font file this loader reads.
    static bool magic(const uint8_t *data, uint32_t size);

private:
    bool face(uint8_t *bytes, uint32_t size);
    uint8_t *bytes = nullptr;
    FT_Library lib = nullptr;
    FT_Face ft = nullptr;
    float upem = 1000, asc = 0, desc = 0, gap = 0;
    // The outline of a glyph: the cached one, or loaded into `scratch` (and
    // cached while the cache has room). Called with the lock held.
    const GlyphOutline &outline(uint32_t glyph, GlyphOutline &scratch);
    std::unordered_map<uint32_t, GlyphOutline> outlines; // by glyph index
    size_t cachedBytes = 0;                              // what the cached outlines hold
    std::mutex lock;
};

} // namespace tvg

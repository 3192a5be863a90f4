#pragma once
// Text layout on an outline font: lines broken at line feeds and by the wrap
// mode inside a layout box, letter and line spacing, kerning, alignment and
// italic shear. The result is one path in the text paint's space (y down,
// the first line's top at 0 unless aligned otherwise).

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace tvg {

class FontLoader;

// Wrap modes, numbered as the engine's C interface numbers them.
enum class TextWrap : uint8_t { None = 0, Character, Word, Smart, Ellipsis, Hyphenation };

struct TextStyle {
    float size = 0;             // font size in points (96 dots per inch)
    float italic = 0;           // shear of the outlines
    float letter = 1, line = 1; // spacing factors
    float boxW = 0, boxH = 0;   // layout box; 0 = none
    float alignX = 0, alignY = 0;
    TextWrap wrap = TextWrap::None;
};

struct TextLayout {
    std::vector<uint8_t> cmds; // PATH_* commands
    std::vector<float> pts;    // x, y pairs
    // Where each glyph's commands and points begin, in order.
    struct Start {
        uint32_t cmd, pt;
    };
    std::vector<Start> glyphs;
    uint32_t lines = 0;
    float width = 0, height = 0;                // of the laid-out block
    float ascent = 0, descent = 0, linegap = 0; // scaled font metrics
    // The glyph outlines would have taken more than the room given: the
    // layout holds none of them (it draws nothing).
    bool refused = false;
    // The bytes the layout holds.
    size_t bytes() const
    {
        return cmds.capacity() + pts.capacity() * sizeof(float) + glyphs.capacity() * sizeof(Start);
    }
};

// The most bytes the glyph outlines of one layout may take.
constexpr size_t kMaxLayoutBytes = static_cast<size_t>(16) << 20;

// Pixels per font unit for a size.
float fontScale(const FontLoader *font, float size);

// Lays the text out. The glyph outlines are weighed before they are copied
// in: when they would take more than `room` bytes (or kMaxLayoutBytes), the
// layout keeps its lines and metrics but no outline, and is marked refused.
bool layoutText(FontLoader *font, const std::string &utf8, const TextStyle &style, TextLayout *out,
                size_t room = kMaxLayoutBytes);

} // namespace tvg

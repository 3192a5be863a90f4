// Text layout on an outline font.
#include "vector/text_layout.h"

#include "base/textcode.h"
#include "vector/font_loader.h"

namespace tvg {

namespace {

// Longest text laid out, in characters.
constexpr size_t kMaxChars = 1u << 16;

// One placed glyph. x already includes the kerning against the glyph before it, so a line's width
// is always the last glyph's x plus its adv.
struct Glyph {
    uint32_t cp;
    float x; // pen position within its line
    float adv;
};

struct Line {
    std::vector<Glyph> glyphs;
    float width = 0;
};

// Advances are scaled by the font scale and the letter spacing factor, but kerning only by the
// scale. A previous code point of 0 marks the start of a line, which gets no kerning.
struct Measure {
    FontLoader *font;
    float scale, letter;
    float advance(uint32_t cp) { return font->size(cp).advance * scale * letter; }
    float kern(uint32_t a, uint32_t b) { return a ? font->kerning(a, b) * scale : 0; }
};

// Places cp after the line's last glyph. For example, with width 10, kern -1 and advance 6, the
// glyph lands at x 9 and the width becomes 15.
void push(Line &line, Measure &m, uint32_t cp)
{
    uint32_t prev = line.glyphs.empty() ? 0 : line.glyphs.back().cp;
    float x = line.width + m.kern(prev, cp);
    float adv = m.advance(cp);
    line.glyphs.push_back({cp, x, adv});
    line.width = x + adv;
}

// Adds up the width that pushing cps[b, e) after prev would add to a line, without changing any
// line.
float width_of(Measure &m, const std::vector<uint32_t> &cps, size_t b, size_t e, uint32_t prev)
{
    float w = 0;
    for (size_t i = b; i < e; ++i) {
        w += m.kern(prev, cps[i]) + m.advance(cps[i]);
        prev = cps[i];
    }
    return w;
}

bool is_space(uint32_t c) { return c == ' ' || c == '\t'; }

// Breaks one paragraph (no line feeds) into lines.
void wrap(const std::vector<uint32_t> &cps, Measure &m, const TextStyle &st, std::vector<Line> &lines)
{
    float maxw = st.boxW;
    Line cur;
    bool limited = maxw > 0;
    // Without a box width, every wrap mode behaves as None, so each paragraph becomes a single
    // line.
    switch (limited ? st.wrap : TextWrap::None) {
    case TextWrap::None:
        for (uint32_t c : cps) push(cur, m, c);
        break;
    case TextWrap::Ellipsis: {
        for (uint32_t c : cps) push(cur, m, c);
        if (cur.width <= maxw) break;
        // Uses the ellipsis glyph when the font has one, or else three periods. Glyphs are then
        // dropped from the end until the rest and the dots fit, which may empty the line.
        uint32_t dots = m.font->glyph(0x2026).found ? 0x2026 : '.';
        int ndots = dots == '.' ? 3 : 1;
        float dw = m.advance(dots) * ndots;
        while (!cur.glyphs.empty() && cur.glyphs.back().x + cur.glyphs.back().adv + dw > maxw) cur.glyphs.pop_back();
        cur.width = cur.glyphs.empty() ? 0 : cur.glyphs.back().x + cur.glyphs.back().adv;
        for (int i = 0; i < ndots; ++i) push(cur, m, dots);
        break;
    }
    case TextWrap::Character:
        for (uint32_t c : cps) {
            uint32_t prev = cur.glyphs.empty() ? 0 : cur.glyphs.back().cp;
            // A line breaks before the glyph that would overflow, but never while it is empty, so
            // a glyph wider than the box still gets a line. A space found at the break is dropped.
            if (!cur.glyphs.empty() && cur.width + m.kern(prev, c) + m.advance(c) > maxw) {
                lines.push_back(std::move(cur));
                cur = Line();
                if (is_space(c)) continue;
            }
            push(cur, m, c);
        }
        break;
    case TextWrap::Word:
    case TextWrap::Smart:
    case TextWrap::Hyphenation: {
        size_t i = 0, n = cps.size();
        while (i < n) {
            // Spaces at the start of a line are skipped; spaces between words are kept.
            if (is_space(cps[i])) {
                if (!cur.glyphs.empty()) push(cur, m, cps[i]);
                ++i;
                continue;
            }
            size_t e = i;
            while (e < n && !is_space(cps[e])) ++e;
            uint32_t prev = cur.glyphs.empty() ? 0 : cur.glyphs.back().cp;
            // The word is measured with kerning against the line's last glyph, so it matches what
            // pushing it would add.
            float ww = width_of(m, cps, i, e, prev);
            if (!cur.glyphs.empty() && cur.width + ww > maxw) {
                // The spaces before the break stay off both lines.
                while (!cur.glyphs.empty() && is_space(cur.glyphs.back().cp)) cur.glyphs.pop_back();
                cur.width = cur.glyphs.empty() ? 0 : cur.glyphs.back().x + cur.glyphs.back().adv;
                lines.push_back(std::move(cur));
                cur = Line();
            }
            // Only a word that starts a line and is wider than the box on its own is split. In
            // Word mode, such a word stays whole and overflows.
            bool split = st.wrap != TextWrap::Word && cur.glyphs.empty() && width_of(m, cps, i, e, 0) > maxw;
            if (!split) {
                for (size_t k = i; k < e; ++k) push(cur, m, cps[k]);
            } else {
                // A word wider than the box, broken by character (with a hyphen when asked).
                bool hyphen = st.wrap == TextWrap::Hyphenation;
                float hw = hyphen ? m.advance('-') : 0;
                for (size_t k = i; k < e; ++k) {
                    bool last = k + 1 == e;
                    // Room for a hyphen is kept before every character except the word's last.
                    float need = m.advance(cps[k]) + (last ? 0 : hw);
                    if (!cur.glyphs.empty() && cur.width + need > maxw) {
                        if (hyphen) push(cur, m, '-');
                        lines.push_back(std::move(cur));
                        cur = Line();
                    }
                    push(cur, m, cps[k]);
                }
            }
            i = e;
        }
        break;
    }
    }
    // The last line is always added, even when empty, so every paragraph (an empty one too) yields
    // at least one line.
    lines.push_back(std::move(cur));
}

} // namespace

float fontScale(const FontLoader *font, float size)
{
    // Converts points to pixels at 96 per 72, then divides by units per em. For example, 12 pt
    // with 1000 units per em gives 16 / 1000 = 0.016. The result is 0 with no font or a
    // units-per-em of 0 or less.
    return font && font->unitsPerEm() > 0 ? size * (96.0f / 72.0f) / font->unitsPerEm() : 0;
}

bool layoutText(FontLoader *font, const std::string &utf8, const TextStyle &st, TextLayout *out, size_t room)
{
    *out = TextLayout();
    // A size of NaN fails here too, and the layout was reset just before, so it comes back empty.
    if (!font || !(st.size > 0)) return false;
    float scale = fontScale(font, st.size);
    Measure m{font, scale, st.letter};
    out->ascent = font->ascent() * scale;
    out->descent = font->descent() * scale;
    out->linegap = font->lineGap() * scale;
    // The descent is negative, so ascent - descent is the full glyph height; the line gap is
    // added, then the line spacing factor applied.
    float lineh = (out->ascent - out->descent + out->linegap) * st.line;

    std::vector<Line> lines;
    std::vector<uint32_t> para;
    int32_t pos = 0, len = (int32_t)(utf8.size() < INT32_MAX ? utf8.size() : INT32_MAX);
    size_t count = 0;
    // Decoding stops after kMaxChars characters. A CR counts towards that limit but is dropped,
    // and an LF ends a paragraph.
    while (pos < len && count < kMaxChars) {
        uint32_t c = kavoz_utf8_getnext((const uint8_t *)utf8.data(), len, &pos);
        ++count;
        if (c == '\r') continue;
        if (c == '\n') {
            wrap(para, m, st, lines);
            para.clear();
            continue;
        }
        para.push_back(c);
    }
    wrap(para, m, st, lines);

    out->lines = (uint32_t)lines.size();
    for (auto &l : lines)
        if (l.width > out->width) out->width = l.width;
    // The first line counts its ascent-to-descent height, and each further line adds lineh; lines
    // is never empty here.
    out->height = out->ascent - out->descent + lineh * (float)(lines.size() - 1);
    // The outlines' size, weighed before any of them is copied in.
    if (room > kMaxLayoutBytes) room = kMaxLayoutBytes;
    size_t ncmds = 0, npts = 0, nglyphs = 0, need = 0;
    for (auto &l : lines)
        for (auto &g : l.glyphs) {
            FontLoader::Size z = font->size(g.cp);
            ncmds += z.cmds, npts += z.pts, ++nglyphs;
            // need is recomputed after each glyph so the check stops as soon as the room is
            // passed; each command takes one byte.
            need = ncmds + npts * sizeof(float) + nglyphs * sizeof(TextLayout::Start);
            if (need > room) {
                out->refused = true;
                return false;
            }
        }
    out->cmds.reserve(ncmds);
    out->pts.reserve(npts);
    out->glyphs.reserve(nglyphs);
    // With a box, alignY places the block inside it: boxH 100, height 40 and alignY 0.5 give a top
    // of 30. Without a box, the block moves up by that fraction of its own height (here -20).
    float top = st.boxH > 0 ? st.alignY * (st.boxH - out->height) : -st.alignY * out->height;
    for (size_t li = 0; li < lines.size(); ++li) {
        Line &l = lines[li];
        float left = st.boxW > 0 ? st.alignX * (st.boxW - l.width) : -st.alignX * l.width;
        float base = top + out->ascent + lineh * (float)li;
        for (auto &g : l.glyphs) {
            GlyphOutline o = font->glyph(g.cp);
            out->glyphs.push_back({(uint32_t)out->cmds.size(), (uint32_t)out->pts.size()});
            size_t p = 0;
            for (uint8_t c : o.cmds) {
                out->cmds.push_back(c);
                // A cubic takes three points, a close none and any other command one. The bound
                // stops at the end of o.pts.
                int n = c == PATH_CUBIC ? 3 : c == PATH_CLOSE ? 0 : 1;
                for (int k = 0; k < n && p + 1 < o.pts.size(); ++k, p += 2) {
                    float gx = o.pts[p], gy = o.pts[p + 1];
                    // Shear is applied in font units before scaling, and y is flipped because font
                    // y points up while layout y points down from the baseline.
                    out->pts.push_back(left + g.x + (gx + st.italic * gy) * scale);
                    out->pts.push_back(base - gy * scale);
                }
            }
        }
    }
    return true;
}

} // namespace tvg

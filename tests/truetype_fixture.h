#pragma once
// Helpers of the TrueType tests: a builder of small TrueType files with
// chosen glyph outlines and metrics, simple glyph outlines, and a small font
// whose glyphs cost the rasteriser a great deal (zigzag_spec).

#include <stdint.h>

#include <map>
#include <string>
#include <vector>

namespace tt_test {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes &b, uint32_t v)
{
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void put32(Bytes &b, uint32_t v)
{
    put16(b, v >> 16);
    put16(b, v & 0xFFFF);
}
inline void set16(Bytes &b, size_t at, uint32_t v)
{
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}
inline uint16_t get16(const Bytes &b, size_t at) { return static_cast<uint16_t>(b[at] << 8 | b[at + 1]); }

struct Pt {
    int x, y;
    bool on;
};

// A simple glyph of several contours, points on or off the curve.
inline Bytes outline_glyph(const std::vector<std::vector<Pt>> &contours)
{
    int x0 = 32767, y0 = 32767, x1 = -32768, y1 = -32768;
    std::vector<Pt> all;
    Bytes g;
    put16(g, static_cast<uint32_t>(contours.size()));
    for (auto &c : contours)
        for (auto &p : c) {
            x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
            all.push_back(p);
        }
    put16(g, static_cast<uint16_t>(x0)), put16(g, static_cast<uint16_t>(y0));
    put16(g, static_cast<uint16_t>(x1)), put16(g, static_cast<uint16_t>(y1));
    size_t end = 0;
    for (auto &c : contours) end += c.size(), put16(g, static_cast<uint32_t>(end - 1));
    put16(g, 0);
    for (auto &p : all) g.push_back(p.on ? 1 : 0);
    int prev = 0;
    for (auto &p : all) put16(g, static_cast<uint16_t>(p.x - prev)), prev = p.x;
    prev = 0;
    for (auto &p : all) put16(g, static_cast<uint16_t>(p.y - prev)), prev = p.y;
    while (g.size() % 4) g.push_back(0);
    return g;
}

// A simple glyph: one closed polygon of on-curve points given in font units.
inline Bytes polygon_glyph(const std::vector<std::pair<int, int>> &pts)
{
    std::vector<Pt> contour;
    for (auto &p : pts) contour.push_back({p.first, p.second, true});
    return outline_glyph({contour});
}

struct Component {
    uint16_t glyph;
    int dx, dy;
    uint16_t extra_flags = 0;        // e.g. a scale flag (8), then `scale` follows
    std::vector<int16_t> scale = {}; // F2Dot14 values
};

// A composite glyph placing other glyphs at 16-bit offsets.
inline Bytes composite_glyph(const std::vector<Component> &parts, int16_t box = 1000)
{
    Bytes g;
    put16(g, 0xFFFF);
    put16(g, 0), put16(g, 0), put16(g, static_cast<uint16_t>(box)), put16(g, static_cast<uint16_t>(box));
    for (size_t i = 0; i < parts.size(); i++) {
        const Component &c = parts[i];
        uint16_t flags = static_cast<uint16_t>(1 | 2 | c.extra_flags | (i + 1 < parts.size() ? 32 : 0));
        put16(g, flags), put16(g, c.glyph);
        put16(g, static_cast<uint16_t>(c.dx)), put16(g, static_cast<uint16_t>(c.dy));
        for (int16_t v : c.scale) put16(g, static_cast<uint16_t>(v));
    }
    while (g.size() % 4) g.push_back(0);
    return g;
}

inline Bytes square_glyph(int x0, int y0, int x1, int y1)
{
    return polygon_glyph({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}});
}

struct FontSpec {
    uint16_t units_per_em = 1000;
    int16_t ascender = 800, descender = -200, line_gap = 0;
    std::vector<Bytes> glyphs;         // glyph 0 is the missing-glyph shape
    std::vector<uint16_t> advances;    // per glyph (missing ones: 500)
    std::map<uint16_t, uint16_t> cmap; // code point -> glyph
};

// A TrueType file with the tables the font engine reads (long loca offsets,
// a format 4 character map).
inline Bytes build_font(const FontSpec &s)
{
    uint16_t ng = static_cast<uint16_t>(s.glyphs.size());
    std::map<std::string, Bytes> t;
    Bytes &head = t["head"];
    put32(head, 0x00010000), put32(head, 0), put32(head, 0), put32(head, 0x5F0F3CF5);
    put16(head, 0), put16(head, s.units_per_em);
    head.resize(50, 0);
    put16(head, 1), put16(head, 0); // long loca offsets, glyph data format
    Bytes &hhea = t["hhea"];
    put32(hhea, 0x00010000);
    put16(hhea, static_cast<uint16_t>(s.ascender)), put16(hhea, static_cast<uint16_t>(s.descender));
    put16(hhea, static_cast<uint16_t>(s.line_gap));
    hhea.resize(34, 0);
    put16(hhea, ng);
    Bytes &maxp = t["maxp"];
    put32(maxp, 0x00005000), put16(maxp, ng);
    Bytes &hmtx = t["hmtx"];
    for (uint16_t i = 0; i < ng; i++) put16(hmtx, i < s.advances.size() ? s.advances[i] : 500), put16(hmtx, 0);
    Bytes &loca = t["loca"];
    Bytes &glyf = t["glyf"];
    for (auto &g : s.glyphs)
        put32(loca, static_cast<uint32_t>(glyf.size())), glyf.insert(glyf.end(), g.begin(), g.end());
    put32(loca, static_cast<uint32_t>(glyf.size()));
    Bytes &cmap = t["cmap"];
    put16(cmap, 0), put16(cmap, 1), put16(cmap, 3), put16(cmap, 1), put32(cmap, 12);
    uint16_t segs = static_cast<uint16_t>(s.cmap.size() + 1);
    put16(cmap, 4), put16(cmap, static_cast<uint16_t>(16 + 8 * segs)), put16(cmap, 0);
    put16(cmap, segs * 2), put16(cmap, 0), put16(cmap, 0), put16(cmap, 0);
    for (auto &m : s.cmap) put16(cmap, m.first);
    put16(cmap, 0xFFFF), put16(cmap, 0);
    for (auto &m : s.cmap) put16(cmap, m.first);
    put16(cmap, 0xFFFF);
    for (auto &m : s.cmap) put16(cmap, static_cast<uint16_t>(m.second - m.first));
    put16(cmap, 1);
    for (size_t i = 0; i < segs; i++) put16(cmap, 0);

    Bytes f;
    put32(f, 0x00010000), put16(f, static_cast<uint16_t>(t.size())), put16(f, 0), put16(f, 0), put16(f, 0);
    uint32_t off = static_cast<uint32_t>(12 + 16 * t.size());
    for (auto &e : t) {
        f.insert(f.end(), e.first.begin(), e.first.end());
        put32(f, 0), put32(f, off), put32(f, static_cast<uint32_t>(e.second.size()));
        off += static_cast<uint32_t>((e.second.size() + 3) & ~size_t(3));
    }
    for (auto &e : t) {
        f.insert(f.end(), e.second.begin(), e.second.end());
        while (f.size() % 4) f.push_back(0);
    }
    return f;
}

constexpr int kZigzagPoints = 4000;
constexpr int kCopies = 65;

// Glyph 1: a zig-zag of 4,000 points, each edge across the font's whole
// height (ascender 800, descender -200: 1,000 units); glyph 2: 65 copies of
// it side by side (or `copies` of them); 'Z' the zig-zag, 'C' the composite,
// 'S' and 's' one square.
inline FontSpec zigzag_spec(int copies = kCopies)
{
    std::vector<std::pair<int, int>> pts;
    for (int i = 0; i < kZigzagPoints; i++) pts.push_back({i / 4, i % 2 ? 800 : -200});
    std::vector<Component> parts;
    for (int k = 0; k < copies; k++) parts.push_back({1, k, 0});
    FontSpec s;
    s.glyphs = {square_glyph(0, 0, 500, 700), polygon_glyph(pts), composite_glyph(parts),
                square_glyph(100, 0, 600, 700)};
    s.cmap = {{'Z', 1}, {'C', 2}, {'S', 3}, {'s', 3}};
    return s;
}

} // namespace tt_test

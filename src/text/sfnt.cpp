/*
 * Reads a TrueType font held in memory without copying it: kavoz_sfnt_open checks the header, an
 * optional collection header and the table directory, then stores table offsets and header fields
 * in the kavoz_sfnt_t. The other calls read through that struct and expect a successful open.
 * Glyph lookup maps a code point through the chosen cmap subtable (formats 0, 4, 6, 12 and 13),
 * and the metric calls read hmtx, hhea and OS/2. kavoz_sfnt_check_glyph walks a glyph's outline,
 * following composite components, and rejects data that runs outside its bounds or exceeds the
 * point, component, depth or extent limits. kavoz_sfnt_components lists a composite glyph's parts.
 */
#include "text/sfnt.h"

#include <math.h>
#include <string.h>

#include <vector>

namespace {

// Font fields are big-endian: the bytes 0x01 0x02 read as 0x0102.
inline uint16_t u16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline int16_t s16(const uint8_t *p) { return static_cast<int16_t>(u16(p)); }
inline uint32_t u32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// A bounded view of part of the file: every read outside it fails.
struct Span {
    const uint8_t *p;
    uint64_t len;
    // Compares n against len - off only after off <= len holds, so a huge offset cannot wrap the
    // sum and pass.
    bool has(uint64_t off, uint64_t n) const { return off <= len && n <= len - off; }
    bool r16(uint64_t off, uint16_t *v) const
    {
        if (!has(off, 2)) return false;
        *v = u16(p + off);
        return true;
    }
    bool r32(uint64_t off, uint32_t *v) const
    {
        if (!has(off, 4)) return false;
        *v = u32(p + off);
        return true;
    }
};

struct Table {
    uint32_t off = 0, len = 0;
    bool found = false;
};

// The first directory entry with the tag (later duplicates are ignored, as
// the rasteriser ignores them). The entry must lie inside the file.
bool find_table(const uint8_t *d, uint32_t size, uint32_t dir, uint16_t ntables, const char *tag, Table *t)
{
    // Directory entries are 16 bytes (tag, checksum, offset, length); the caller has already
    // checked that all of them lie inside the data. False only for a bad first match; an absent
    // tag returns true with found false.
    for (uint32_t i = 0; i < ntables; i++) {
        const uint8_t *e = d + dir + 16u * i;
        if (memcmp(e, tag, 4) != 0) continue;
        uint32_t off = u32(e + 8), len = u32(e + 12);
        if (off == 0 || static_cast<uint64_t>(off) + len > size) return false;
        t->off = off;
        t->len = len;
        t->found = true;
        return true;
    }
    t->found = false;
    return true;
}

// Any other version, including CFF-outline fonts, is refused.
bool is_truetype_version(uint32_t v) { return v == 0x00010000u || v == 0x74727565u; /* 'true' */ }

// The short format stores offsets halved, so they are doubled; gid + 1 stays inside loca because
// num_glyphs is at most the entry count minus one.
uint32_t loca_entry(const kavoz_sfnt_t *f, uint32_t i)
{
    const uint8_t *l = f->data + f->loca;
    return f->loc_format == 0 ? 2u * u16(l + 2u * i) : u32(l + 4u * i);
}

// Transformed coordinates are stored in 16 bits; keep a margin for float rounding.
constexpr double kMaxExtent = 32000.0;

// The glyph data of a glyph (empty for a glyph without outline, or out of
// range); false when its place in the glyph table is not inside it.
bool glyph_span(const kavoz_sfnt_t *f, uint32_t gid, Span *g)
{
    *g = Span{nullptr, 0};
    if (gid >= f->num_glyphs) return true;
    uint32_t g1 = loca_entry(f, gid), g2 = loca_entry(f, gid + 1);
    if (g1 == g2) return true;
    if (g1 > g2 || g2 > f->glyf_len) return false;
    *g = Span{f->data + f->glyf + g1, g2 - g1};
    // A glyph with an outline needs at least its 10-byte header (contour count and bounding box).
    return g->len >= 10;
}

// The component record at *pos of a composite glyph's data, *pos moved past
// it; `more` tells whether another follows. Only offsets are understood:
// point matching is refused.
bool read_component(const Span &g, uint64_t *pos, kavoz_sfnt_component_t *c, bool *more)
{
    // Flag bits: 1 word-sized offsets, 2 offsets are x/y values, 8 one scale, 64 separate x and y
    // scales, 128 a 2 x 2 matrix, 32 another component follows.
    uint16_t fl, gid;
    uint64_t p = *pos;
    if (!g.r16(p, &fl) || !g.r16(p + 2, &gid)) return false;
    p += 4;
    if (!(fl & 2)) return false;
    if (fl & 1) {
        if (!g.has(p, 4)) return false;
        c->dx = s16(g.p + p);
        c->dy = s16(g.p + p + 2);
        p += 4;
    } else {
        if (!g.has(p, 2)) return false;
        c->dx = static_cast<int8_t>(g.p[p]);
        c->dy = static_cast<int8_t>(g.p[p + 1]);
        p += 2;
    }
    double m[4] = {1, 0, 0, 1};
    // Scale bits are tested in the order 8, 64, 128, so with several set only the first counts.
    int nscale = (fl & 8) ? 1 : (fl & 64) ? 2 : (fl & 128) ? 4 : 0;
    if (!g.has(p, 2u * nscale)) return false;
    // Scales are 2.14 fixed point: 0x4000 gives 1.0 and 0x2000 gives 0.5.
    for (int k = 0; k < nscale; k++) m[k] = s16(g.p + p + 2 * k) / 16384.0;
    p += 2u * nscale;
    if (nscale == 1) m[3] = m[0];
    // The x and y scales go on the diagonal: m[0] and m[3], with m[1] cleared.
    if (nscale == 2) m[3] = m[1], m[1] = 0;
    c->glyph = gid;
    c->a = m[0], c->b = m[1], c->c = m[2], c->d = m[3];
    *more = (fl & 32) != 0;
    *pos = p;
    return true;
}

// One walk checks one root glyph: the point and component totals add up over all nested
// components, and the flag buffer is reused between simple glyphs.
struct GlyphWalk {
    const kavoz_sfnt_t *f = nullptr;
    uint32_t points = 0;
    uint32_t components = 0;
    std::vector<uint8_t> flags;

    // Checks one glyph; `extent` receives the largest absolute coordinate of
    // its outline points (before any transformation by a parent).
    bool glyph(uint32_t gid, int depth, double *extent);
    bool simple(const Span &g, int16_t ncontours, double *extent);
    bool composite(const Span &g, int depth, double *extent);
};

bool GlyphWalk::glyph(uint32_t gid, int depth, double *extent)
{
    *extent = 0;
    Span g;
    if (!glyph_span(f, gid, &g)) return false;
    // Out-of-range glyphs were turned into empty spans above, so they pass too.
    if (g.len == 0) return true; // no outline, or out of range: drawn as nothing
    int16_t nc = s16(g.p);
    if (nc > 0) return simple(g, nc, extent);
    if (nc < 0) return composite(g, depth, extent);
    return true;
}

bool GlyphWalk::simple(const Span &g, int16_t nc, double *extent)
{
    // The end-point array starts after the header; the last end point sits just before the
    // instruction length.
    uint64_t pos = 10 + 2u * static_cast<uint32_t>(nc);
    uint16_t ins, last;
    if (!g.r16(pos - 2, &last) || !g.r16(pos, &ins)) return false;
    pos += 2 + ins;
    uint32_t n = 1u + last;
    // the rasteriser allocates n + 2 * contours vertices for the glyph
    points += n + 2u * static_cast<uint32_t>(nc);
    if (points > KAVOZ_SFNT_MAX_POINTS) return false;

    flags.resize(n);
    uint8_t fl = 0, repeat = 0;
    for (uint32_t i = 0; i < n; i++) {
        if (repeat == 0) {
            if (!g.has(pos, 1)) return false;
            fl = g.p[pos++];
            // With the repeat bit, the next byte says how many further points share this flag
            // byte.
            if (fl & 8) {
                if (!g.has(pos, 1)) return false;
                repeat = g.p[pos++];
            }
        } else {
            repeat--;
        }
        flags[i] = fl;
    }
    // coordinates: x then y, each one byte, two bytes or repeated
    for (int axis = 0; axis < 2; axis++) {
        uint8_t shortbit = axis ? 4 : 2, samebit = axis ? 32 : 16;
        int32_t v = 0;
        for (uint32_t i = 0; i < n; i++) {
            // A short coordinate is one unsigned byte whose sign comes from the same-bit; without
            // the short bit the same-bit means no change, otherwise a signed 16-bit delta follows.
            if (flags[i] & shortbit) {
                if (!g.has(pos, 1)) return false;
                int32_t d = g.p[pos++];
                v += (flags[i] & samebit) ? d : -d;
            } else if (!(flags[i] & samebit)) {
                if (!g.has(pos, 2)) return false;
                v += s16(g.p + pos);
                pos += 2;
            }
            // The running coordinate wraps to 16 bits at each point, so the extent is measured on
            // wrapped values.
            v = static_cast<int16_t>(v); // stored as 16-bit values
            double a = fabs(static_cast<double>(v));
            if (a > *extent) *extent = a;
        }
    }
    // contour starts: an off-curve starting point looks at the point after it
    uint32_t next_move = 0, j = 0;
    // next_move is the index where the next contour starts, one past the previous contour's end
    // point; the end-point array was bounds-checked above.
    for (uint32_t i = 0; i < n; i++) {
        if (next_move != i) continue;
        if (!(flags[i] & 1)) {
            if (i + 1 >= n) return false;
            // When the first point is off-curve and the second is on-curve, the second becomes the
            // starting point.
            if (flags[i + 1] & 1) i++;
        }
        // More contour starts than contours means the end points do not describe the outline.
        if (j >= static_cast<uint32_t>(nc)) return false;
        next_move = 1u + u16(g.p + 10 + 2u * j);
        j++;
    }
    return true;
}

bool GlyphWalk::composite(const Span &g, int depth, double *extent)
{
    // Depth counts nesting from the root, which is 0, so a cycle of components ends here instead
    // of recursing forever.
    if (depth >= KAVOZ_SFNT_MAX_DEPTH) return false;
    uint64_t pos = 10;
    for (;;) {
        kavoz_sfnt_component_t c;
        bool more;
        if (!read_component(g, &pos, &c, &more)) return false;
        // Counted across the whole walk, so many small composites cannot add up past the limit.
        if (++components > KAVOZ_SFNT_MAX_COMPONENTS) return false;
        double sub;
        if (!glyph(c.glyph, depth + 1, &sub)) return false;
        // same transformation as the rasteriser, bounded over the component's box
        double sx = sqrt(c.a * c.a + c.b * c.b), sy = sqrt(c.c * c.c + c.d * c.d);
        // With the identity matrix, a sub-extent of 1000 and dx = 50, ex = 1 * (1000 + 0 + 50) =
        // 1050, well under 32000.
        double ex = sx * (fabs(c.a) * sub + fabs(c.c) * sub + fabs(c.dx));
        double ey = sy * (fabs(c.b) * sub + fabs(c.d) * sub + fabs(c.dy));
        if (ex > kMaxExtent || ey > kMaxExtent) return false;
        if (ex > *extent) *extent = ex;
        if (ey > *extent) *extent = ey;
        if (!more) return true;
    }
}

} // namespace

// Returns 0 on success, 16 for a null argument and 9 for data that is no usable TrueType font.
int kavoz_sfnt_open(kavoz_sfnt_t *f, const uint8_t *data, size_t size)
{
    if (!f || !data) return 16;
    memset(f, 0, sizeof(*f));
    // The struct is zeroed first; checks after the data pointer is stored can still fail and leave
    // it partly filled.
    if (size < 12 || size > KAVOZ_SFNT_MAX_SIZE) return 9;
    uint32_t sz = static_cast<uint32_t>(size);
    uint32_t start = 0;
    // For a collection, only the first font, whose offset is at byte 12, is opened; the header
    // must have version 1 or 2 and a nonzero font count.
    if (memcmp(data, "ttcf", 4) == 0) {
        uint32_t ver = u32(data + 4);
        if ((ver != 0x00010000u && ver != 0x00020000u) || u32(data + 8) == 0 || size < 16) return 9;
        start = u32(data + 12);
        if (static_cast<uint64_t>(start) + 12 > size) return 9;
    }
    if (!is_truetype_version(u32(data + start))) return 9;
    uint16_t ntables = u16(data + start + 4);
    uint32_t dir = start + 12;
    // The whole directory must fit before any entry is read.
    if (static_cast<uint64_t>(dir) + 16u * ntables > size) return 9;

    Table cmap, head, hhea, hmtx, loca, glyf, maxp, os2;
    if (!find_table(data, sz, dir, ntables, "cmap", &cmap) || !find_table(data, sz, dir, ntables, "head", &head) ||
        !find_table(data, sz, dir, ntables, "hhea", &hhea) || !find_table(data, sz, dir, ntables, "hmtx", &hmtx) ||
        !find_table(data, sz, dir, ntables, "loca", &loca) || !find_table(data, sz, dir, ntables, "glyf", &glyf) ||
        !find_table(data, sz, dir, ntables, "maxp", &maxp) || !find_table(data, sz, dir, ntables, "OS/2", &os2))
        return 9;
    // outlines must be TrueType (glyf); everything the rasteriser reads must be there
    if (!cmap.found || !head.found || !hhea.found || !hmtx.found || !loca.found || !glyf.found) return 9;
    // These lengths cover each field read below: unitsPerEm at 18 and the loca format at 50 in
    // head, the long-metric count at 34 in hhea, the glyph count at 4 in maxp.
    if (head.len < 54 || hhea.len < 36 || cmap.len < 4 || (maxp.found && maxp.len < 6)) return 9;

    f->data = data;
    f->size = sz;
    f->fontstart = start;
    f->head = head.off;
    f->hhea = hhea.off;
    f->hmtx = hmtx.off;
    f->hmtx_len = hmtx.len;
    f->loca = loca.off;
    f->loca_len = loca.len;
    f->glyf = glyf.off;
    f->glyf_len = glyf.len;
    if (os2.found && os2.len >= 74) {
        f->os2 = os2.off;
        f->os2_len = os2.len;
    }
    f->units_per_em = u16(data + head.off + 18);
    f->loc_format = u16(data + head.off + 50);
    f->num_long_hmetrics = u16(data + hhea.off + 34);
    if (f->units_per_em == 0 || f->loc_format > 1) return 9;
    if (f->num_long_hmetrics == 0 || hmtx.len < 4u * f->num_long_hmetrics) return 9;

    uint32_t entries = loca.len / (f->loc_format ? 4u : 2u);
    if (entries < 2) return 9;
    // Without maxp the glyph count comes from loca alone: a short-format loca of 202 bytes has 101
    // entries, so 100 glyphs.
    uint32_t ng = maxp.found ? u16(data + maxp.off + 4) : 0xFFFFu;
    f->num_glyphs = ng < entries - 1 ? ng : entries - 1;

    // character map: the last Unicode subtable listed (Windows BMP or full
    // repertoire, or any Unicode platform entry)
    uint16_t nsub = u16(data + cmap.off + 2);
    // Each encoding record is 8 bytes after the 4-byte cmap header: platform, encoding, subtable
    // offset.
    if (4u + 8u * nsub > cmap.len) return 9;
    uint32_t chosen = 0;
    bool have = false;
    for (uint32_t i = 0; i < nsub; i++) {
        const uint8_t *rec = data + cmap.off + 4 + 8 * i;
        uint16_t plat = u16(rec), enc = u16(rec + 2);
        // The last matching record wins, so a full-repertoire subtable listed after the BMP one
        // replaces it.
        if ((plat == 3 && (enc == 1 || enc == 10)) || plat == 0) {
            chosen = u32(rec + 4);
            have = true;
        }
    }
    // The chosen subtable must leave room for its 2-byte format field.
    if (!have || chosen >= cmap.len || cmap.len - chosen < 2) return 9;
    f->cmap_sub = cmap.off + chosen;
    f->cmap_sub_len = cmap.len - chosen;
    f->cmap_format = u16(data + f->cmap_sub);
    return 0;
}

uint32_t kavoz_sfnt_glyph_index(const kavoz_sfnt_t *f, uint32_t c)
{
    // An unopened or failed struct (no data) maps everything to glyph 0.
    if (!f || !f->data) return 0;
    Span s{f->data + f->cmap_sub, f->cmap_sub_len};
    uint32_t gid = 0;
    switch (f->cmap_format) {
    case 0:
        // Format 0 is a 256-byte glyph array after a 6-byte header.
        if (c < 256 && s.has(6 + c, 1)) gid = s.p[6 + c];
        break;
    case 6: {
        uint16_t first, count, v;
        // Format 6: first code at 6, count at 8, glyph array from 10; codes outside [first, first
        // + count) get 0.
        if (s.r16(6, &first) && s.r16(8, &count) && c >= first && c - first < count && s.r16(10 + 2u * (c - first), &v))
            gid = v;
        break;
    }
    case 4: {
        uint16_t segx2;
        if (c > 0xFFFF || !s.r16(6, &segx2)) break;
        uint32_t segs = segx2 / 2u;
        // Format 4 layout: end codes from 14, a 2-byte pad, then start codes, deltas and range
        // offsets, each segs entries long.
        uint64_t ends = 14, starts = ends + 2u * segs + 2, deltas = starts + 2u * segs, ranges = deltas + 2u * segs;
        if (!s.has(ranges, 2u * segs)) break;
        // first segment whose end code reaches c (end codes ascend)
        uint32_t lo = 0, hi = segs;
        while (lo < hi) {
            uint32_t mid = (lo + hi) / 2;
            if (u16(s.p + ends + 2u * mid) < c)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo >= segs) break;
        uint16_t start = u16(s.p + starts + 2u * lo);
        if (c < start) break;
        uint16_t delta = u16(s.p + deltas + 2u * lo), range = u16(s.p + ranges + 2u * lo);
        if (range == 0) {
            // The delta wraps mod 65536: a segment from 0x41 with delta 0xFFE3 maps 'A' (65) to
            // 36.
            gid = (c + delta) & 0xFFFFu;
        } else {
            uint16_t v;
            // A nonzero range offset counts in bytes from its own slot into the glyph array; a
            // stored 0 stays glyph 0 without the delta.
            if (s.r16(ranges + 2u * lo + range + 2u * (c - start), &v) && v != 0) gid = (v + delta) & 0xFFFFu;
        }
        break;
    }
    case 12:
    case 13: {
        uint32_t ngroups;
        // Groups of 12 bytes (first code, last code, glyph) start at 16; the binary search expects
        // them sorted.
        if (!s.r32(12, &ngroups) || !s.has(16, static_cast<uint64_t>(ngroups) * 12)) break;
        uint32_t lo = 0, hi = ngroups;
        while (lo < hi) {
            uint32_t mid = lo + (hi - lo) / 2;
            const uint8_t *grp = s.p + 16 + 12ull * mid;
            uint32_t first = u32(grp), last = u32(grp + 4);
            if (c < first) {
                hi = mid;
            } else if (c > last) {
                lo = mid + 1;
            } else {
                uint32_t g0 = u32(grp + 8);
                // Format 12 steps the glyph with the code; format 13 gives every code in the group
                // the same glyph.
                gid = f->cmap_format == 12 ? g0 + (c - first) : g0;
                break;
            }
        }
        break;
    }
    default: break;
    }
    // Any index past the glyph count becomes 0.
    return gid < f->num_glyphs ? gid : 0;
}

uint16_t kavoz_sfnt_advance(const kavoz_sfnt_t *f, uint32_t glyph)
{
    if (!f || !f->data || f->num_long_hmetrics == 0) return 0;
    // Glyphs past the long metrics use the last long metric's advance.
    uint32_t i = glyph < f->num_long_hmetrics ? glyph : f->num_long_hmetrics - 1u;
    return u16(f->data + f->hmtx + 4u * i); // the open check covers every long metric
}

void kavoz_sfnt_hmetrics(const kavoz_sfnt_t *f, kavoz_sfnt_hmetrics_t *out)
{
    if (!out) return;
    memset(out, 0, sizeof(*out));
    if (!f || !f->data) return;
    out->ascender = s16(f->data + f->hhea + 4);
    out->descender = s16(f->data + f->hhea + 6);
    out->line_gap = s16(f->data + f->hhea + 8);
    // The typographic values stay 0 unless OS/2 was found and at least 74 bytes long.
    if (f->os2) {
        out->typo_ascender = s16(f->data + f->os2 + 68);
        out->typo_descender = s16(f->data + f->os2 + 70);
        out->typo_gap = s16(f->data + f->os2 + 72);
    }
}

bool kavoz_sfnt_check_glyph(const kavoz_sfnt_t *f, uint32_t glyph)
{
    if (!f || !f->data) return false;
    // A fresh walk per call, so each glyph is checked against the limits on its own.
    GlyphWalk w;
    w.f = f;
    double extent;
    return w.glyph(glyph, 0, &extent);
}

int kavoz_sfnt_components(const kavoz_sfnt_t *f, uint32_t glyph, kavoz_sfnt_component_t *out, int max)
{
    if (!f || !f->data) return -1;
    Span g;
    if (!glyph_span(f, glyph, &g)) return -1;
    if (g.len == 0 || s16(g.p) >= 0) return 0;
    uint64_t pos = 10;
    int n = 0;
    kavoz_sfnt_component_t c;
    // Returns the component count, 0 for a simple or empty glyph, and -1 for bad data or more than
    // `max` components; with a null `out` it only counts.
    for (bool more = true; more; n++) {
        if (n >= max || !read_component(g, &pos, out ? &out[n] : &c, &more)) return -1;
    }
    return n;
}

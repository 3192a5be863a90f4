// Build-time generator of the built-in bitmap fonts. Reads console fonts
// (PSF 1 or 2, gzip-compressed, with or without a Unicode table) and X
// bitmap fonts (PCF, gzip-compressed) installed from Debian packages and
// writes their glyphs, rearranged into code page 437 order, as C++ tables.
//
//   kavoz_fontgen OUT.cpp NAME:W:H:SOURCE[,SOURCE...] ...
//
// A SOURCE is a file path, optionally followed by "@CHARSET" for a font
// without a Unicode table whose glyph n is byte n of that iconv character
// set. Glyph rows are written as ceil(W / 8) bytes, most significant bit
// leftmost; 4-pixel-wide rows are stored in both nibbles of their byte.
// Glyphs that no source has come from the hand-drawn table below; any
// other gap is an error.
#include <iconv.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Code page 437 shows graphics in the control-code slots.
const uint32_t kLowGraphics[32] = {0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
                                   0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
                                   0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
                                   0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
const uint32_t kDelGraphic = 0x2302;

// Shapes drawn for this system where the installed fonts have none: width,
// height, code point, rows (most significant bit leftmost).
struct HandGlyph {
    int w, h;
    uint32_t code;
    uint8_t rows[16];
};
const HandGlyph kHandDrawn[] = {
#include "kavoz_fontgen_hand.inc"
};

[[noreturn]] void die(const std::string &msg)
{
    std::fprintf(stderr, "kavoz_fontgen: %s\n", msg.c_str());
    std::exit(1);
}

std::vector<uint8_t> read_gz(const std::string &path)
{
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) die("cannot open " + path);
    std::vector<uint8_t> out;
    uint8_t buf[65536];
    for (;;) {
        int n = gzread(f, buf, sizeof buf);
        if (n < 0) {
            gzclose(f);
            die("cannot read " + path);
        }
        if (n == 0) break;
        out.insert(out.end(), buf, buf + n);
        if (out.size() > (64u << 20)) die("font file too large: " + path);
    }
    gzclose(f);
    return out;
}

// Unicode of byte b in an 8-bit OEM character set (graphics in 0-31, 127).
uint32_t charset_unicode(const std::string &charset, int b)
{
    if (b < 32) return kLowGraphics[b];
    if (b == 127) return kDelGraphic;
    iconv_t cd = iconv_open("UCS-4LE", charset.c_str());
    if (cd == (iconv_t)-1) die("iconv has no " + charset);
    char in = static_cast<char>(b);
    uint8_t out[4] = {0, 0, 0, 0};
    char *ip = &in;
    char *op = reinterpret_cast<char *>(out);
    size_t il = 1, ol = 4;
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    if (r == (size_t)-1 || ol != 0) return 0xFFFFFFFFu;
    return out[0] | out[1] << 8 | out[2] << 16 | static_cast<uint32_t>(out[3]) << 24;
}

// A font as a map from code point to a pixel grid (row-major, 0/1), plus
// the cell the grid lives in.
struct Glyph {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
};
struct Font {
    int w = 0, h = 0;
    std::map<uint32_t, Glyph> glyphs;
};

uint32_t rd32le(const std::vector<uint8_t> &d, size_t o)
{
    if (o + 4 > d.size()) die("truncated font");
    return d[o] | d[o + 1] << 8 | d[o + 2] << 16 | static_cast<uint32_t>(d[o + 3]) << 24;
}

Glyph bits_to_glyph(const uint8_t *p, int w, int h)
{
    Glyph g;
    g.w = w;
    g.h = h;
    g.px.resize(static_cast<size_t>(w) * h);
    const int bpr = (w + 7) / 8;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) g.px[y * w + x] = (p[y * bpr + x / 8] >> (7 - x % 8)) & 1;
    return g;
}

Font load_psf(const std::string &path, const std::string &charset)
{
    std::vector<uint8_t> d = read_gz(path);
    Font f;
    size_t count, bytes, header;
    bool has_table;
    bool utf8_table;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        count = (d[2] & 1) ? 512 : 256;
        has_table = (d[2] & 6) != 0;
        utf8_table = false;
        f.h = d[3];
        f.w = 8;
        bytes = f.h;
        header = 4;
    } else if (d.size() >= 32 && rd32le(d, 0) == 0x864AB572u) {
        header = rd32le(d, 8);
        has_table = (rd32le(d, 12) & 1) != 0;
        utf8_table = true;
        count = rd32le(d, 16);
        bytes = rd32le(d, 20);
        f.h = static_cast<int>(rd32le(d, 24));
        f.w = static_cast<int>(rd32le(d, 28));
        if (f.w <= 0 || f.w > 32 || f.h <= 0 || f.h > 64 || bytes != static_cast<size_t>((f.w + 7) / 8 * f.h))
            die("unsupported PSF geometry in " + path);
    } else {
        die("not a PSF font: " + path);
    }
    if (header + count * bytes > d.size()) die("truncated PSF glyphs in " + path);
    auto glyph = [&](size_t n) { return bits_to_glyph(&d[header + n * bytes], f.w, f.h); };
    if (!charset.empty()) {
        for (int b = 0; b < 256 && static_cast<size_t>(b) < count; ++b) {
            uint32_t u = charset_unicode(charset, b);
            if (u != 0xFFFFFFFFu && !f.glyphs.count(u)) f.glyphs[u] = glyph(b);
        }
        return f;
    }
    if (!has_table) die(path + " has no Unicode table: name its character set with @CHARSET");
    size_t i = header + count * bytes;
    size_t n = 0;
    bool in_sequence = false;
    while (n < count && i < d.size()) {
        uint32_t u;
        if (!utf8_table) {
            if (i + 2 > d.size()) break;
            u = d[i] | d[i + 1] << 8;
            i += 2;
            if (u == 0xFFFF) {
                ++n;
                in_sequence = false;
                continue;
            }
            if (u == 0xFFFE) {
                in_sequence = true;
                continue;
            }
        } else {
            uint8_t b = d[i];
            if (b == 0xFF) {
                ++n;
                ++i;
                in_sequence = false;
                continue;
            }
            if (b == 0xFE) {
                ++i;
                in_sequence = true;
                continue;
            }
            int len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            if (i + len > d.size()) break;
            u = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
            for (int k = 1; k < len; ++k) u = u << 6 | (d[i + k] & 0x3F);
            i += len;
        }
        if (!in_sequence && !f.glyphs.count(u)) f.glyphs[u] = glyph(n);
    }
    return f;
}

// ---- PCF ----
struct Pcf {
    const std::vector<uint8_t> &d;
    uint32_t u32(size_t o, bool msb) const
    {
        if (o + 4 > d.size()) die("truncated PCF");
        return msb ? (static_cast<uint32_t>(d[o]) << 24 | d[o + 1] << 16 | d[o + 2] << 8 | d[o + 3])
                   : (d[o] | d[o + 1] << 8 | d[o + 2] << 16 | static_cast<uint32_t>(d[o + 3]) << 24);
    }
    uint16_t u16(size_t o, bool msb) const
    {
        if (o + 2 > d.size()) die("truncated PCF");
        return msb ? static_cast<uint16_t>(d[o] << 8 | d[o + 1]) : static_cast<uint16_t>(d[o] | d[o + 1] << 8);
    }
};

Font load_pcf(const std::string &path)
{
    std::vector<uint8_t> d = read_gz(path);
    Pcf p{d};
    if (d.size() < 8 || std::memcmp(d.data(), "\1fcp", 4) != 0) die("not a PCF font: " + path);
    uint32_t tables = p.u32(4, false);
    if (tables > 64) die("bad PCF table count in " + path);
    size_t t_metrics = 0, t_bitmaps = 0, t_enc = 0, t_accel = 0;
    for (uint32_t t = 0; t < tables; ++t) {
        size_t e = 8 + t * 16;
        uint32_t type = p.u32(e, false), off = p.u32(e + 12, false);
        if (type == (1u << 2)) t_metrics = off;
        if (type == (1u << 3)) t_bitmaps = off;
        if (type == (1u << 5)) t_enc = off;
        if (type == (1u << 8) || (type == (1u << 1) && !t_accel)) t_accel = off;
    }
    if (!t_metrics || !t_bitmaps || !t_enc || !t_accel) die("PCF tables missing in " + path);

    // Metrics.
    struct M {
        int lsb, rsb, width, ascent, descent;
    };
    std::vector<M> metrics;
    {
        uint32_t fmt = p.u32(t_metrics, false);
        bool msb = fmt & 4;
        if (fmt & 0x100) {
            uint16_t n = p.u16(t_metrics + 4, msb);
            for (uint16_t i = 0; i < n; ++i) {
                size_t o = t_metrics + 6 + i * 5;
                if (o + 5 > d.size()) die("truncated PCF metrics");
                metrics.push_back({d[o] - 0x80, d[o + 1] - 0x80, d[o + 2] - 0x80, d[o + 3] - 0x80, d[o + 4] - 0x80});
            }
        } else {
            uint32_t n = p.u32(t_metrics + 4, msb);
            for (uint32_t i = 0; i < n; ++i) {
                size_t o = t_metrics + 8 + i * 12;
                auto s = [&](int k) { return static_cast<int16_t>(p.u16(o + 2 * k, msb)); };
                metrics.push_back({s(0), s(1), s(2), s(3), s(4)});
            }
        }
    }
    // Accelerators: font ascent and descent.
    int font_ascent, font_descent;
    {
        uint32_t fmt = p.u32(t_accel, false);
        bool msb = fmt & 4;
        font_ascent = static_cast<int32_t>(p.u32(t_accel + 12, msb));
        font_descent = static_cast<int32_t>(p.u32(t_accel + 16, msb));
    }
    // Bitmaps.
    uint32_t bfmt = p.u32(t_bitmaps, false);
    bool bmsb = bfmt & 4, bit_msb = bfmt & 8;
    int pad = 1 << (bfmt & 3), unit = 1 << ((bfmt >> 4) & 3);
    uint32_t nb = p.u32(t_bitmaps + 4, bmsb);
    if (nb != metrics.size()) die("PCF glyph counts differ in " + path);
    size_t offs = t_bitmaps + 8, data = offs + nb * 4 + 16;
    // Encodings.
    uint32_t efmt = p.u32(t_enc, false);
    bool emsb = efmt & 4;
    int min2 = p.u16(t_enc + 4, emsb), max2 = p.u16(t_enc + 6, emsb);
    int min1 = p.u16(t_enc + 8, emsb), max1 = p.u16(t_enc + 10, emsb);
    size_t idx = t_enc + 14;

    Font f;
    f.w = 0;
    f.h = font_ascent + font_descent;
    for (int b1 = min1; b1 <= max1; ++b1)
        for (int b2 = min2; b2 <= max2; ++b2) {
            size_t k = static_cast<size_t>(b1 - min1) * (max2 - min2 + 1) + (b2 - min2);
            uint16_t gi = p.u16(idx + 2 * k, emsb);
            if (gi == 0xFFFF || gi >= nb) continue;
            const M &m = metrics[gi];
            if (m.width > f.w) f.w = m.width;
            Glyph g;
            g.w = m.width;
            g.h = f.h;
            g.px.assign(static_cast<size_t>(g.w) * g.h, 0);
            int bw = m.rsb - m.lsb, bh = m.ascent + m.descent;
            size_t stride = ((bw + 8 * pad - 1) / (8 * pad)) * pad;
            size_t start = data + p.u32(offs + 4 * gi, bmsb);
            for (int y = 0; y < bh; ++y)
                for (int x = 0; x < bw; ++x) {
                    size_t byte = static_cast<size_t>(x / 8);
                    if (bmsb != bit_msb && unit > 1) byte = (byte / unit) * unit + (unit - 1 - byte % unit);
                    size_t o = start + y * stride + byte;
                    if (o >= d.size()) die("truncated PCF bitmap in " + path);
                    int bit = bit_msb ? 7 - x % 8 : x % 8;
                    if (!((d[o] >> bit) & 1)) continue;
                    int cx = m.lsb + x, cy = font_ascent - m.ascent + y;
                    if (cx >= 0 && cx < g.w && cy >= 0 && cy < g.h) g.px[cy * g.w + cx] = 1;
                }
            f.glyphs[static_cast<uint32_t>(b1 << 8 | b2)] = std::move(g);
        }
    return f;
}

bool ends_with(const std::string &s, const char *tail)
{
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

Font load(const std::string &spec)
{
    std::string path = spec, charset;
    size_t at = spec.rfind('@');
    if (at != std::string::npos) {
        path = spec.substr(0, at);
        charset = spec.substr(at + 1);
    }
    if (ends_with(path, ".pcf.gz") || ends_with(path, ".pcf")) return load_pcf(path);
    return load_psf(path, charset);
}

std::vector<std::string> split(const std::string &s, char c)
{
    std::vector<std::string> out;
    size_t b = 0;
    for (;;) {
        size_t e = s.find(c, b);
        out.push_back(s.substr(b, e == std::string::npos ? std::string::npos : e - b));
        if (e == std::string::npos) return out;
        b = e + 1;
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) die("usage: kavoz_fontgen OUT.cpp NAME:W:H:SOURCE[,SOURCE...] ...");
    std::string text = "// Generated at build time by kavoz_fontgen from installed fonts. Do not edit.\n";
    text += "#include <cstdint>\n\n";
    for (int a = 2; a < argc; ++a) {
        std::vector<std::string> parts = split(argv[a], ':');
        if (parts.size() != 4) die(std::string("bad font argument ") + argv[a]);
        const std::string &name = parts[0];
        const int w = std::atoi(parts[1].c_str()), h = std::atoi(parts[2].c_str());
        if (w <= 0 || w > 16 || h <= 0 || h > 16) die("bad glyph size for " + name);
        std::vector<Font> sources;
        for (const std::string &s : split(parts[3], ',')) sources.push_back(load(s));
        const int bpr = (w + 7) / 8;
        std::vector<uint8_t> out(static_cast<size_t>(256) * h * bpr, 0);
        std::string missing;
        for (int slot = 0; slot < 256; ++slot) {
            uint32_t u = charset_unicode("IBM437", slot);
            if (u == 0) continue; // the NUL slot stays blank
            const Glyph *g = nullptr;
            for (const Font &f : sources) {
                auto it = f.glyphs.find(u);
                if (it != f.glyphs.end() && f.w == w && f.h == h) {
                    g = &it->second;
                    break;
                }
            }
            Glyph hand;
            if (!g) {
                for (const HandGlyph &hg : kHandDrawn)
                    if (hg.code == u && hg.w == w && hg.h == h) {
                        hand = bits_to_glyph(hg.rows, w, h);
                        g = &hand;
                    }
            }
            if (!g) {
                char buf[32];
                std::snprintf(buf, sizeof buf, " %02X(U+%04X)", slot, u);
                missing += buf;
                continue;
            }
            uint8_t *dst = &out[static_cast<size_t>(slot) * h * bpr];
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w && x < g->w; ++x)
                    if (g->px[y * g->w + x]) dst[y * bpr + x / 8] |= 0x80 >> (x % 8);
            if (w == 4)
                for (int y = 0; y < h; ++y) dst[y] |= dst[y] >> 4;
        }
        if (!missing.empty()) die("no shape for " + name + ":" + missing);
        text += "extern const uint8_t " + name + "[" + std::to_string(out.size()) + "] = {";
        for (size_t i = 0; i < out.size(); ++i) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%s0x%02x,", i % 16 ? " " : "\n    ", out[i]);
            text += buf;
        }
        text += "\n};\n\n";
    }
    std::string tmp = std::string(argv[1]) + ".tmp";
    FILE *f = std::fopen(tmp.c_str(), "wb");
    if (!f) die("cannot write " + tmp);
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(tmp.c_str(), argv[1]) != 0) die(std::string("cannot write ") + argv[1]);
    return 0;
}

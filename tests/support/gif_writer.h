// Writes GIF files for tests: a plain LZW encoder (growing code sizes, a clear
// code when the table is full) and the blocks around it. Header-only, so the
// frame checker can use it too.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct GifFrameSpec {
    int x = 0, y = 0, w = 0, h = 0;
    std::vector<uint8_t> pixels; // w x h indices, rows top first
    int delay = 0;               // hundredths of a second
    int disposal = 0;
    int transparent = -1; // index, or -1 for none
    bool interlaced = false;
    std::vector<uint32_t> local; // 0xRRGGBB colours of a local table, empty for none
    bool control = true;         // write a graphic control extension
};

struct GifSpec {
    int width = 0, height = 0;
    std::vector<uint32_t> global; // empty: no global table
    int background = 0;
    int loops = -1; // NETSCAPE loop count, -1 for none
    std::vector<GifFrameSpec> frames;
    bool trailer = true;
};

namespace gifw {

inline void u16(std::string &s, int v)
{
    s += (char)(v & 255);
    s += (char)((v >> 8) & 255);
}

// Size field of a colour table of n colours (padded to a power of two >= 2).
inline int table_bits(size_t n)
{
    int b = 0;
    while ((size_t)(2 << b) < n) b++;
    return b;
}

inline void table(std::string &s, const std::vector<uint32_t> &c)
{
    size_t n = (size_t)2 << table_bits(c.size());
    for (size_t i = 0; i < n; i++) {
        uint32_t v = i < c.size() ? c[i] : 0;
        s += (char)(v >> 16);
        s += (char)(v >> 8);
        s += (char)v;
    }
}

inline std::string lzw(const std::vector<uint8_t> &px, int min_size)
{
    std::string out;
    uint32_t bits = 0;
    int nbits = 0, size = min_size + 1;
    const int clear = 1 << min_size, eoi = clear + 1;
    auto emit = [&](int code) {
        bits |= (uint32_t)code << nbits;
        nbits += size;
        while (nbits >= 8) {
            out += (char)(bits & 255);
            bits >>= 8;
            nbits -= 8;
        }
    };
    std::map<std::pair<int, int>, int> dict;
    int next = clear + 2;
    emit(clear);
    if (!px.empty()) {
        int prefix = px[0];
        for (size_t i = 1; i < px.size(); i++) {
            auto it = dict.find({prefix, px[i]});
            if (it != dict.end()) {
                prefix = it->second;
                continue;
            }
            emit(prefix);
            if (next < 4096) {
                dict[{prefix, px[i]}] = next;
                if (next == (1 << size) && size < 12) size++;
                next++;
            } else {
                emit(clear);
                dict.clear();
                size = min_size + 1;
                next = clear + 2;
            }
            prefix = px[i];
        }
        emit(prefix);
    }
    emit(eoi);
    if (nbits) out += (char)(bits & 255);
    return out;
}

} // namespace gifw

inline std::string gif_bytes(const GifSpec &g)
{
    using namespace gifw;
    std::string s = "GIF89a";
    u16(s, g.width);
    u16(s, g.height);
    int gb = g.global.empty() ? 0 : table_bits(g.global.size());
    s += (char)(g.global.empty() ? 0 : 0x80 | 0x70 | gb);
    s += (char)g.background;
    s += (char)0;
    if (!g.global.empty()) table(s, g.global);
    if (g.loops >= 0) {
        s += "\x21\xFF\x0BNETSCAPE2.0";
        s += (char)3;
        s += (char)1;
        u16(s, g.loops);
        s += (char)0;
    }
    for (const GifFrameSpec &f : g.frames) {
        if (f.control) {
            s += "\x21\xF9\x04";
            s += (char)((f.disposal & 7) << 2 | (f.transparent >= 0 ? 1 : 0));
            u16(s, f.delay);
            s += (char)(f.transparent >= 0 ? f.transparent : 0);
            s += (char)0;
        }
        s += ',';
        u16(s, f.x);
        u16(s, f.y);
        u16(s, f.w);
        u16(s, f.h);
        int lb = f.local.empty() ? 0 : table_bits(f.local.size());
        s += (char)((f.local.empty() ? 0 : 0x80 | lb) | (f.interlaced ? 0x40 : 0));
        if (!f.local.empty()) table(s, f.local);
        // Rows go into the file in interlace order when asked.
        std::vector<uint8_t> order;
        if (f.interlaced) {
            const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
            for (int p = 0; p < 4; p++)
                for (int r = start[p]; r < f.h; r += step[p])
                    order.insert(order.end(), f.pixels.begin() + r * f.w, f.pixels.begin() + (r + 1) * f.w);
        } else {
            order = f.pixels;
        }
        int maxv = 1;
        for (uint8_t v : order) maxv = v > maxv ? v : maxv;
        int min_size = 2;
        while ((1 << min_size) <= maxv) min_size++;
        s += (char)min_size;
        std::string data = lzw(order, min_size);
        for (size_t i = 0; i < data.size(); i += 255) {
            size_t n = data.size() - i < 255 ? data.size() - i : 255;
            s += (char)n;
            s.append(data, i, n);
        }
        s += (char)0;
    }
    if (g.trailer) s += ';';
    return s;
}

// Rows of packed palette pixels, B bits each (1, 4 or 8), the pixel of the
// lowest x in the lowest bits of its byte. One template serves every such
// depth: fills mask the partial bytes at both ends and store whole vectors
// between (rectangles of nearly whole rows as one stream across the rows, the
// bytes between rows kept and merged back); sprite rows are moved up to 64 bits at a time, mirrored
// with a bit reversal and tested for transparency on whole pixel masks.
#pragma once

#include <cstdint>
#include <cstring>

namespace kavoz_pixels {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "packed rows are read as little-endian words");

// n bytes (1 to 8) at p as a little-endian word, and back. Overlapping
// halves keep every access inside the n bytes.
inline uint64_t load_le(const uint8_t *p, unsigned n)
{
    if (n >= 4) {
        uint32_t lo, hi;
        memcpy(&lo, p, 4);
        memcpy(&hi, p + n - 4, 4);
        return lo | static_cast<uint64_t>(hi) << (8 * (n - 4));
    }
    if (n >= 2) {
        uint16_t lo, hi;
        memcpy(&lo, p, 2);
        memcpy(&hi, p + n - 2, 2);
        return lo | static_cast<uint64_t>(hi) << (8 * (n - 2));
    }
    return p[0];
}

inline void store_le(uint8_t *p, uint64_t v, unsigned n)
{
    if (n >= 4) {
        const uint32_t lo = static_cast<uint32_t>(v), hi = static_cast<uint32_t>(v >> (8 * (n - 4)));
        memcpy(p + n - 4, &hi, 4);
        memcpy(p, &lo, 4);
    } else if (n >= 2) {
        const uint16_t lo = static_cast<uint16_t>(v), hi = static_cast<uint16_t>(v >> (8 * (n - 2)));
        memcpy(p + n - 2, &hi, 2);
        memcpy(p, &lo, 2);
    } else {
        p[0] = static_cast<uint8_t>(v);
    }
}

// Byte rows of a fill: in each of `rows` rows (`pitch` bytes apart) the
// bytes [run, run + run_bytes) become v, and the edge bytes e0 and e1 (when
// their masks are non-zero) take v in the bits of their masks.
struct ByteRows {
    size_t e0, e1, run, run_bytes;
    uint8_t m0, m1, v;
};
void fill_byte_rows(uint8_t *row, size_t pitch, int64_t rows, const ByteRows &f);

template <unsigned B> struct Packed {
    static_assert(B == 1 || B == 2 || B == 4 || B == 8, "pixels pack into bytes");
    static constexpr unsigned kPerByte = 8 / B;
    static constexpr uint64_t kPixel = (1u << B) - 1;
    static constexpr uint64_t kLow = ~0ull / kPixel; // bit 0 of every pixel
    // Pixels moved per word: both ends may start inside a byte.
    static constexpr unsigned kChunk = 64 / B - (kPerByte - 1);

    static uint8_t replicate(uint32_t pixel) { return static_cast<uint8_t>((pixel & kPixel) * (kLow & 0xFF)); }

    // Pixels x0 <= x < x1 of `rows` rows, `pitch` bytes apart, set to `pixel`.
    static void fill_rows(uint8_t *row, size_t pitch, int64_t rows, int32_t x0, int32_t x1, uint32_t pixel)
    {
        if (x0 >= x1 || rows <= 0) return;
        ByteRows f{};
        f.v = replicate(pixel);
        const size_t b0 = static_cast<size_t>(x0) / kPerByte, b1 = static_cast<size_t>(x1 - 1) / kPerByte;
        uint8_t m0 = static_cast<uint8_t>(0xFFu << ((x0 % kPerByte) * B));
        uint8_t m1 = static_cast<uint8_t>(0xFFu >> ((kPerByte - 1 - (x1 - 1) % kPerByte) * B));
        if (b0 == b1) {
            m0 &= m1;
            m1 = 0;
        }
        // Whole edge bytes join the run between them.
        f.run = m0 == 0xFF ? b0 : b0 + 1;
        const size_t end = (b1 > b0 && m1 == 0xFF) || (b0 == b1 && m0 == 0xFF) ? b1 + 1 : b1;
        f.run_bytes = end > f.run ? end - f.run : 0;
        f.e0 = b0;
        f.m0 = m0 == 0xFF ? 0 : m0;
        f.e1 = b1;
        f.m1 = m1 == 0xFF ? 0 : m1;
        fill_byte_rows(row, pitch, rows, f);
    }

    // Reverses the order of the pixels of a word.
    static uint64_t reverse(uint64_t v)
    {
        v = __builtin_bswap64(v);
        if (B <= 4) v = ((v >> 4) & 0x0F0F0F0F0F0F0F0Full) | ((v & 0x0F0F0F0F0F0F0F0Full) << 4);
        if (B <= 2) v = ((v >> 2) & 0x3333333333333333ull) | ((v & 0x3333333333333333ull) << 2);
        if (B == 1) v = ((v >> 1) & 0x5555555555555555ull) | ((v & 0x5555555555555555ull) << 1);
        return v;
    }

    // How source pixels become destination pixels: `colour` and `opaque`
    // (kPixel or 0) per source value. Without a palette that changes a
    // visible colour, at most one value is transparent and it is tested on
    // all the pixels of a word at once.
    struct Map {
        uint8_t colour[1u << B];
        uint8_t opaque[1u << B];
        bool identity;   // every opaque value stays itself
        int transparent; // with identity: the one transparent value, or -1 for none
        uint64_t key;    // that value in every pixel of a word

        // entry(v, &colour) is false for a transparent value.
        template <class Entry> explicit Map(Entry entry)
        {
            int count = 0;
            identity = true;
            transparent = -1;
            for (uint32_t v = 0; v <= kPixel; ++v) {
                uint32_t c = 0;
                const bool shown = entry(v, &c);
                colour[v] = static_cast<uint8_t>(c & kPixel);
                opaque[v] = shown ? static_cast<uint8_t>(kPixel) : 0;
                if (!shown) {
                    transparent = static_cast<int>(v);
                    ++count;
                } else if ((c & kPixel) != v) {
                    identity = false;
                }
            }
            if (count > 1) identity = false;
            key = transparent < 0 ? 0 : static_cast<uint64_t>(transparent) * kLow;
        }

        // Values of the `count` pixels from pixel `first` on, and the mask
        // of those shown.
        void apply(uint64_t src, unsigned first, unsigned count, uint64_t *value, uint64_t *shown) const
        {
            if (identity) {
                uint64_t m = (~0ull >> (64 - count * B)) << (first * B); // count is at least 1
                if (transparent >= 0) {
                    uint64_t d = src ^ key; // a pixel is shown when any of its bits differs
                    for (unsigned s = 1; s < B; s <<= 1) d |= d >> s;
                    m &= (d & kLow) * kPixel;
                }
                *value = src;
                *shown = m;
                return;
            }
            uint64_t v = 0, m = 0;
            for (unsigned k = first; k < first + count; ++k) {
                const uint32_t s = static_cast<uint32_t>((src >> (k * B)) & kPixel);
                v |= static_cast<uint64_t>(colour[s]) << (k * B);
                m |= static_cast<uint64_t>(opaque[s]) << (k * B);
            }
            *value = v;
            *shown = m;
        }
    };

    // n pixels of destination row `dst` from x on take the source pixels of
    // `src` from s on (mirrored: from s down), through the map.
    static void copy_row(uint8_t *dst, int64_t x, int64_t n, const uint8_t *src, int64_t s, bool mirrored,
                         const Map &map)
    {
        // Every position is at least 0 here: unsigned division is a shift.
        uint64_t ux = static_cast<uint64_t>(x), us = static_cast<uint64_t>(s);
        while (n > 0) {
            const unsigned len = static_cast<unsigned>(n < kChunk ? n : kChunk);
            const uint64_t bits = ~0ull >> (64 - len * B); // len pixels
            // the source pixels in order of increasing x
            const uint64_t lo = mirrored ? us - len + 1 : us;
            const unsigned sa = static_cast<unsigned>(lo % kPerByte);
            uint64_t p = (load_le(src + lo / kPerByte, (sa + len + kPerByte - 1) / kPerByte) >> (sa * B)) & bits;
            if (mirrored) p = reverse(p) >> (64 - len * B);
            const unsigned da = static_cast<unsigned>(ux % kPerByte);
            uint64_t value, shown;
            map.apply(p << (da * B), da, len, &value, &shown);
            if (shown) {
                const unsigned bytes = (da + len + kPerByte - 1) / kPerByte;
                uint8_t *d = dst + ux / kPerByte;
                store_le(d, (load_le(d, bytes) & ~shown) | (value & shown), bytes);
            }
            ux += len;
            us = mirrored ? us - len : us + len;
            n -= len;
        }
    }
};

} // namespace kavoz_pixels

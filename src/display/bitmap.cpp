// Image buffers: creation, conversion from decoded pixels, pixel access and
// the two scratch caches of the scaled and rotated draws.
#include "display/bitmap.h"

#include <cstdlib>
#include <cstring>

namespace {

// Width, height and pitch live in 16-bit fields, so none may exceed this.
constexpr int64_t kMax16 = 0xFFFF;

// Depth 2 is not accepted here; every table below covers just these five depths.
bool valid_bpp(int64_t bpp) { return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 32; }

// Whole bytes of one row of `width` pixels.
int64_t row_bytes(int64_t width, int64_t bpp) { return (width * bpp + 7) / 8; }

// Multi-byte pixels are little-endian in memory, whatever the host order.
inline uint16_t ld16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t ld32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void st16(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void st32(uint8_t *p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Per-depth pixel access on one row.
template <int BPP> struct Px;
// One bit per pixel, lowest bit first: x = 10 is bit 2 of byte 1.
template <> struct Px<1> {
    static uint32_t get(const uint8_t *row, int32_t x) { return (row[x >> 3] >> (x & 7)) & 1; }
    static void set(uint8_t *row, int32_t x, uint32_t v)
    {
        uint8_t m = static_cast<uint8_t>(1u << (x & 7));
        row[x >> 3] = v ? static_cast<uint8_t>(row[x >> 3] | m) : static_cast<uint8_t>(row[x >> 3] & ~m);
    }
};
// Two pixels per byte: even x in the low nibble, odd x in the high one.
template <> struct Px<4> {
    static uint32_t get(const uint8_t *row, int32_t x) { return (row[x >> 1] >> ((x & 1) << 2)) & 15; }
    static void set(uint8_t *row, int32_t x, uint32_t v)
    {
        uint8_t &b = row[x >> 1];
        b = (x & 1) ? static_cast<uint8_t>((b & 0x0F) | ((v & 15) << 4)) : static_cast<uint8_t>((b & 0xF0) | (v & 15));
    }
};
template <> struct Px<8> {
    static uint32_t get(const uint8_t *row, int32_t x) { return row[x]; }
    static void set(uint8_t *row, int32_t x, uint32_t v) { row[x] = static_cast<uint8_t>(v); }
};
template <> struct Px<16> {
    static uint32_t get(const uint8_t *row, int32_t x) { return ld16(row + static_cast<size_t>(x) * 2); }
    static void set(uint8_t *row, int32_t x, uint32_t v) { st16(row + static_cast<size_t>(x) * 2, v); }
};
template <> struct Px<32> {
    static uint32_t get(const uint8_t *row, int32_t x) { return ld32(row + static_cast<size_t>(x) * 4); }
    static void set(uint8_t *row, int32_t x, uint32_t v) { st32(row + static_cast<size_t>(x) * 4, v); }
};

// No bounds or depth check: callers must pass coordinates inside a bitmap whose depth matches BPP.
template <int BPP> uint32_t pget_nosafe(const kavoz_bitmap *bm, int32_t x, int32_t y)
{
    return Px<BPP>::get(bm->data + static_cast<size_t>(y) * bm->pitch, x);
}
template <int BPP> void pset_nosafe(kavoz_bitmap *bm, int32_t x, int32_t y, uint32_t v)
{
    Px<BPP>::set(bm->data + static_cast<size_t>(y) * bm->pitch, x, v);
}

struct DepthOps {
    uint8_t bpp;
    kavoz_bitmap_pget_fn get;
    void (*set)(kavoz_bitmap *, int32_t, int32_t, uint32_t);
};
// Depth dispatch for the checked pget and pset and for the getter lookup; a depth not listed gets
// nullptr from depth_ops.
const DepthOps kDepths[] = {
    {1, pget_nosafe<1>, pset_nosafe<1>},    {4, pget_nosafe<4>, pset_nosafe<4>},    {8, pget_nosafe<8>, pset_nosafe<8>},
    {16, pget_nosafe<16>, pset_nosafe<16>}, {32, pget_nosafe<32>, pset_nosafe<32>},
};
const DepthOps *depth_ops(uint8_t bpp)
{
    for (const DepthOps &d : kDepths)
        if (d.bpp == bpp) return &d;
    return nullptr;
}

bool inside(const kavoz_bitmap *bm, int32_t x, int32_t y)
{
    return bm != nullptr && bm->data != nullptr && x >= 0 && y >= 0 && x < bm->width && y < bm->height;
}

// Zeroes the record and sets the geometry of a packed bitmap; false when a
// field does not fit.
bool setup_packed(kavoz_bitmap *bm, int64_t width, int64_t height, int64_t bpp)
{
    // Zeroing comes first, so on false the record is left all zero.
    memset(bm, 0, sizeof *bm);
    if (!valid_bpp(bpp) || width <= 0 || height <= 0 || width > kMax16 || height > kMax16) return false;
    int64_t pitch = row_bytes(width, bpp);
    if (pitch > kMax16) return false;
    bm->width = static_cast<uint16_t>(width);
    bm->height = static_cast<uint16_t>(height);
    bm->pitch = static_cast<uint16_t>(pitch);
    bm->bpp = static_cast<uint8_t>(bpp);
    // Depths below 32 are marked opaque outright; at 32 the caller decides from the alpha.
    bm->flags = bpp < 32 ? KAVOZ_BITMAP_OPAQUE : 0;
    return true;
}

// Checks the source arguments shared by the fillers.
bool fill_args_ok(const kavoz_bitmap *bm, int32_t width, int32_t height, const uint8_t *pixels)
{
    // The source may be smaller than the bitmap; the rest stays zero from the allocation.
    return bm != nullptr && pixels != nullptr && width > 0 && height > 0 && width <= bm->width && height <= bm->height;
}

// 1 bpp: a pixel is set where the first byte of its source pixel is non-zero.
void fill_bits(kavoz_bitmap *bm, int32_t width, int32_t height, const uint8_t *pixels, int32_t channels)
{
    const uint8_t *s = pixels;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = bm->data + static_cast<size_t>(y) * bm->pitch;
        // Eight source pixels make one byte, pixel x+k in bit k; a last partial byte keeps its
        // unused high bits 0, and s moves `channels` bytes per pixel.
        for (int32_t x = 0; x < width; x += 8) {
            uint8_t b = 0;
            for (int32_t k = 0; k < 8 && x + k < width; ++k, s += channels)
                if (s[0]) b = static_cast<uint8_t>(b | (1u << k));
            row[x >> 3] = b;
        }
    }
}

// Sets up geometry, allocates and fills by depth; any failure returns -1 with the record zeroed or
// its data freed but the record kept.
int init_from(kavoz_bitmap *bm, int32_t width, int32_t height, int32_t bpp, const uint8_t *pixels, int32_t channels,
              bool bgra)
{
    if (bm == nullptr) return -1;
    memset(bm, 0, sizeof *bm);
    if (pixels == nullptr || (channels != 3 && channels != 4)) return -1;
    // 1 bpp is built only on the BGRA path.
    if (bpp == 1 && !bgra) return -1;
    if (!setup_packed(bm, width, height, bpp)) {
        memset(bm, 0, sizeof *bm);
        return -1;
    }
    int rc;
    switch (bpp) {
    case 1:
        rc = kavoz_bitmap_alloc_data(bm);
        if (rc == 0) fill_bits(bm, width, height, pixels, channels);
        break;
    case 4:
    // At 4 and 8 bpp the first channel of each source pixel is taken as the value, 4 bpp keeping
    // its low four bits.
    case 8: rc = kavoz_bitmap_init_impl_fill(bm, width, height, pixels, channels, nullptr); break;
    case 16:
        rc = kavoz_bitmap_init_impl_fill(bm, width, height, pixels, channels,
                                         bgra ? kavoz_bitmap_init_bgr565_fill_color
                                              : kavoz_bitmap_init_rgb565_fill_color);
        break;
    default:
        // 32 bpp is opaque with 3 channels, or with 4 when every alpha is 255; the scan stops at
        // the first lower alpha.
        rc = bgra ? kavoz_bitmap_init_bgra8888(bm, width, height, pixels, channels)
                  : kavoz_bitmap_init_rgba8888(bm, width, height, pixels, channels);
        if (rc == 0) {
            bool opaque = channels == 3;
            if (!opaque) {
                opaque = true;
                const size_t n = static_cast<size_t>(width) * height;
                for (size_t i = 0; i < n && opaque; ++i) opaque = pixels[i * 4 + 3] == 255;
            }
            if (opaque) bm->flags |= KAVOZ_BITMAP_OPAQUE;
        }
        break;
    }
    // keep=true frees the data but not the record, which may belong to the caller.
    if (rc != 0) kavoz_bitmap_free(bm, true);
    return rc;
}

// ---- caches ----
uint16_t *g_xmap = nullptr;
// Shared column map of the scaled draws; it only grows until kavoz_bitmap_cache_xmap_shrink, and
// each get overwrites it.
uint32_t g_xmap_cap = 0;

// The single cached conversion; its bitmap views `block`, so each convert overwrites the previous
// result.
struct ConvertRecord {
    kavoz_bitmap bm;
    uint32_t capacity;
    uint8_t *block; // the pixel block; `bm` only views it
};
ConvertRecord *g_conv = nullptr;

inline uint32_t expand565(uint32_t c)
{
    uint32_t r5 = (c >> 11) & 31, g6 = (c >> 5) & 63, b5 = c & 31;
    // Same widening as the screenshot code: 5-bit 31 and 6-bit 63 both come out as 255, and alpha
    // is set to 255.
    uint32_t R = (r5 * 263 + 7) >> 5, G = (g6 * 1036 + 12) >> 8, B = (b5 * 263 + 7) >> 5;
    return 0xFF000000u | (R << 16) | (G << 8) | B;
}
// Keeps the top 5, 6 and 5 bits of red, green and blue of an ARGB word and drops alpha: red in
// bits 16..23 shifted right by 8 leaves its top five bits at 11..15.
inline uint32_t pack565(uint32_t w) { return ((w >> 8) & 0xF800) | ((w >> 5) & 0x07E0) | ((w >> 3) & 0x001F); }

// Converts one row of `w` pixels; false when a palette is missing.
typedef void (*RowConvert)(const kavoz_bitmap *src, const uint8_t *s, uint8_t *d, int32_t w);
// 8-bit sources read their palettes unchecked here; kavoz_bitmap_cache_convert_get refuses a null
// palette first.
void conv_8_16(const kavoz_bitmap *b, const uint8_t *s, uint8_t *d, int32_t w)
{
    for (int32_t i = 0; i < w; ++i) st16(d + i * 2, b->pal565[s[i]]);
}
void conv_32_16(const kavoz_bitmap *, const uint8_t *s, uint8_t *d, int32_t w)
{
    for (int32_t i = 0; i < w; ++i) st16(d + i * 2, pack565(ld32(s + i * 4)));
}
void conv_8_32(const kavoz_bitmap *b, const uint8_t *s, uint8_t *d, int32_t w)
{
    for (int32_t i = 0; i < w; ++i) st32(d + static_cast<size_t>(i) * 4, b->pal8888[s[i]]);
}
void conv_16_32(const kavoz_bitmap *, const uint8_t *s, uint8_t *d, int32_t w)
{
    for (int32_t i = 0; i < w; ++i) st32(d + static_cast<size_t>(i) * 4, expand565(ld16(s + i * 2)));
}

struct ConvertRow {
    uint8_t from, to;
    RowConvert fn;
};
// Only these four depth pairs convert; any other pair gets nullptr from
// kavoz_bitmap_cache_convert_get.
const ConvertRow kConversions[] = {
    {8, 16, conv_8_16},
    {32, 16, conv_32_16},
    {8, 32, conv_8_32},
    {16, 32, conv_16_32},
};

template <typename T> void copy_row_map(const uint8_t *src, const uint16_t *map, uint8_t *dst, int32_t n)
{
    const T *s = reinterpret_cast<const T *>(src);
    T *d = reinterpret_cast<T *>(dst);
    // Gathers source pixels by index, so a map from kavoz_bitmap_cache_xmap_get stretches, shrinks
    // or mirrors one row.
    for (int32_t i = 0; i < n; ++i) d[i] = s[map[i]];
}

} // namespace

// ---------------------------------------------------------------- creation

int kavoz_bitmap_alloc_data(kavoz_bitmap *bm)
{
    // Allocates pitch*height zeroed bytes as both data and buffer; zero geometry, a size above 32
    // bits or a failed calloc returns -1, the last with size 0.
    if (bm == nullptr || bm->width == 0 || bm->height == 0 || bm->pitch == 0) return -1;
    const uint64_t n = static_cast<uint64_t>(bm->pitch) * bm->height;
    if (n > UINT32_MAX) return -1;
    uint8_t *p = static_cast<uint8_t *>(calloc(static_cast<size_t>(n), 1));
    bm->data = bm->buffer = p;
    if (p == nullptr) {
        bm->size = 0;
        return -1;
    }
    bm->size = static_cast<uint32_t>(n);
    return 0;
}

kavoz_bitmap *kavoz_bitmap_create(kavoz_bitmap *bm, int32_t width, int32_t height, int32_t pitch, int32_t bpp,
                                  uint8_t flags)
{
    // A caller record is reused; otherwise one is allocated and owned here.
    kavoz_bitmap *rec = bm ? bm : static_cast<kavoz_bitmap *>(calloc(1, sizeof(kavoz_bitmap)));
    if (rec == nullptr) return nullptr;
    memset(rec, 0, sizeof *rec);
    bool ok = valid_bpp(bpp) && width > 0 && height > 0 && width <= kMax16 && height <= kMax16 && pitch >= 0;
    if (ok) {
        const int64_t need = row_bytes(width, bpp);
        // Pitch 0 means tight rows: width 10 at 4 bpp gives 5 bytes; a pitch below that or above
        // 65535 fails.
        const int64_t p = pitch == 0 ? need : pitch;
        ok = p >= need && p <= kMax16;
        if (ok) {
            rec->width = static_cast<uint16_t>(width);
            rec->height = static_cast<uint16_t>(height);
            rec->pitch = static_cast<uint16_t>(p);
            rec->bpp = static_cast<uint8_t>(bpp);
            // Caller flags are kept, with opaque added below 32 bpp.
            rec->flags = static_cast<uint8_t>(flags | (bpp < 32 ? KAVOZ_BITMAP_OPAQUE : 0));
            ok = kavoz_bitmap_alloc_data(rec) == 0;
        }
    }
    if (ok) return rec;
    // On failure a record allocated here is freed and a caller's is zeroed; either way nullptr
    // comes back.
    if (bm == nullptr)
        free(rec);
    else
        memset(rec, 0, sizeof *rec);
    return nullptr;
}

void kavoz_bitmap_free(kavoz_bitmap *bm, bool keep)
{
    if (bm == nullptr) return;
    if (bm->data != nullptr) {
        // The block freed is `buffer`, which alloc_data sets equal to `data`.
        free(bm->buffer);
        bm->data = bm->buffer = nullptr;
        bm->size = 0;
    }
    // extra is freed only when the record owns it.
    if (bm->owns_extra) {
        free(bm->extra);
        bm->extra = nullptr;
        bm->owns_extra = 0;
    }
    if (!keep) free(bm);
}

// ---------------------------------------------------------------- filling

void kavoz_bitmap_init_rgba8888_fill_color(const uint8_t *s, uint8_t *d, int32_t channels)
{
    // RGBA source bytes are stored as B, G, R, A; three channels give alpha 255.
    d[2] = s[0];
    d[1] = s[1];
    d[0] = s[2];
    d[3] = channels == 3 ? 255 : s[3];
}

void kavoz_bitmap_init_bgra8888_fill_color(const uint8_t *s, uint8_t *d, int32_t channels)
{
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = channels == 3 ? 255 : s[3];
}

void kavoz_bitmap_init_rgb565_fill_color(const uint8_t *s, uint8_t *d, int32_t)
{
    // Keeps the top bits of each channel: (255, 128, 0) gives (31<<11)|(32<<5)|0 = 0xFC00.
    st16(d, static_cast<uint32_t>(((s[0] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[2] >> 3)));
}

void kavoz_bitmap_init_bgr565_fill_color(const uint8_t *s, uint8_t *d, int32_t)
{
    // Same packing with s[2] as red, for blue-first sources.
    st16(d, static_cast<uint32_t>(((s[2] >> 3) << 11) | ((s[1] >> 2) << 5) | (s[0] >> 3)));
}

int kavoz_bitmap_init_impl_fill(kavoz_bitmap *bm, int32_t width, int32_t height, const uint8_t *pixels,
                                int32_t channels, kavoz_bitmap_fill_color_fn fill)
{
    if (!fill_args_ok(bm, width, height, pixels) || (channels != 3 && channels != 4)) return -1;
    // The pitch must hold a full source row at the bitmap's depth.
    if (row_bytes(width, bm->bpp) > bm->pitch) return -1;
    if (kavoz_bitmap_alloc_data(bm) != 0) return -1;
    const uint8_t *s = pixels;
    const int32_t step = channels;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = bm->data + static_cast<size_t>(y) * bm->pitch;
        // Below 8 bpp two 4-bit values share a byte, the even pixel low; an odd width leaves the
        // last high nibble 0.
        if (bm->bpp < 8) {
            for (int32_t x = 0; x < width; x += 2) {
                uint8_t lo = s[0] & 15;
                s += step;
                uint8_t hi = 0;
                if (x + 1 < width) {
                    hi = s[0] & 15;
                    s += step;
                }
                row[x >> 1] = static_cast<uint8_t>(lo | (hi << 4));
            }
        } else if (bm->bpp == 8) {
            for (int32_t x = 0; x < width; ++x, s += step) row[x] = s[0];
        } else if (fill != nullptr) {
            const int32_t out = bm->bpp / 8;
            for (int32_t x = 0; x < width; ++x, s += step) fill(s, row + static_cast<size_t>(x) * out, channels);
        } else {
            // Deeper pixels with no fill function skip their source bytes and stay zero.
            s += static_cast<size_t>(width) * step;
        }
    }
    return 0;
}

int kavoz_bitmap_init_bgra8888(kavoz_bitmap *bm, int32_t width, int32_t height, const uint8_t *pixels, int32_t channels)
{
    if (!fill_args_ok(bm, width, height, pixels)) return -1;
    if (channels != 4)
        return kavoz_bitmap_init_impl_fill(bm, width, height, pixels, channels, kavoz_bitmap_init_bgra8888_fill_color);
    // With 4 channels the source rows, width*4 bytes each and tightly packed, are copied whole
    // into the pitched rows.
    if (static_cast<int64_t>(width) * 4 > bm->pitch || kavoz_bitmap_alloc_data(bm) != 0) return -1;
    for (int32_t y = 0; y < height; ++y)
        memcpy(bm->data + static_cast<size_t>(y) * bm->pitch, pixels + static_cast<size_t>(y) * width * 4,
               static_cast<size_t>(width) * 4);
    return 0;
}

int kavoz_bitmap_init_rgba8888(kavoz_bitmap *bm, int32_t width, int32_t height, const uint8_t *pixels, int32_t channels)
{
    return kavoz_bitmap_init_impl_fill(bm, width, height, pixels, channels, kavoz_bitmap_init_rgba8888_fill_color);
}

int kavoz_bitmap_init_from_rgba(kavoz_bitmap *bm, int32_t width, int32_t height, int32_t bpp, const uint8_t *pixels,
                                int32_t channels)
{
    return init_from(bm, width, height, bpp, pixels, channels, false);
}

int kavoz_bitmap_init_from_bgra(kavoz_bitmap *bm, int32_t width, int32_t height, int32_t bpp, const uint8_t *pixels,
                                int32_t channels)
{
    return init_from(bm, width, height, bpp, pixels, channels, true);
}

// ---------------------------------------------------------------- pixels

uint32_t kavoz_bitmap_pget(const kavoz_bitmap *bm, int32_t x, int32_t y)
{
    // 0 comes back for a position outside, a missing bitmap or an unknown depth, so it cannot be
    // told apart from a pixel of value 0.
    if (!inside(bm, x, y)) return 0;
    const DepthOps *d = depth_ops(bm->bpp);
    return d ? d->get(bm, x, y) : 0;
}

void kavoz_bitmap_pset(kavoz_bitmap *bm, int32_t x, int32_t y, uint32_t value)
{
    if (!inside(bm, x, y)) return;
    if (const DepthOps *d = depth_ops(bm->bpp)) d->set(bm, x, y, value);
}

uint32_t kavoz_bitmap_pget_nosafe_1(const kavoz_bitmap *bm, int32_t x, int32_t y) { return pget_nosafe<1>(bm, x, y); }
uint32_t kavoz_bitmap_pget_nosafe_4(const kavoz_bitmap *bm, int32_t x, int32_t y) { return pget_nosafe<4>(bm, x, y); }
uint32_t kavoz_bitmap_pget_nosafe_8(const kavoz_bitmap *bm, int32_t x, int32_t y) { return pget_nosafe<8>(bm, x, y); }
uint32_t kavoz_bitmap_pget_nosafe_16(const kavoz_bitmap *bm, int32_t x, int32_t y) { return pget_nosafe<16>(bm, x, y); }
uint32_t kavoz_bitmap_pget_nosafe_32(const kavoz_bitmap *bm, int32_t x, int32_t y) { return pget_nosafe<32>(bm, x, y); }

kavoz_bitmap_pget_fn kavoz_bitmap_fn_pget_nosafe(const kavoz_bitmap *bm)
{
    const DepthOps *d = bm ? depth_ops(bm->bpp) : nullptr;
    // A null bitmap or unknown depth falls back to the 1-bpp getter rather than nullptr.
    return d ? d->get : kavoz_bitmap_pget_nosafe_1;
}

// ---------------------------------------------------------------- scaling

int kavoz_bitmap_nearest_start(int64_t S, int64_t D, int64_t c, uint32_t *q, uint32_t *r)
{
    // Gives the source index q and remainder r of destination column c when D columns cover S
    // source columns: S = 3, D = 5, c = 4 gives p = 12, q = 2, r = 2. Bad or overflowing input
    // returns 0.
    if (q == nullptr || r == nullptr || S <= 0 || D <= 0 || c < 0 || c >= D) return 0;
    if (S > UINT32_MAX || c > UINT32_MAX || S * c > UINT32_MAX) return 0;
    const uint64_t p = static_cast<uint64_t>(S) * static_cast<uint64_t>(c);
    *q = static_cast<uint32_t>(p / static_cast<uint64_t>(D));
    *r = static_cast<uint32_t>(p % static_cast<uint64_t>(D));
    return 1;
}

const uint16_t *kavoz_bitmap_cache_xmap_get(int32_t S, int32_t D, int32_t c, int32_t n, bool mirror)
{
    // Requiring S <= 65535 keeps each index in uint16, and D - c >= n keeps the run inside the
    // destination.
    if (S <= 0 || D <= 0 || c < 0 || c >= D || n <= 0 || S > 65535 || D - c < n) return nullptr;
    uint32_t q, r;
    if (!kavoz_bitmap_nearest_start(S, D, c, &q, &r)) return nullptr;
    // The map grows only; old entries are dropped, not copied.
    if (g_xmap_cap < static_cast<uint32_t>(n)) {
        auto *m = static_cast<uint16_t *>(malloc(static_cast<size_t>(n) * sizeof(uint16_t)));
        if (m == nullptr) return nullptr;
        free(g_xmap);
        g_xmap = m;
        g_xmap_cap = static_cast<uint32_t>(n);
    }
    const uint32_t sd = static_cast<uint32_t>(S) / static_cast<uint32_t>(D);
    const uint32_t sm = static_cast<uint32_t>(S) % static_cast<uint32_t>(D);
    const uint32_t d = static_cast<uint32_t>(D);
    // Steps q by S/D per column and carries the remainder: S = 3, D = 5, c = 0, n = 5 gives 0, 0,
    // 1, 1, 2, and mirrored 2, 2, 1, 1, 0.
    for (int32_t i = 0; i < n; ++i) {
        g_xmap[i] = static_cast<uint16_t>(mirror ? static_cast<uint32_t>(S) - 1 - q : q);
        // Testing r against d - sm instead of r + sm against d keeps the sum from overflowing.
        if (r < d - sm) {
            r += sm;
            q += sd;
        } else {
            r = r + sm - d;
            q += sd + 1;
        }
    }
    return g_xmap;
}

// Element size matches the depth: 8, 16 and 32 bits take the three variants.
void kavoz_bitmap_copy_row8_map(const uint8_t *src, const uint16_t *map, uint8_t *dst, int32_t n)
{
    copy_row_map<uint8_t>(src, map, dst, n);
}
void kavoz_bitmap_copy_row16_map(const uint8_t *src, const uint16_t *map, uint8_t *dst, int32_t n)
{
    copy_row_map<uint16_t>(src, map, dst, n);
}
void kavoz_bitmap_copy_row32_map(const uint8_t *src, const uint16_t *map, uint8_t *dst, int32_t n)
{
    copy_row_map<uint32_t>(src, map, dst, n);
}

// Converts the whole bitmap into the shared cache block; the returned record is valid until the
// next convert or a shrink.
kavoz_bitmap *kavoz_bitmap_cache_convert_get(const kavoz_bitmap *bm, int32_t bpp)
{
    if (bm == nullptr || bm->data == nullptr || bm->width == 0 || bm->height == 0) return nullptr;
    const ConvertRow *conv = nullptr;
    for (const ConvertRow &c : kConversions)
        if (c.from == bm->bpp && c.to == bpp) conv = &c;
    if (conv == nullptr) return nullptr;
    // An 8-bit source needs the palette of the target depth.
    if (bm->bpp == 8 && ((bpp == 16 && bm->pal565 == nullptr) || (bpp == 32 && bm->pal8888 == nullptr))) return nullptr;
    // The converted rows must fit the 16-bit pitch and the source rows must
    // lie inside their pitch.
    const int64_t pitch = static_cast<int64_t>(bpp / 8) * bm->width;
    // Source rows must lie inside their pitch, and the converted row must fit the 16-bit pitch.
    if (pitch > kMax16 || row_bytes(bm->width, bm->bpp) > bm->pitch) return nullptr;
    const uint64_t need = static_cast<uint64_t>(pitch) * bm->height;
    if (need > UINT32_MAX) return nullptr;
    // The record itself is allocated on first use and kept afterwards.
    if (g_conv == nullptr) {
        g_conv = static_cast<ConvertRecord *>(calloc(1, sizeof(ConvertRecord)));
        if (g_conv == nullptr) return nullptr;
    }
    // The block grows only; a smaller conversion reuses it.
    if (g_conv->capacity < need) {
        auto *p = static_cast<uint8_t *>(malloc(static_cast<size_t>(need)));
        if (p == nullptr) return nullptr;
        free(g_conv->block);
        g_conv->block = p;
        g_conv->capacity = static_cast<uint32_t>(need);
    }
    uint8_t *block = g_conv->block;
    for (int32_t y = 0; y < bm->height; ++y)
        conv->fn(bm, bm->data + static_cast<size_t>(y) * bm->pitch, block + static_cast<size_t>(y) * pitch, bm->width);
    kavoz_bitmap &out = g_conv->bm;
    memset(&out, 0, sizeof out);
    out.data = block;
    out.size = static_cast<uint32_t>(need);
    out.pitch = static_cast<uint16_t>(pitch);
    out.width = bm->width;
    out.height = bm->height;
    out.bpp = static_cast<uint8_t>(bpp);
    // The source flags, opacity included, carry over unchanged.
    out.flags = bm->flags;
    return &out;
}

void kavoz_bitmap_cache_convert_shrink()
{
    // Above 256 KiB the block is freed and the record zeroed, so the next convert allocates again.
    if (g_conv == nullptr || g_conv->capacity <= 262144) return;
    free(g_conv->block);
    memset(g_conv, 0, sizeof *g_conv);
}

void kavoz_bitmap_cache_xmap_shrink()
{
    // Above 2048 entries the column map is released; the next get allocates anew.
    if (g_xmap_cap <= 2048) return;
    free(g_xmap);
    g_xmap = nullptr;
    g_xmap_cap = 0;
}

// Current sizes of both caches, 0 when released.
uint32_t kavoz_bitmap_cache_xmap_capacity() { return g_xmap_cap; }
uint32_t kavoz_bitmap_cache_convert_capacity() { return g_conv ? g_conv->capacity : 0; }

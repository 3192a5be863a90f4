// Display specs, RAM blocks, memory operations, random generator, palettes.
#include "display/ram.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "base/log.h"
#include "display/pixels_direct.h"
#include "display/pixels_indexed.h"

namespace {

void default_log(const char *line) { kavoz_Info("%s", line); }

kavoz_pixel_ops ops_for(int bpp, int named_w, int named_h)
{
    // All other depths go to the indexed table, which is empty for depths it does not know.
    if (bpp == 16 || bpp == 32) return kavoz_spec_disp_direct_ops(bpp, named_w, named_h);
    return kavoz_spec_disp_indexed_ops(bpp, named_w, named_h);
}

constexpr uint32_t kMapCellBytes = 2;

// Fills the derived fields: pitch, ROM size and region offsets.
void finish_layout(kavoz_ramdef *d)
{
    // One 8-pixel tile row is bpp bytes, so the pitch is tiles_across × bpp. For 128x128 at 4 bpp:
    // pitch 64, a 256-row sheet of 16384 bytes, a 128×32×2 = 8192-byte map, and flags at 24576.
    d->tile_size = 8;
    d->tile_count = static_cast<uint16_t>(d->tiles_across * d->tile_rows);
    d->cartdata_size = KAVOZ_CARTDATA_SIZE;
    d->pitch = static_cast<uint32_t>(d->tiles_across) * d->bpp;
    uint32_t o = d->pitch * d->sheet_height; // the sheet
    d->offsets[KAVOZ_REGION_GFX] = 0;
    d->offsets[KAVOZ_REGION_MAP] = o;
    o += static_cast<uint32_t>(d->map_width) * d->map_height * kMapCellBytes;
    d->offsets[KAVOZ_REGION_FLAGS] = o;
    o += KAVOZ_FLAGS_SIZE;
    d->offsets[KAVOZ_REGION_MUSIC] = o;
    o += KAVOZ_MUSIC_SIZE;
    d->offsets[KAVOZ_REGION_SFX] = o;
    o += KAVOZ_SFX_SIZE;
    d->offsets[KAVOZ_REGION_USERDATA] = o;
    // rom_size ends where userdata begins, so userdata and cartdata lie outside it.
    d->rom_size = o;
    o += d->userdata_size;
    d->offsets[KAVOZ_REGION_CARTDATA] = o;
    d->offsets[7] = 0;
}

// Up to three ids, where nullptr ends the list, together with the screen size, depth, tile grid,
// map height and userdata size of a named spec.
struct NamedRow {
    const char *ids[3];
    uint16_t w, h;
    uint8_t bpp;
    uint16_t across, rows, map_h, userdata;
};

const NamedRow kNamed[] = {
    {{"kavoz-PICO8", "kavoz-4P", "X-128x128_4"}, 128, 128, 4, 16, 32, 32, 0x1b00},
    {{"kavoz-4", "X-240x240_4", nullptr}, 240, 240, 4, 30, 39, 128, 0x2000},
    {{"kavoz-16", "X-240x240_16", nullptr}, 240, 240, 16, 30, 39, 128, 0x2000},
    {{"kavoz-4B", "X-454x454_4", nullptr}, 454, 454, 4, 57, 62, 128, 0x2000},
    {{"kavoz-16B", "X-454x454_16", nullptr}, 454, 454, 16, 57, 62, 128, 0x2000},
    {{"kavoz-32B", "X-454x454_32", nullptr}, 454, 454, 32, 57, 62, 128, 0x2000},
    {{"kavoz-4C", "X-480x480_4", nullptr}, 480, 480, 4, 60, 65, 128, 0x2000},
    {{"kavoz-16C", "X-480x480_16", nullptr}, 480, 480, 16, 60, 65, 128, 0x2000},
    {{"kavoz-32C", "X-480x480_32", nullptr}, 480, 480, 32, 60, 65, 128, 0x2000},
    {{"kavoz-4L", "X-480x800_4", nullptr}, 480, 800, 4, 60, 105, 128, 0x2000},
    {{"kavoz-16L", "X-480x800_16", nullptr}, 480, 800, 16, 60, 105, 128, 0x2000},
    {{"kavoz-32L", "X-480x800_32", nullptr}, 480, 800, 32, 60, 105, 128, 0x2000},
    {{"kavoz-4W", "X-800x480_4", nullptr}, 800, 480, 4, 100, 65, 128, 0x2000},
    {{"kavoz-16W", "X-800x480_16", nullptr}, 800, 480, 16, 100, 65, 128, 0x2000},
    {{"kavoz-32W", "X-800x480_32", nullptr}, 800, 480, 32, 100, 65, 128, 0x2000},
};
constexpr size_t kNamedCount = sizeof(kNamed) / sizeof(kNamed[0]);

// Filled by kavoz_auto_ramdef_tbl_init; the table holds pointers into this array.
kavoz_ramdef g_named[kNamedCount];

std::unordered_map<std::string, const kavoz_ramdef *> &spec_table()
{
    // Lives for the whole process, like the run-time specs it holds.
    static auto *table = new std::unordered_map<std::string, const kavoz_ramdef *>();
    return *table;
}

kavoz_ramdef *auto_spec(int32_t w, int32_t h, uint8_t bpp)
{
    // Only 1-800 pixels on each side; out-of-range sizes give nullptr.
    if (w < 1 || w > 800 || h < 1 || h > 800) return nullptr;
    auto *d = static_cast<kavoz_ramdef *>(calloc(1, sizeof(kavoz_ramdef)));
    if (d == nullptr) return nullptr;
    d->width = static_cast<uint16_t>(w);
    d->height = static_cast<uint16_t>(h);
    d->bpp = bpp;
    // Both counts round up to whole tiles, and the sheet gets 5 tile rows beyond the screen: 454
    // pixels gives 57 across and 57 + 5 = 62 rows.
    d->tiles_across = static_cast<uint16_t>((w + 7) / 8);
    d->tile_rows = static_cast<uint16_t>((h + 7) / 8 + 5);
    d->sheet_height = static_cast<uint16_t>(d->tile_rows * 8);
    d->map_width = 128;
    d->map_height = 128;
    d->userdata_size = 0x2000;
    finish_layout(d);
    // Run-time specs never get the named-size engines, only the generic pitch.
    d->ops = ops_for(bpp, 0, 0);
    return d;
}

// strtol-based field reader: optional sign and digits; false when absent.
bool read_int(const char *&p, long *out)
{
    char *end = nullptr;
    errno = 0;
    long v = strtol(p, &end, 10);
    if (end == p) return false;
    // An out-of-range number becomes LONG_MIN or LONG_MAX, which the callers' bounds checks then
    // refuse.
    if (errno == ERANGE) v = v < 0 ? LONG_MIN : LONG_MAX;
    *out = v;
    p = end;
    return true;
}

// "X-%dx%d_%d": all three fields present; trailing text is ignored.
bool parse_x_id(const char *id, long *w, long *h, long *bpp)
{
    if (strncmp(id, "X-", 2) != 0) return false;
    const char *p = id + 2;
    // Each separator must follow its number, and *p++ steps past it; "X-480x0_16" gives 480, 0 and
    // 16.
    if (!read_int(p, w) || *p++ != 'x') return false;
    if (!read_int(p, h) || *p++ != '_') return false;
    return read_int(p, bpp);
}

// Swaps the two 16-bit halves of the word.
inline uint32_t rotl16(uint32_t v) { return (v << 16) | (v >> 16); }

} // namespace

// Callers may replace this to send spec messages elsewhere.
void (*kavoz_spec_log_hook)(const char *line) = default_log;

void kavoz_auto_ramdef_tbl_init()
{
    // The static flag makes repeat calls return at once, so lookups may call this every time.
    static bool done = false;
    if (done) return;
    done = true;
    for (size_t i = 0; i < kNamedCount; ++i) {
        const NamedRow &row = kNamed[i];
        kavoz_ramdef &d = g_named[i];
        memset(&d, 0, sizeof d);
        d.width = row.w;
        d.height = row.h;
        d.bpp = row.bpp;
        d.tiles_across = row.across;
        d.tile_rows = row.rows;
        d.sheet_height = static_cast<uint16_t>(row.rows * 8);
        d.map_width = 128;
        d.map_height = row.map_h;
        d.userdata_size = row.userdata;
        finish_layout(&d);
        d.ops = ops_for(row.bpp, row.w, row.h);
        // Every id of a row points at the same slot of g_named.
        for (const char *id : row.ids)
            if (id) spec_table()[id] = &d;
    }
}

bool kavoz_auto_ramdef_tbl_add(const char *id, const kavoz_ramdef *spec)
{
    if (id == nullptr || *id == '\0' || spec == nullptr) return false;
    // An existing entry with the same id is replaced.
    spec_table()[id] = spec;
    return true;
}

const kavoz_ramdef *kavoz_auto_ramdef_tbl_get(const char *id)
{
    if (id == nullptr) return nullptr;
    auto it = spec_table().find(id);
    return it == spec_table().end() ? nullptr : it->second;
}

const kavoz_ramdef *kavoz_ramdef_find_geom(const char *id, const kavoz_spec_display_default *host_default)
{
    if (id == nullptr) return nullptr;
    kavoz_auto_ramdef_tbl_init();
    if (const kavoz_ramdef *d = kavoz_auto_ramdef_tbl_get(id)) return d;
    long w, h, bpp;
    // Ids not already in the table must have the X- form.
    if (!parse_x_id(id, &w, &h, &bpp)) return nullptr;
    // Negative fields are refused; zero fields take the host default.
    if (w < 0 || h < 0 || bpp < 0 || w > 800 || h > 800) return nullptr;
    if (host_default) {
        if (w == 0) w = host_default->width;
        if (h == 0) h = host_default->height;
        if (bpp == 0) bpp = host_default->bpp;
    }
    // Without a host default, zero fields become 480, 480 and 16.
    if (w == 0) w = 480;
    if (h == 0) h = 480;
    if (bpp == 0) bpp = 16;
    if (w < 1 || h < 1 || w > 800 || h > 800) return nullptr;
    char norm[48];
    // Normalising lets "X-0x0_0" reach the named 480x480 16-bit spec instead of building a new
    // one.
    snprintf(norm, sizeof norm, "X-%ldx%ld_%ld", w, h, bpp);
    if (const kavoz_ramdef *d = kavoz_auto_ramdef_tbl_get(norm)) return d;
    char line[160];
    // %.64s keeps a long id from overflowing the log line.
    snprintf(line, sizeof line, "auto ramdef from spec %.64s:W=%ld,H=%ld,BPP=%ld", id, w, h, bpp);
    kavoz_spec_log_hook(line);
    kavoz_ramdef *d = nullptr;
    switch (bpp) {
    case 1: d = kavoz_spec_auto_spec_1(static_cast<int32_t>(w), static_cast<int32_t>(h)); break;
    case 4: d = kavoz_spec_auto_spec_4(static_cast<int32_t>(w), static_cast<int32_t>(h)); break;
    case 8: d = kavoz_spec_auto_spec_8(static_cast<int32_t>(w), static_cast<int32_t>(h)); break;
    case 16: d = kavoz_spec_auto_spec_16(static_cast<int32_t>(w), static_cast<int32_t>(h)); break;
    case 32: d = kavoz_spec_auto_spec_32(static_cast<int32_t>(w), static_cast<int32_t>(h)); break;
    default: return nullptr;
    }
    if (d == nullptr) return nullptr;
    // Caching under the id as given makes the next lookup of the same id return this spec.
    if (*id) kavoz_auto_ramdef_tbl_add(id, d);
    return d;
}

kavoz_ramdef *kavoz_spec_auto_spec_1(int32_t w, int32_t h) { return auto_spec(w, h, 1); }
kavoz_ramdef *kavoz_spec_auto_spec_4(int32_t w, int32_t h) { return auto_spec(w, h, 4); }
kavoz_ramdef *kavoz_spec_auto_spec_8(int32_t w, int32_t h) { return auto_spec(w, h, 8); }
kavoz_ramdef *kavoz_spec_auto_spec_16(int32_t w, int32_t h) { return auto_spec(w, h, 16); }
kavoz_ramdef *kavoz_spec_auto_spec_32(int32_t w, int32_t h) { return auto_spec(w, h, 32); }

bool kavoz_vm_ramdef_is_equal(const kavoz_ramdef *a, const kavoz_ramdef *b)
{
    if (a == b) return true;
    if (a == nullptr || b == nullptr) return false;
    // The comparison is bytewise, so padding and the ops table count too; both the named and the
    // run-time constructors zero the whole struct first.
    return memcmp(a, b, sizeof(kavoz_ramdef)) == 0;
}

// ---------------------------------------------------------------- RAM block

static uint32_t ram_length(const kavoz_ramdef *d)
{
    // The regions follow one another in this order, with the screen last at height × pitch bytes
    // (8192 for 128x128 at 4 bpp).
    return d->rom_size + d->userdata_size + KAVOZ_CARTDATA_SIZE + KAVOZ_DRAWSTATE_SIZE + KAVOZ_HWSTATE_SIZE +
           static_cast<uint32_t>(d->height) * d->pitch;
}

kavoz_ram *kavoz_ram_dyn_alloc(const kavoz_ramdef *spec)
{
    if (spec == nullptr) return nullptr;
    uint32_t len = ram_length(spec);
    // The header is followed directly by len data bytes plus 8 spare bytes, all zeroed by calloc.
    auto *ram = static_cast<kavoz_ram *>(calloc(1, sizeof(kavoz_ram) + len + 8));
    if (ram == nullptr) return nullptr;
    ram->def = spec;
    ram->length = len;
    kavoz_ram_dyn_setup(ram);
    // A null colour list loads the default palette for the spec's depth.
    kavoz_ram_dyn_set_pal(ram, nullptr, 0);
    return ram;
}

// Every region pointer is derived from the block's own address, so calling this again re-aims them
// at a block that has been moved or copied.
void kavoz_ram_dyn_setup(kavoz_ram *ram)
{
    if (ram == nullptr || ram->def == nullptr) return;
    const kavoz_ramdef *d = ram->def;
    uint8_t *base = reinterpret_cast<uint8_t *>(ram + 1);
    ram->length = ram_length(d);
    ram->gfx = base;
    ram->map = base + d->offsets[KAVOZ_REGION_MAP];
    ram->flags = base + d->offsets[KAVOZ_REGION_FLAGS];
    ram->music = base + d->offsets[KAVOZ_REGION_MUSIC];
    ram->sfx = base + d->offsets[KAVOZ_REGION_SFX];
    ram->userdata = base + d->offsets[KAVOZ_REGION_USERDATA];
    ram->cartdata = base + d->offsets[KAVOZ_REGION_CARTDATA];
    // The draw state, the hardware state and the screen follow cartdata in the same order
    // ram_length adds them up.
    uint8_t *ds = ram->cartdata + KAVOZ_CARTDATA_SIZE;
    ram->drawstate = reinterpret_cast<kavoz_drawstate *>(ds);
    ram->hwstate = reinterpret_cast<kavoz_hwstate *>(ds + KAVOZ_DRAWSTATE_SIZE);
    ram->screen = ds + KAVOZ_DRAWSTATE_SIZE + KAVOZ_HWSTATE_SIZE;
}

void kavoz_ram_dyn_free(kavoz_ram *ram) { free(ram); }

kavoz_ram *kavoz_ram_dyn_sure_fastram(void *, kavoz_ram *block) { return block; }
void kavoz_ram_dyn_free_fastram() {}

const uint32_t kavoz_spec_default_pal_argb[16] = {
    0xff000000, 0xff1d2b53, 0xff7e2553, 0xff008751, 0xffab5236, 0xff5f574f, 0xffc2c3c7, 0xfffff1e8,
    0xffff0000, 0xffffa300, 0xffffec27, 0xff00e436, 0xff29adff, 0xff83769c, 0xffff77a8, 0xffffccaa,
};
const uint16_t kavoz_spec_default_pal_565[16] = {
    0x0000, 0x194a, 0x792a, 0x042a, 0xaa86, 0x5aa9, 0xc618, 0xff9d,
    0xf800, 0xfd00, 0xff64, 0x0726, 0x2d7f, 0x83b3, 0xfbb5, 0xfe75,
};

uint16_t kavoz_spec_argb_to_rgb565(uint32_t argb)
{
    uint32_t a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    // Alpha 250 or more counts as opaque and alpha under 2 gives black. Otherwise channel × alpha
    // is shifted straight into its field: r = 255 with a = 128 gives 32640 & 0xF800, which is red
    // 15 of 31.
    if (a >= 250) return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
    if (a < 2) return 0;
    return static_cast<uint16_t>(((r * a) & 0xf800) | (((g * a) >> 5) & 0x07e0) | ((b * a) >> 11));
}

void kavoz_ram_dyn_set_pal(kavoz_ram *ram, const uint32_t *colours, int32_t count)
{
    if (ram == nullptr || ram->def == nullptr) return;
    const uint8_t bpp = ram->def->bpp;
    if (colours != nullptr) {
        if (bpp == 16) {
            // At 16 bpp only 16 entries are kept, converted to RGB565; a negative count copies
            // nothing.
            int32_t n = std::min<int32_t>(std::max<int32_t>(count, 0), 16);
            for (int32_t i = 0; i < n; ++i) ram->pal[i] = kavoz_spec_argb_to_rgb565(colours[i]);
        } else if (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 32) {
            int32_t n = std::min<int32_t>(std::max<int32_t>(count, 0), 256);
            for (int32_t i = 0; i < n; ++i) ram->pal[i] = colours[i];
        }
        // Entries past count keep their old values.
        return;
    }
    if (bpp == 16) {
        for (int i = 0; i < 16; ++i) ram->pal[i] = kavoz_spec_default_pal_565[i];
    } else if (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 32) {
        for (int i = 0; i < 16; ++i) ram->pal[i] = kavoz_spec_default_pal_argb[i];
        // At 8 bpp the default colours are also placed at 240-255.
        if (bpp == 8)
            for (int i = 0; i < 16; ++i) ram->pal[240 + i] = kavoz_spec_default_pal_argb[i];
    }
}

// ---------------------------------------------------------------- memory

uint8_t kavoz_vm_peek(const kavoz_ram *ram, int32_t address)
{
    // Out-of-range reads give 0 rather than failing.
    if (address < 0 || static_cast<uint32_t>(address) >= ram->length) return 0;
    return ram->gfx[address];
}

static inline uint8_t peek_wrap(const kavoz_ram *ram, uint32_t a)
{
    if (ram->length == 0) return 0;
    // Multi-byte reads wrap around the block: with length 100, peek2 at 99 takes its high byte
    // from address 0, and a negative address wraps as its unsigned value.
    return ram->gfx[a < ram->length ? a : a % ram->length];
}

int16_t kavoz_vm_peek2(const kavoz_ram *ram, int32_t address)
{
    uint32_t a = static_cast<uint32_t>(address);
    // Little-endian: the byte at address+1 is the high byte.
    return static_cast<int16_t>(peek_wrap(ram, a) | (peek_wrap(ram, a + 1) << 8));
}

uint32_t kavoz_vm_peek4(const kavoz_ram *ram, int32_t address)
{
    uint32_t a = static_cast<uint32_t>(address), v = 0;
    for (uint32_t i = 0; i < 4; ++i) v |= static_cast<uint32_t>(peek_wrap(ram, a + i)) << (8 * i);
    return v;
}

static inline bool in_range(const kavoz_ram *ram, int64_t address, int64_t length)
{
    // The check is done in 64 bits so address + length cannot overflow; a zero or negative length
    // is refused, and an out-of-range write is dropped whole rather than partly made.
    return address >= 0 && length > 0 && address + length <= static_cast<int64_t>(ram->length);
}

void kavoz_vm_poke(kavoz_ram *ram, int32_t address, int32_t value)
{
    if (in_range(ram, address, 1)) ram->gfx[address] = static_cast<uint8_t>(value);
}

void kavoz_vm_poke2(kavoz_ram *ram, int32_t address, int32_t value)
{
    if (!in_range(ram, address, 2)) return;
    ram->gfx[address] = static_cast<uint8_t>(value);
    ram->gfx[address + 1] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> 8);
}

void kavoz_vm_poke4(kavoz_ram *ram, int32_t address, int32_t value)
{
    if (!in_range(ram, address, 4)) return;
    for (int i = 0; i < 4; ++i) ram->gfx[address + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

void kavoz_vm_memset(kavoz_ram *ram, int32_t address, int32_t value, int32_t length)
{
    if (in_range(ram, address, length)) memset(ram->gfx + address, value & 0xFF, static_cast<size_t>(length));
}

void kavoz_vm_memcpy(kavoz_ram *ram, int32_t dest, int32_t src, int32_t length)
{
    // Both ranges must fit; memmove keeps overlapping copies correct.
    if (in_range(ram, dest, length) && in_range(ram, src, length))
        memmove(ram->gfx + dest, ram->gfx + src, static_cast<size_t>(length));
}

// ---------------------------------------------------------------- random

void kavoz_vm_update_prng(kavoz_ram *ram)
{
    uint32_t *s = ram->hwstate->rng_state;
    // Each step rotates word 1 by 16 bits and adds word 0, then adds the new word 1 into word 0.
    s[1] = rotl16(s[1]) + s[0];
    s[0] = s[0] + s[1];
}

float kavoz_vm_rnd(kavoz_ram *ram, float x)
{
    kavoz_vm_update_prng(ram);
    // x becomes 16.16 fixed point, with NaN mapped to 0 and values beyond int32 clamped.
    double v = static_cast<double>(x) * 65536.0;
    int32_t n;
    if (std::isnan(v))
        n = 0;
    else if (v >= 2147483647.0)
        n = INT32_MAX;
    else if (v <= -2147483648.0)
        n = INT32_MIN;
    else
        n = static_cast<int32_t>(v);
    // Zero, including NaN and |x| below 1/65536, returns 0 without dividing.
    if (n == 0) return 0.0f;
    // The result is state modulo n, scaled back: x = 1 gives n = 65536 and a result in [0, 1).
    uint32_t m = ram->hwstate->rng_state[1] % static_cast<uint32_t>(n);
    return static_cast<float>(m) / 65536.0f;
}

void kavoz_vm_srand(kavoz_ram *ram, uint32_t seed)
{
    // A zero seed is replaced by a fixed non-zero constant before 32 mixing rounds.
    if (seed == 0) seed = 0xdeadbeef;
    uint32_t t = seed ^ 0xbead29ba;
    for (int i = 0; i < 32; ++i) {
        t = rotl16(t) + seed;
        seed += t;
    }
    ram->hwstate->rng_state[0] = seed;
    ram->hwstate->rng_state[1] = t;
}

void kavoz_vm_rng_reset(kavoz_ram *ram)
{
    // A fixed start state, so the sequence repeats after each reset.
    ram->hwstate->rng_state[0] = 0x6ba94a83;
    ram->hwstate->rng_state[1] = 0xf28f1f8f;
}

// ---------------------------------------------------------------- palettes

uint32_t kavoz_ram_palrgb(kavoz_ram *ram, int32_t index, int32_t r, int32_t g, int32_t b, int32_t a)
{
    // Each channel is cut to 8 bits before packing.
    const uint32_t argb = (static_cast<uint32_t>(a & 0xFF) << 24) | (static_cast<uint32_t>(r & 0xFF) << 16) |
                          (static_cast<uint32_t>(g & 0xFF) << 8) | static_cast<uint32_t>(b & 0xFF);
    const uint8_t bpp = ram->def->bpp;
    const bool valid = index >= 0 && index <= 255;
    if (bpp == 16) {
        // At 16 bpp the colour is forced opaque, only indices 0-15 are stored, and the RGB565
        // value is returned even for an index that was not stored.
        uint16_t c = kavoz_spec_argb_to_rgb565(argb | 0xFF000000u);
        if (index >= 0 && index < 16) ram->pal[index] = c;
        return c;
    }
    if (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 32) {
        if (valid) ram->pal[index] = argb;
        // Indices outside 0-255 change nothing; 32 bpp returns the ARGB value and the other depths
        // return the index.
        return bpp == 32 ? argb : static_cast<uint32_t>(index);
    }
    return static_cast<uint32_t>(index);
}

int32_t kavoz_vm_find_pal(const kavoz_ram *ram, int32_t count, int32_t r, int32_t g, int32_t b, int32_t a)
{
    // The search covers at most 256 entries; a count of 0 or less returns index 0.
    count = std::min<int32_t>(count, 256);
    int32_t best = 0;
    int64_t best_d = INT64_MAX;
    const int32_t want[4] = {a, r, g, b};
    for (int32_t i = 0; i < count; ++i) {
        uint32_t c = ram->pal[i];
        int64_t dist = 0;
        for (int k = 0; k < 4; ++k) {
            // Squared distance over A, R, G and B, taken from ARGB entries.
            int64_t diff = static_cast<int64_t>((c >> (24 - 8 * k)) & 0xFF) - want[k];
            dist += diff * diff;
        }
        // A strict compare keeps the lowest index on ties, and an exact match ends the search.
        if (dist < best_d) {
            best_d = dist;
            best = i;
            if (dist == 0) break;
        }
    }
    return best;
}

void kavoz_spec_host_palette_defaults(uint32_t pal[256])
{
    static const uint32_t ext[16] = {
        0xff291814, 0xff111d35, 0xff422136, 0xff125359, 0xff742f29, 0xff49333b, 0xffa28879, 0xfff3ef7d,
        0xffbe1250, 0xffff6c24, 0xffa8e72e, 0xff00b543, 0xff065ab5, 0xff754665, 0xffff6e59, 0xffff9d81,
    };
    // Entries 144-239 are not written.
    for (int i = 0; i < 16; ++i) pal[i] = kavoz_spec_default_pal_argb[i];
    for (int i = 16; i < 128; ++i) pal[i] = 0;
    for (int i = 0; i < 16; ++i) pal[128 + i] = ext[i];
    for (int i = 0; i < 16; ++i) pal[240 + i] = kavoz_spec_default_pal_argb[i];
}

void kavoz_spec_host_pal_colours(uint32_t out[256], const uint32_t *colours, int32_t count, const uint32_t *fallback)
{
    int32_t n = colours ? std::min<int32_t>(std::max<int32_t>(count, 0), 256) : 0;
    // The first n entries come from colours and the rest from fallback, or 0 when there is no
    // fallback.
    for (int32_t i = 0; i < 256; ++i) out[i] = i < n ? colours[i] : (fallback ? fallback[i] : 0);
}

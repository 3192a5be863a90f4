#pragma once
// Carts: plain Lua files, text carts (.kvz) and built ROMs (.rom), loaded into
// a kavoz_cart whose header, palette, ROM image and code the VM copies.

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

struct kavoz_ramdef;
struct kavoz_vm;

// kavoz_cart.flags
#define KAVOZ_CART_FLAG_SFXD 0x1u         // sfx section is raw data (__sfxd__)
#define KAVOZ_CART_FLAG_MUSICD 0x2u       // music section is raw data (__musicd__)
#define KAVOZ_CART_FLAG_ROM_CODE 0x4u     // the code came from a ROM's code chunks and may be precompiled
#define KAVOZ_CART_FLAG_NOGFX 0x80000000u // "X-" spec with a zero field: no gfx, map or flags chunks

#define KAVOZ_CART_ERR_MAX 511

// No chunk payload, inflated payload or cart file may be larger than this.
#define KAVOZ_ROM_DATA_CAP (64u << 20)

// The header at the start of every ROM file and the first member of kavoz_cart.
// Every text field is NUL-terminated within its own bytes.
struct kavoz_cart_header {
    char specid[15];
    uint8_t version;
    char style[16];
    char name[32];
    char author[32];
    char desc[128];
    uint8_t reserved[32];
};
static_assert(sizeof(kavoz_cart_header) == 256, "cart header is 256 bytes");

// Region indexes of the ROM image (the first regions of VM RAM).
enum kavoz_rom_region {
    KAVOZ_ROM_REGION_GFX,
    KAVOZ_ROM_REGION_MAP,
    KAVOZ_ROM_REGION_FLAGS,
    KAVOZ_ROM_REGION_MUSIC,
    KAVOZ_ROM_REGION_SFX,
    KAVOZ_ROM_REGION_USER
};

// What the cart and ROM code needs to know about a display spec.
struct kavoz_rom_layout {
    uint32_t off[6]; // sprite sheet, map, flags, music, sfx, user data (= ROM size)
    uint32_t tile_count;
    uint32_t map_w, map_h;
    uint32_t sheet_h; // sprite sheet height in pixels
    uint32_t pitch;   // bytes per sheet row
    uint8_t bpp;
};
inline uint32_t kavoz_rom_layout_size(const kavoz_rom_layout *l) { return l->off[KAVOZ_ROM_REGION_USER]; }
// Bytes of one region (GFX .. SFX); 0 when the offsets are out of order.
uint32_t kavoz_rom_region_size(const kavoz_rom_layout *l, int region);

// Where the lines of a code section came from in its cart file, for
// messages: runs of chunk lines, each from `chunk_line` up to the next run's.
// A plain run follows the file line by line from `file_line`; every line a
// directive ("#include", "#blob") added sits at the directive's line.
struct kavoz_cart_line_run {
    uint32_t chunk_line, file_line;
    uint32_t directive;
};
struct kavoz_cart_lines {
    kavoz_cart_line_run *runs; // null for code that is not from a text cart
    uint32_t count;
};
// The file line of a chunk line; 0 when the map knows none.
uint32_t kavoz_cart_file_line(const kavoz_cart_lines *lines, uint32_t chunk_line);

// Counts lines as Lua does: "\n", "\r", "\r\n" and "\n\r" each end one line.
struct kavoz_line_counter {
    uint32_t line = 1;
    char open = 0; // the break character just seen, which its partner may complete
    void advance(const char *s, size_t n)
    {
        for (size_t i = 0; i < n; i++) {
            char c = s[i];
            if (c != '\n' && c != '\r') {
                open = 0;
            } else if (open && c != open) {
                open = 0;
            } else {
                line++;
                open = c;
            }
        }
    }
    // The line a text starting with `c` begins on: the one before when `c`
    // completes the break just seen (the LF of a CR LF).
    uint32_t lineOf(char c) const { return open && (c == '\n' || c == '\r') && c != open ? line - 1 : line; }
};

struct kavoz_cart_file_id {
    uint64_t dev, ino;
};

struct kavoz_cart {
    kavoz_cart_header header;
    uint32_t pal_size;          // palette bytes (4 per colour)
    uint32_t *pal;              // ARGB colours
    const kavoz_ramdef *ramdef; // null without a recognised spec
    kavoz_rom_layout layout;    // valid when ramdef is set
    uint8_t *rom;               // ROM image, layout ROM size bytes
    uint8_t err;
    char *errtxt;
    uint32_t flags;
    char *name, *dir, *path;
    char *svc_code;
    uint32_t svc_len;
    char *lua_code;
    uint32_t lua_len;
    kavoz_cart_lines lua_lines, svc_lines;
    uint32_t png_size; // bytes of "#png" data, 0 when none
    // The files a text cart's "#include", "#png" and "#blob" lines read, by
    // device and inode (a build writes over none of them).
    kavoz_cart_file_id *read_files;
    uint32_t read_count;
};

// Loads `name` from directory `dir` (either may be null). Returns null only
// when the record cannot be allocated; check err/errtxt. A text cart that
// loads without error is also written as a ROM beside itself.
kavoz_cart *kavoz_cart_load(kavoz_vm *vm, const char *name, const char *dir);
// The same for a cart name that a cart asked for: names that are absolute or
// hold a ".." component fail with "EBA:bad cart name:%s".
kavoz_cart *kavoz_cart_load_checked(kavoz_vm *vm, const char *name, const char *dir);
void kavoz_cart_delete(kavoz_cart *cart);

// Records the first error (at most 511 characters); every call is logged.
void kavoz_cart_set_error(kavoz_cart *cart, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// True for a non-empty relative name without "." or ".." escape: no leading
// '/' or '\\' and no ".." path component.
bool kavoz_cart_name_is_safe(const char *name);

// Looks up the display spec id for the cart: sets ramdef and layout, or clears both.
bool kavoz_cart_set_spec(kavoz_vm *vm, kavoz_cart *cart, const char *specid);
// Builds the layout the cart code needs from a display spec.
bool kavoz_rom_layout_of(const kavoz_ramdef *def, kavoz_rom_layout *out);

// Parses text-cart bytes into the cart (header lines, sections, directives) and
// decodes the data sections into the ROM image. Does not write a ROM.
void kavoz_cart_parse_text(kavoz_vm *vm, kavoz_cart *cart, const char *data, size_t size);

// Sprite-sheet decoding of "#png" data: fills `rows` rows of `pitch` bytes at
// `bpp` bits per pixel (premultiplied alpha when asked). Installed by the image
// layer; without one the sheet stays zero.
typedef bool (*kavoz_cart_png_decoder)(const uint8_t *data, uint32_t len, uint8_t bpp, bool premultiplied, uint8_t *dst,
                                       uint32_t pitch, uint32_t rows);
kavoz_cart_png_decoder kavoz_cart_set_png_decoder(kavoz_cart_png_decoder fn);

// A "#blob" codec ('e' IMA ADPCM, 'g' G.711 A-law, 'o' Opus). begin may be
// null; encode returns the bytes written to dst (at most cap) or -1.
struct kavoz_cart_blob_codec {
    bool (*begin)(void **state);
    long (*encode)(void *state, const uint8_t *src, uint32_t n, uint8_t *dst, uint32_t cap);
    void (*end)(void *state);
};
// Installs (or with null removes) the codec of one letter; 'z' is built in.
void kavoz_cart_set_blob_codec(char letter, const kavoz_cart_blob_codec *codec);

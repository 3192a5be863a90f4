// Text carts (.kvz): header lines, sections and their "#include", "#png"
// and "#blob" lines, decoded into the cart's ROM image.
#include "cart/cart.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "base/io.h"
#include "cart/cart_internal.h"
#include "cart/sections.h"
#include "display/ram.h"

// ---------------------------------------------------------------- seams

static kavoz_cart_png_decoder s_png_decoder = nullptr;

kavoz_cart_png_decoder kavoz_cart_set_png_decoder(kavoz_cart_png_decoder fn)
{
    kavoz_cart_png_decoder old = s_png_decoder;
    s_png_decoder = fn;
    return old;
}

static const kavoz_cart_blob_codec *s_codecs[3]; // 'e', 'g', 'o'

static int codec_slot(char letter)
{
    switch (letter) {
    case 'e': return 0;
    case 'g': return 1;
    case 'o': return 2;
    default: return -1;
    }
}

void kavoz_cart_set_blob_codec(char letter, const kavoz_cart_blob_codec *codec)
{
    int i = codec_slot(letter);
    if (i >= 0) s_codecs[i] = codec;
}

// ---------------------------------------------------------------- text carts

namespace {

enum Section { SEC_LUA, SEC_SVC, SEC_GFX, SEC_PAL, SEC_MAP, SEC_GFF, SEC_SFX, SEC_MUSIC, SEC_COUNT, SEC_NONE = -1 };

// The text of one section. Plain lines follow each other in the cart file, so
// the text stays a view of the file until a directive (or a section given
// twice) needs text of its own; only then is it copied.
struct SectionText {
    const char *view = nullptr;
    size_t view_len = 0;
    std::string own;
    bool owned = false;

    void append_line(const char *s, size_t n)
    {
        if (!owned && (view_len == 0 || view + view_len == s)) {
            if (view_len == 0) view = s;
            view_len += n;
        } else {
            str().append(s, n);
        }
    }
    std::string &str()
    {
        if (!owned) {
            own.assign(view ? view : "", view_len);
            owned = true;
        }
        return own;
    }
    const char *data() const { return owned ? own.data() : view ? view : ""; }
    size_t size() const { return owned ? own.size() : view_len; }

    // Code sections: where each of their lines came from.
    kavoz_line_counter lines;
    std::vector<kavoz_cart_line_run> runs;
    // Notes that what comes next starts at the current line and comes from
    // `file_line` (a directive's lines all sit there).
    void note(uint32_t file_line, bool directive)
    {
        const uint32_t at = lines.line;
        if (!runs.empty()) {
            const kavoz_cart_line_run &last = runs.back();
            if (at <= last.chunk_line) return; // a line keeps the place it began at
            if (!directive && !last.directive && file_line - last.file_line == at - last.chunk_line) return;
        }
        runs.push_back({at, file_line, directive ? 1u : 0u});
    }
};

struct Parse {
    kavoz_vm *vm;
    kavoz_cart *cart;
    SectionText text[SEC_COUNT];
    bool present[SEC_COUNT] = {};
    int cur = SEC_NONE;
    kavoz_line_counter file; // the line of the cart file being read
};

// Length of `s` (n bytes) without trailing NUL, LF, CR and blanks.
size_t trimmed_len(const char *s, size_t n)
{
    while (n > 0 && (s[n - 1] == 0 || s[n - 1] == '\n' || s[n - 1] == '\r' || s[n - 1] == ' ')) n--;
    return n;
}

bool starts(const char *s, size_t n, const char *prefix)
{
    size_t k = strlen(prefix);
    return n >= k && memcmp(s, prefix, k) == 0;
}

void set_marker(Parse &p, const char *t, size_t n)
{
    static const struct {
        const char *tag;
        int sec;
        uint32_t flag;
    } tags[] = {
        {"__lua__", SEC_LUA, 0},
        {"__svc__", SEC_SVC, 0},
        {"__gfx__", SEC_GFX, 0},
        {"__pal__", SEC_PAL, 0},
        {"__map__", SEC_MAP, 0},
        {"__gff__", SEC_GFF, 0},
        {"__sfx__", SEC_SFX, 0},
        {"__music__", SEC_MUSIC, 0},
        {"__sfxd__", SEC_SFX, KAVOZ_CART_FLAG_SFXD},
        {"__musicd__", SEC_MUSIC, KAVOZ_CART_FLAG_MUSICD},
    };
    p.cur = SEC_NONE;
    for (const auto &tg : tags) {
        if (starts(t, n, tg.tag)) {
            p.cur = tg.sec;
            p.present[tg.sec] = true;
            p.cart->flags |= tg.flag;
            return;
        }
    }
}

// Reads a decimal field; stops at the first non-digit; saturates.
const char *read_num(const char *s, const char *end, long *out, bool *any)
{
    long v = 0;
    *any = false;
    while (s < end && *s >= '0' && *s <= '9') {
        if (v < 100000) v = v * 10 + (*s - '0');
        s++;
        *any = true;
    }
    *out = v;
    return s;
}

// "X-%dx%d_%d" with three fields of which one is 0.
bool xspec_has_zero(const char *id)
{
    size_t n = strlen(id);
    const char *s = id + 2, *end = id + n;
    if (n < 2 || memcmp(id, "X-", 2)) return false;
    long w, h, b;
    bool a1, a2, a3;
    s = read_num(s, end, &w, &a1);
    if (!a1 || s >= end || *s++ != 'x') return false;
    s = read_num(s, end, &h, &a2);
    if (!a2 || s >= end || *s++ != '_') return false;
    read_num(s, end, &b, &a3);
    return a3 && (w == 0 || h == 0 || b == 0);
}

void copy_field(char *dst, size_t cap, const char *s, size_t n)
{
    if (n > cap - 1) n = cap - 1;
    memcpy(dst, s, n);
    dst[n] = 0;
}

void header_line(Parse &p, const char *t, size_t n)
{
    kavoz_cart_header &h = p.cart->header;
    if (starts(t, n, "kavoz-") || starts(t, n, "X-")) {
        copy_field(h.specid, sizeof h.specid, t, n);
        kavoz_cart_set_spec(p.vm, p.cart, h.specid);
        if (xspec_has_zero(h.specid))
            p.cart->flags |= KAVOZ_CART_FLAG_NOGFX;
        else
            p.cart->flags &= ~KAVOZ_CART_FLAG_NOGFX;
        return;
    }
    if (starts(t, n, "version ")) {
        const char *s = t + 8, *end = t + n;
        while (s < end && *s == ' ') s++;
        bool neg = s < end && *s == '-';
        if (s < end && (*s == '-' || *s == '+')) s++;
        uint32_t v = 0;
        while (s < end && *s >= '0' && *s <= '9') v = v * 10 + (uint32_t)(*s++ - '0');
        h.version = (uint8_t)(neg ? 0u - v : v);
        return;
    }
    static const struct {
        const char *key;
        size_t off, cap;
    } keys[] = {
        {"style", offsetof(kavoz_cart_header, style), sizeof h.style},
        {"name", offsetof(kavoz_cart_header, name), sizeof h.name},
        {"author", offsetof(kavoz_cart_header, author), sizeof h.author},
        {"desc", offsetof(kavoz_cart_header, desc), sizeof h.desc},
    };
    for (const auto &k : keys) {
        if (!starts(t, n, k.key)) continue;
        size_t skip = strlen(k.key) + 1; // the key and one separator
        const char *v = t + (skip < n ? skip : n);
        copy_field((char *)&h + k.off, k.cap, v, n - (size_t)(v - t));
        return;
    }
}

// The file name of a directive: the rest of the line without trailing blanks,
// CR, LF and NUL. Unsafe names (absolute, "..") are refused with an error.
// Reads the file a directive names into *data; a file larger than `most`
// bytes is refused before it is read (the section would outgrow a ROM).
// What a section that holds `size` bytes may still take.
size_t section_room(size_t size) { return size < KAVOZ_ROM_DATA_CAP ? KAVOZ_ROM_DATA_CAP - size : 0; }

// Keeps which file a directive read, once each.
void note_read_file(kavoz_cart *cart, const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0) return;
    const kavoz_cart_file_id id{(uint64_t)st.st_dev, (uint64_t)st.st_ino};
    for (uint32_t i = 0; i < cart->read_count; i++)
        if (cart->read_files[i].dev == id.dev && cart->read_files[i].ino == id.ino) return;
    auto *grown = (kavoz_cart_file_id *)realloc(cart->read_files, (cart->read_count + 1) * sizeof id);
    if (!grown) return;
    cart->read_files = grown;
    cart->read_files[cart->read_count++] = id;
}

bool directive_file(Parse &p, const char *s, size_t n, std::string *data, size_t most)
{
    std::string fname(s, trimmed_len(s, n));
    if (!kavoz_cart_name_is_safe(fname.c_str())) {
        kavoz_cart_set_error(p.cart, "EBA:bad file name:%s", fname.c_str());
        return false;
    }
    std::string path = std::string(p.cart->dir ? p.cart->dir : "") + fname;
    int rc = kavoz_cart_read_file(path.c_str(), path.c_str(), data, most);
    if (rc == -1) {
        kavoz_cart_set_error(p.cart, "ENE:%s", path.c_str());
        return false;
    }
    if (rc == -3) {
        kavoz_cart_set_error(p.cart, "EIE:section too large:%s", path.c_str());
        return false;
    }
    if (rc) {
        kavoz_cart_set_error(p.cart, "EIE:read file err:%s", path.c_str());
        return false;
    }
    note_read_file(p.cart, path.c_str());
    return true;
}

void append_literal(std::string &out, const uint8_t *d, size_t n)
{
    static const char hex[] = "0123456789ABCDEF";
    out.reserve(out.size() + n * 4 + 2);
    out += '"';
    for (size_t i = 0; i < n; i++) {
        char b[4] = {'\\', 'x', hex[d[i] >> 4], hex[d[i] & 15]};
        out.append(b, 4);
    }
    out += '"';
}

long zlib_encode(void *, const uint8_t *src, uint32_t n, uint8_t *dst, uint32_t cap)
{
    unsigned long len = cap;
    return kavoz_zlib_compress2(dst, &len, src, n, 9) == Z_OK ? (long)len : -1;
}

const kavoz_cart_blob_codec s_zlib_codec = {nullptr, zlib_encode, nullptr};

void blob_line(Parse &p, std::string &sec, const char *s, size_t n)
{
    const char *end = s + n;
    std::string codec;
    long count = 0;
    const char *file = s;
    if (s < end && *s == ':') {
        const char *c1 = (const char *)memchr(s + 1, ':', (size_t)(end - s - 1));
        if (!c1) return;
        codec.assign(s + 1, c1);
        bool any;
        const char *c2 = read_num(c1 + 1, end, &count, &any);
        if (c2 >= end || *c2 != ':') return;
        file = c2 + 1;
        if (file < end) file++; // one separator
    }
    size_t flen = (size_t)(end - file);
    if (trimmed_len(file, flen) == 0) return; // no file name: line dropped
    char c = codec.empty() ? 0 : codec[0];
    const kavoz_cart_blob_codec *cd = nullptr;
    bool known = true;
    if (c == 'z')
        cd = &s_zlib_codec;
    else if (codec_slot(c) >= 0)
        cd = s_codecs[codec_slot(c)];
    else if (c != 'm')
        known = false;
    const bool raw = !known || count <= 0;
    std::string data;
    // Written out as it is, each byte takes four bytes of text; what a codec
    // makes is weighed as it comes.
    const size_t room = section_room(sec.size());
    if (!directive_file(p, file, flen, &data, !raw ? KAVOZ_ROM_DATA_CAP : room >= 2 ? (room - 2) / 4 : 0)) return;
    const uint8_t *d = (const uint8_t *)data.data();
    if (raw) {
        append_literal(sec, d, data.size());
        return;
    }
    if (!cd) { // "m", or a codec this build has no encoder for
        kavoz_cart_set_error(p.cart, "encode error");
        return;
    }
    void *state = nullptr;
    if (cd->begin && !cd->begin(&state)) {
        kavoz_cart_set_error(p.cart, c == 'o' ? "opus encoder create fail" : "encode error");
        return;
    }
    bool pieces = codec.size() > 1 && codec[1] == 'a';
    size_t step = (size_t)count;
    std::string out;
    const size_t start = sec.size();
    // The whole-file form encodes once (even an empty file); pieces cover the file.
    for (size_t at = 0; pieces ? at < data.size() : at == 0; at += pieces ? step : 1) {
        if (sec.size() + out.size() > KAVOZ_ROM_DATA_CAP) { // small pieces grow the text the most
            kavoz_cart_set_error(p.cart, "EIE:section too large:%s%.*s", p.cart->dir ? p.cart->dir : "",
                                 (int)trimmed_len(file, flen), file);
            sec.resize(start);
            out.clear();
            break;
        }
        size_t m = pieces && data.size() - at > step ? step : data.size() - at;
        std::string buf(m + 2048, '\0');
        long r = cd->encode(state, d + at, (uint32_t)m, (uint8_t *)&buf[0], (uint32_t)buf.size());
        if (r < 0 || (size_t)r > buf.size()) {
            kavoz_cart_set_error(p.cart, "encode error");
            break;
        }
        if (pieces) {
            append_literal(sec, (const uint8_t *)buf.data(), (size_t)r);
            sec += ',';
        } else {
            append_literal(out, (const uint8_t *)buf.data(), (size_t)r);
        }
    }
    if (cd->end) cd->end(state);
    if (!pieces && !p.cart->err) sec += out;
}

} // namespace

static void append_section_line(Parse &p, SectionText &sec, const char *s, size_t n);

// Appends one line of a section; for code, also where its lines came from.
static void _cart_dealwith_include(Parse &p, SectionText &sec, const char *s, size_t n)
{
    if (&sec != &p.text[SEC_LUA] && &sec != &p.text[SEC_SVC]) return append_section_line(p, sec, s, n);
    const bool png = starts(s, n, "#png ");
    const bool directive = png || starts(s, n, "#include ") || starts(s, n, "#blob ");
    const size_t runs = sec.runs.size();
    // (the LF of a CR LF whose CR did not reach the section, as after a
    // section's own line, still sits on the CR's line)
    const uint32_t fileLine = p.file.lineOf(n ? s[0] : 0);
    sec.note(fileLine, directive);
    size_t before = sec.size();
    append_section_line(p, sec, s, n);
    if (png) { // the text was replaced
        sec.lines = kavoz_line_counter();
        sec.runs.assign(1, {1, fileLine, 1});
        before = 0;
    } else if (sec.size() == before) { // nothing came of the line
        sec.runs.resize(runs);
    }
    sec.lines.advance(sec.data() + before, sec.size() - before);
}

// Appends one section line, handling "#include", "#png" and "#blob".
static void append_section_line(Parse &p, SectionText &sec, const char *s, size_t n)
{
    if (starts(s, n, "#include ")) {
        if (n < 10) return;
        std::string data;
        if (directive_file(p, s + 9, n - 9, &data, section_room(sec.size()))) sec.str() += data;
        return;
    }
    if (starts(s, n, "#png ")) {
        if (n < 6) return;
        std::string data;
        if (directive_file(p, s + 5, n - 5, &data, KAVOZ_ROM_DATA_CAP)) {
            sec.own = std::move(data);
            sec.owned = true;
            p.cart->png_size = (uint32_t)sec.own.size();
        }
        return;
    }
    if (starts(s, n, "#blob ")) {
        blob_line(p, sec.str(), s + 6, n - 6);
        return;
    }
    sec.append_line(s, n);
}

// The line map of the code as copied (which ends at its first zero byte).
static bool lines_copy(const SectionText &s, const char *code, uint32_t len, kavoz_cart_lines *out)
{
    kavoz_line_counter lines;
    lines.advance(code, len);
    size_t n = 0;
    while (n < s.runs.size() && s.runs[n].chunk_line <= lines.line) n++;
    if (n == 0) return true;
    out->runs = (kavoz_cart_line_run *)malloc(n * sizeof(kavoz_cart_line_run));
    if (!out->runs) return false;
    memcpy(out->runs, s.runs.data(), n * sizeof(kavoz_cart_line_run));
    out->count = (uint32_t)n;
    return true;
}

static char *code_copy(const SectionText &s, uint32_t *len)
{
    char *c = (char *)malloc(s.size() + 1);
    if (!c) return nullptr;
    memcpy(c, s.data(), s.size());
    c[s.size()] = 0;
    *len = (uint32_t)strlen(c);
    return c;
}

static void decode_sections(Parse &p)
{
    kavoz_cart *cart = p.cart;
    const kavoz_rom_layout &l = cart->layout;
    uint32_t rom_size = kavoz_rom_layout_size(&l);
    cart->rom = (uint8_t *)calloc(1, rom_size ? rom_size : 1);
    if (!cart->rom) {
        kavoz_cart_set_error(cart, "EOMM");
        return;
    }
    auto region = [&](int r, uint64_t want) -> uint32_t {
        uint64_t n = kavoz_rom_region_size(&l, r);
        return (uint32_t)(want < n ? want : n);
    };
    auto txt = [&](int s) { return p.text[s].data(); };
    auto tlen = [&](int s) { return p.text[s].size(); };
    // An empty text must not fall back to strlen(): pass a length only when there is one.
    if (p.present[SEC_PAL]) {
        cart->pal = (uint32_t *)calloc(256, 4);
        if (!cart->pal) return kavoz_cart_set_error(cart, "EOMM");
        cart->pal_size = 4 * (tlen(SEC_PAL) ? kavoz_util_str_2_pal(txt(SEC_PAL), tlen(SEC_PAL), cart->pal, 256) : 0);
    }
    uint8_t *gfx = cart->rom + l.off[KAVOZ_ROM_REGION_GFX];
    if (cart->png_size) {
        bool ok = false;
        if (s_png_decoder)
            ok = s_png_decoder((const uint8_t *)p.text[SEC_GFX].data(), (uint32_t)tlen(SEC_GFX), l.bpp, l.bpp != 32,
                               gfx, l.pitch, region(KAVOZ_ROM_REGION_GFX, UINT64_MAX) / (l.pitch ? l.pitch : 1));
        if (!ok) {
            memset(gfx, 0, kavoz_rom_region_size(&l, KAVOZ_ROM_REGION_GFX));
            kavoz_Error("cart png decode failed");
        }
    } else if (tlen(SEC_GFX)) {
        if (l.bpp == 4)
            kavoz_util_str_2_spr(txt(SEC_GFX), tlen(SEC_GFX), gfx,
                                 region(KAVOZ_ROM_REGION_GFX, (uint64_t)l.tile_count * 32));
        else
            kavoz_util_str_2_data(txt(SEC_GFX), tlen(SEC_GFX), gfx,
                                  region(KAVOZ_ROM_REGION_GFX, (uint64_t)l.tile_count * 64 * l.bpp / 8));
    }
    if (tlen(SEC_MAP))
        kavoz_util_str_2_data(txt(SEC_MAP), tlen(SEC_MAP), cart->rom + l.off[KAVOZ_ROM_REGION_MAP],
                              region(KAVOZ_ROM_REGION_MAP, (uint64_t)l.map_w * l.map_h * 2));
    if (tlen(SEC_GFF))
        kavoz_util_str_2_data(txt(SEC_GFF), tlen(SEC_GFF), cart->rom + l.off[KAVOZ_ROM_REGION_FLAGS],
                              region(KAVOZ_ROM_REGION_FLAGS, l.tile_count < 1024 ? l.tile_count : 1024));
    uint8_t *sfx = cart->rom + l.off[KAVOZ_ROM_REGION_SFX];
    uint32_t sfx_room = region(KAVOZ_ROM_REGION_SFX, KAVOZ_SFX_RECORDS * KAVOZ_SFX_RECORD_SIZE);
    if (cart->flags & KAVOZ_CART_FLAG_SFXD) {
        if (tlen(SEC_SFX)) kavoz_util_str_2_data(txt(SEC_SFX), tlen(SEC_SFX), sfx, sfx_room);
    } else if (p.present[SEC_SFX]) {
        // str_2_sfx also presets the speed byte of every record.
        uint32_t recs = sfx_room / KAVOZ_SFX_RECORD_SIZE;
        if (tlen(SEC_SFX))
            kavoz_util_str_2_sfx(txt(SEC_SFX), tlen(SEC_SFX), sfx, recs);
        else
            kavoz_util_str_2_sfx("", 1, sfx, recs);
    }
    uint8_t *music = cart->rom + l.off[KAVOZ_ROM_REGION_MUSIC];
    uint32_t music_room = region(KAVOZ_ROM_REGION_MUSIC, KAVOZ_MUSIC_PATTERNS * KAVOZ_MUSIC_PATTERN_SIZE);
    if (tlen(SEC_MUSIC)) {
        if (cart->flags & KAVOZ_CART_FLAG_MUSICD)
            kavoz_util_str_2_data(txt(SEC_MUSIC), tlen(SEC_MUSIC), music, music_room);
        else
            kavoz_util_str_2_music(txt(SEC_MUSIC), tlen(SEC_MUSIC), music, music_room / KAVOZ_MUSIC_PATTERN_SIZE);
    }
}

void kavoz_cart_parse_text(kavoz_vm *vm, kavoz_cart *cart, const char *data, size_t size)
{
    if (!cart) return;
    Parse p;
    p.vm = vm;
    p.cart = cart;
    size_t at = 0;
    while (at < size) {
        size_t e = at;
        while (e < size && data[e] != '\n' && data[e] != '\r') e++;
        size_t n = (e < size ? e + 1 : e) - at; // the piece keeps one terminator
        const char *s = data + at;
        size_t t = trimmed_len(s, n);
        if (t >= 4 && s[0] == '_' && s[1] == '_') {
            set_marker(p, s, t);
        } else if (p.cur != SEC_NONE) {
            if (!(p.cur == SEC_GFX && cart->png_size)) _cart_dealwith_include(p, p.text[p.cur], s, n);
        } else {
            header_line(p, s, t);
        }
        p.file.advance(s, n);
        at += n;
    }
    if (p.present[SEC_LUA] && (!(cart->lua_code = code_copy(p.text[SEC_LUA], &cart->lua_len)) ||
                               !lines_copy(p.text[SEC_LUA], cart->lua_code, cart->lua_len, &cart->lua_lines)))
        kavoz_cart_set_error(cart, "EOMM");
    if (p.present[SEC_SVC] && (!(cart->svc_code = code_copy(p.text[SEC_SVC], &cart->svc_len)) ||
                               !lines_copy(p.text[SEC_SVC], cart->svc_code, cart->svc_len, &cart->svc_lines)))
        kavoz_cart_set_error(cart, "EOMM");
    bool data_sections = p.present[SEC_GFX] || p.present[SEC_MAP] || p.present[SEC_GFF] || p.present[SEC_SFX] ||
                         p.present[SEC_MUSIC] || p.present[SEC_PAL];
    if (data_sections && cart->ramdef) decode_sections(p);
}

/*
 * Turns the hexadecimal text of cart data sections into binary and re-lays tiled buffers to a new
 * row width. The palette decoder packs colours into 32-bit values. The sprite and raw-byte
 * decoders share str_2_nibbles and differ only in nibble order. The sfx and music decoders share
 * for_each_line, which hands each trimmed line to a callback that skips lines too short to parse.
 */
#include "cart/sections.h"

#include <stdlib.h>
#include <string.h>

bool kavoz_util_is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int kavoz_util_hexval(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

// A null text counts as empty; a length of 0 means the text is NUL-terminated and strlen supplies
// its length.
static size_t text_len(const char *text, size_t len)
{
    if (!text) return 0;
    return len ? len : strlen(text);
}

uint32_t kavoz_util_str_2_pal(const char *text, size_t len, uint32_t *dst, uint32_t capacity)
{
    len = text_len(text, len);
    if (!dst) return 0;
    uint32_t n = 0;
    size_t i = 0;
    while (i < len && n < capacity) {
        if (text[i] != '#') {
            i++;
            continue;
        }
        i++;
        uint32_t v = 0;
        int pairs = 0;
        while (pairs < 4 && i + 1 < len && kavoz_util_is_hex(text[i]) && kavoz_util_is_hex(text[i + 1])) {
            v = (v << 8) | (uint32_t)(kavoz_util_hexval(text[i]) << 4 | kavoz_util_hexval(text[i + 1]));
            i += 2;
            pairs++;
        }
        // Each '#' yields one colour, even with no digits: "#ff0000" packs three pairs to 0xff0000
        // and gains alpha, giving 0xffff0000, while "#11223344" is kept as it is.
        if (pairs < 4) v |= 0xff000000u;
        dst[n++] = v;
    }
    return n;
}

// Pairs of characters, blanks, control characters and bytes above 127 skipped
// before each pair; the second character of a pair is taken as it is.
static uint32_t str_2_nibbles(const char *text, size_t len, uint8_t *dst, uint32_t capacity, bool low_first)
{
    len = text_len(text, len);
    if (!dst) return 0;
    uint32_t n = 0;
    size_t i = 0;
    while (i < len && n < capacity) {
        unsigned char c = (unsigned char)text[i];
        // Only a pair's first character is filtered; a non-hex second character reads as 0, and a
        // lone final digit pairs with 0.
        if (c <= 32 || c > 127) {
            i++;
            continue;
        }
        int a = kavoz_util_hexval((char)c);
        int b = i + 1 < len ? kavoz_util_hexval(text[i + 1]) : 0;
        // For the text "1f", low_first gives 0xf1 (left pixel in the low nibble) and the plain
        // data order gives 0x1f.
        dst[n++] = (uint8_t)(low_first ? (a | b << 4) : (a << 4 | b));
        i += 2;
    }
    return n;
}

uint32_t kavoz_util_str_2_spr(const char *text, size_t len, uint8_t *dst, uint32_t capacity)
{
    return str_2_nibbles(text, len, dst, capacity, true);
}

uint32_t kavoz_util_str_2_data(const char *text, size_t len, uint8_t *dst, uint32_t capacity)
{
    return str_2_nibbles(text, len, dst, capacity, false);
}

static int hex2(const char *p) { return kavoz_util_hexval(p[0]) << 4 | kavoz_util_hexval(p[1]); }

// Calls fn(line, trimmed length) for every LF- or CR-terminated line; stops when fn returns false.
template <typename Fn> static void for_each_line(const char *text, size_t len, Fn fn)
{
    size_t start = 0;
    while (start < len) {
        size_t end = start;
        while (end < len && text[end] != '\n' && text[end] != '\r') end++;
        size_t t = end - start;
        while (t > 0) {
            char c = text[start + t - 1];
            // A CR LF ending yields an extra empty line for the LF, which every caller here drops
            // as too short.
            if (c == '\0' || c == ' ' || c == '\r' || c == '\n')
                t--;
            else
                break;
        }
        if (!fn(text + start, t)) return;
        start = end + 1;
    }
}

uint32_t kavoz_util_str_2_sfx(const char *text, size_t len, uint8_t *dst, uint32_t capacity)
{
    if (!dst) return 0;
    // dst must hold capacity whole records; byte 65 of each is preset to 16, so records no line
    // reaches keep it, while a parsed line overwrites it from its header.
    for (uint32_t r = 0; r < capacity; r++) dst[r * KAVOZ_SFX_RECORD_SIZE + 65] = 16;
    len = text_len(text, len);
    uint32_t n = 0;
    for_each_line(text, len, [&](const char *line, size_t t) {
        if (n >= capacity) return false;
        // 168 is 8 header digits plus 32 notes of 5 digits; shorter lines are skipped without
        // using a record.
        if (t < 168) return true;
        uint8_t *rec = dst + (size_t)n * KAVOZ_SFX_RECORD_SIZE;
        for (int k = 0; k < 4; k++) rec[64 + k] = (uint8_t)hex2(line + 2 * k);
        const char *p = line + 8;
        for (int note = 0; note < 32; note++, p += 5) {
            int pitch = hex2(p);
            int wave = kavoz_util_hexval(p[2]);
            int vol = kavoz_util_hexval(p[3]);
            int fx = kavoz_util_hexval(p[4]);
            // Note text "18950" (pitch 0x18, wave 9, volume 5, fx 0) packs to 0x8A58: wave 9 puts
            // its low bits (1) at bit 6 and sets bit 15; it is stored low byte first as 0x58,
            // 0x8A.
            uint16_t w = (uint16_t)((pitch & 0x3f) | (wave & 7) << 6 | (vol & 7) << 9 | (fx & 7) << 12 |
                                    (wave >= 8 ? 0x8000 : 0));
            rec[note * 2] = (uint8_t)(w & 0xff);
            rec[note * 2 + 1] = (uint8_t)(w >> 8);
        }
        n++;
        return true;
    });
    return n;
}

uint32_t kavoz_util_str_2_music(const char *text, size_t len, uint8_t *dst, uint32_t capacity)
{
    if (!dst) return 0;
    len = text_len(text, len);
    uint32_t n = 0;
    for_each_line(text, len, [&](const char *line, size_t t) {
        if (n >= capacity) return false;
        // Two flag digits, one separator character that is never checked, then four channel pairs
        // at offsets 3 to 10.
        if (t < 11) return true;
        int flag = hex2(line);
        uint8_t *pat = dst + (size_t)n * KAVOZ_MUSIC_PATTERN_SIZE;
        for (int k = 0; k < 4; k++) {
            int ch = hex2(line + 3 + 2 * k);
            // Bit k of the flag becomes bit 7 of channel k: "05 41424344" gives C1 42 C3 44.
            pat[k] = (uint8_t)((ch & 0x7f) | ((flag >> k) & 1) << 7);
        }
        n++;
        return true;
    });
    return n;
}

bool kavoz_util_memory_adj(uint8_t *buf, size_t len, uint32_t blocks, uint32_t unit, uint32_t lines,
                           uint32_t old_per_row, uint32_t new_per_row)
{
    if (old_per_row == new_per_row) return true;
    // Zero sizes or a null buffer leave the buffer untouched and still report success.
    if (!buf || !len || !unit || !lines || !old_per_row || !new_per_row) return true;
    uint8_t *scratch = (uint8_t *)calloc(1, len);
    if (!scratch) return false;
    const uint64_t old_line = (uint64_t)unit * old_per_row, new_line = (uint64_t)unit * new_per_row;
    for (uint32_t i = 0; i < blocks; i++) {
        uint64_t ocol = i % old_per_row, orow = i / old_per_row;
        uint64_t ncol = i % new_per_row, nrow = i / new_per_row;
        for (uint32_t l = 0; l < lines; l++) {
            uint64_t src = (orow * lines + l) * old_line + ocol * unit;
            uint64_t dst = (nrow * lines + l) * new_line + ncol * unit;
            // The first copy that would leave the buffer ends all copying; tiles not yet moved
            // stay zero, and true is still returned.
            if (src + unit > len || dst + unit > len) goto done;
            memcpy(scratch + dst, buf + src, unit);
        }
    }
done:
    memcpy(buf, scratch, len);
    free(scratch);
    return true;
}

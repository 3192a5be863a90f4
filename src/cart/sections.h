#pragma once
// Text decoders for the data sections of a text cart (__pal__, __gfx__, __map__,
// __gff__, __sfx__, __music__ ...) and the tiled-buffer re-layout helper.
//
// Every decoder takes (text, length or 0 for the string length, destination,
// capacity) and returns the count written: colours for the palette, bytes for
// sprite and raw data, records for sfx and patterns for music. None reads past
// `length` or writes past the capacity.

#include <stddef.h>
#include <stdint.h>

// Bytes of one sfx record and one music pattern in VM RAM.
#define KAVOZ_SFX_RECORD_SIZE 68
#define KAVOZ_SFX_RECORDS 64
#define KAVOZ_MUSIC_PATTERN_SIZE 4
#define KAVOZ_MUSIC_PATTERNS 64

// "#" + up to four hexadecimal pairs per colour; fewer than four pairs are
// opaque (alpha 0xff). Capacity in colours.
uint32_t kavoz_util_str_2_pal(const char *text, size_t len, uint32_t *dst, uint32_t capacity);
// 4-bpp sprite text: the first digit of each pair is the low nibble (left pixel).
uint32_t kavoz_util_str_2_spr(const char *text, size_t len, uint8_t *dst, uint32_t capacity);
// Plain hexadecimal bytes in order (first digit is the high nibble).
uint32_t kavoz_util_str_2_data(const char *text, size_t len, uint8_t *dst, uint32_t capacity);
// Sfx text lines of at least 168 characters into 68-byte records; capacity in records.
uint32_t kavoz_util_str_2_sfx(const char *text, size_t len, uint8_t *dst, uint32_t capacity);
// Music text lines of at least 11 characters into 4-byte patterns; capacity in patterns.
uint32_t kavoz_util_str_2_music(const char *text, size_t len, uint8_t *dst, uint32_t capacity);

// Re-lays a buffer of `blocks` tiles (each `lines` lines of `unit` bytes) from
// `old_per_row` tiles per row to `new_per_row`. Bytes no tile covers become 0.
// Returns false only when the scratch copy cannot be allocated.
bool kavoz_util_memory_adj(uint8_t *buf, size_t len, uint32_t blocks, uint32_t unit, uint32_t lines,
                           uint32_t old_per_row, uint32_t new_per_row);

// Value of one hexadecimal digit; any other character reads as 0.
int kavoz_util_hexval(char c);
// True for a hexadecimal digit.
bool kavoz_util_is_hex(char c);

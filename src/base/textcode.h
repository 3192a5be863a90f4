// Character codes of text: UTF-8 decoding and encoding, and GB2312 (EUC-CN)
// to and from Unicode through the C library's iconv.
#pragma once

#include <cstdint>

struct kavoz_buffer;

// The code point at *pos of the `length` bytes, advancing *pos. Bytes below
// 0xC0 come back unchanged (stray continuation bytes pass through); a lead
// byte whose sequence does not fit is decoded in the longest shorter form
// that does, and alone it is returned as itself. 0 at or beyond the end
// (or for a null text or a negative position).
uint32_t kavoz_utf8_getnext(const uint8_t *bytes, int32_t length, int32_t *pos);

// Writes the shortest UTF-8 form (1 to 3 bytes) of a code point below
// U+10000 to `out` and returns its length.
int32_t UnicodeToUTF_8(uint8_t *out, uint16_t code);

// Appends the UTF-8 text of a GB2312 (EUC-CN) string to `out`: bytes below
// 0x80 unchanged, every byte with the high bit set together with the byte
// after it as one character. A pair that is no GB2312 character, and a
// lead byte without a second byte, append U+FFFD.
void GB2312ToUTF_8(kavoz_buffer *out, const uint8_t *gb, int32_t length);

// One character between GB2312 row/cell form (each 0x21 to 0x7E) and
// Unicode. kavoz_gb2312_to_unicode gives 0 for a pair that is no character.
bool kavoz_gb2312_from_unicode(uint32_t code, uint8_t *row, uint8_t *cell);
uint32_t kavoz_gb2312_to_unicode(uint8_t row, uint8_t cell);

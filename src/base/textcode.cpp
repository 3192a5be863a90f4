/*
 * Decodes and encodes UTF-8, and converts single characters between GB2312 and Unicode through
 * iconv descriptors held per thread. Each lookup goes through convert(), which resets the
 * descriptor and fails unless all input is consumed. Decoding checks a pair against the GB2312
 * table and then prefers the GBK code point. Encoding tries GBK first, accepts its result only if
 * it decodes back to the same code, and otherwise falls back to GB2312. GB2312ToUTF_8 applies the
 * pair lookup across a byte string and appends the UTF-8 to a buffer.
 */
#include "base/textcode.h"

#include <iconv.h>

#include <initializer_list>

#include "base/containers.h"

namespace {

// The converters, opened once per thread and kept. The C library's GB2312
// table decides which pairs are characters; its GBK table, which agrees
// with it everywhere else, gives the customary code points where the two
// differ (A1 A4 is U+00B7, the middle dot, not the katakana middle dot).
struct GbConv {
    iconv_t to_gb, from_gb, to_gbk, from_gbk;
    GbConv()
        : to_gb(iconv_open("GB2312", "UCS-4LE")), from_gb(iconv_open("UCS-4LE", "GB2312")),
          to_gbk(iconv_open("GBK", "UCS-4LE")), from_gbk(iconv_open("UCS-4LE", "GBK"))
    {
    }
    ~GbConv()
    {
        for (iconv_t cd : {to_gb, from_gb, to_gbk, from_gbk})
            if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
    }
};

GbConv &gb_conv()
{
    // iconv descriptors carry conversion state, so each thread opens its own four, and they close
    // when the thread ends.
    thread_local GbConv conv;
    return conv;
}

// One conversion of a short input; returns the bytes written or -1.
int convert(iconv_t cd, const uint8_t *in, size_t in_len, uint8_t *out, size_t out_cap)
{
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
    // Null arguments reset the shift state, so a failed earlier call cannot affect this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *ip = const_cast<char *>(reinterpret_cast<const char *>(in));
    char *op = reinterpret_cast<char *>(out);
    size_t il = in_len, ol = out_cap;
    // Leftover input, such as an incomplete sequence, counts as failure.
    if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return -1;
    return static_cast<int>(out_cap - ol);
}

} // namespace

uint32_t kavoz_utf8_getnext(const uint8_t *s, int32_t length, int32_t *pos)
{
    if (s == nullptr || pos == nullptr || *pos < 0 || *pos >= length) return 0;
    const uint8_t *p = s + *pos;
    const int32_t left = length - *pos;
    const uint32_t b = p[0];
    int n;
    uint32_t c;
    // A lead byte in the last position is returned alone.
    if (b < 0xC0 || left < 2) {
        *pos += 1;
        return b;
    }
    // Example: E4 B8 AD with 3 bytes left gives n = 3 and c = 0x4000 | 0x38 << 6 | 0x2D = 0x4E2D.
    if (b >= 0xFC && left >= 6) {
        n = 6;
        c = (b & 0x01) << 30;
    } else if (b >= 0xF8 && left >= 5) {
        n = 5;
        c = (b & 0x03) << 24;
    } else if (b >= 0xF0 && left >= 4) {
        n = 4;
        c = (b & 0x07) << 18;
    } else if (b >= 0xE0 && left >= 3) {
        n = 3;
        c = (b & 0x0F) << 12;
    } else {
        n = 2;
        c = (b & 0x1F) << 6;
    }
    // Continuation bytes are not checked; only their low six bits are taken.
    for (int k = 1; k < n; ++k) c |= static_cast<uint32_t>(p[k] & 0x3F) << (6 * (n - 1 - k));
    *pos += n;
    return c;
}

int32_t UnicodeToUTF_8(uint8_t *out, uint16_t code)
{
    // Example: 0x4E2D gives E4, then (0x138 & 0x3F) | 0x80 = B8, then AD.
    if (code < 0x80) {
        out[0] = static_cast<uint8_t>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | code >> 6);
        out[1] = static_cast<uint8_t>(0x80 | (code & 0x3F));
        return 2;
    }
    out[0] = static_cast<uint8_t>(0xE0 | code >> 12);
    out[1] = static_cast<uint8_t>(0x80 | ((code >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (code & 0x3F));
    return 3;
}

namespace {

// Both bytes must lie in A1 to FE, the EUC-CN form of row and cell 21 to 7E.
bool is_pair(const uint8_t *b) { return b[0] >= 0xA1 && b[0] <= 0xFE && b[1] >= 0xA1 && b[1] <= 0xFE; }

// UCS-4LE: the least significant byte comes first.
uint32_t ucs4(const uint8_t *o) { return o[0] | o[1] << 8 | o[2] << 16 | static_cast<uint32_t>(o[3]) << 24; }

} // namespace

uint32_t kavoz_gb2312_to_unicode(uint8_t row, uint8_t cell)
{
    if (row < 0x21 || row > 0x7E || cell < 0x21 || cell > 0x7E) return 0;
    // Setting the high bit turns row and cell into EUC bytes: 0x30, 0x21 becomes B0 A1.
    const uint8_t in[2] = {static_cast<uint8_t>(row | 0x80), static_cast<uint8_t>(cell | 0x80)};
    uint8_t out[8];
    GbConv &c = gb_conv();
    // Exactly one 4-byte code point must come out, or the pair is no character.
    if (convert(c.from_gb, in, 2, out, sizeof out) != 4) return 0;
    const uint32_t plain = ucs4(out);
    // Where GBK also decodes the pair, its code point takes precedence.
    if (convert(c.from_gbk, in, 2, out, sizeof out) == 4) return ucs4(out);
    return plain;
}

bool kavoz_gb2312_from_unicode(uint32_t code, uint8_t *row, uint8_t *cell)
{
    if (code < 0x80 || code > 0xFFFF) return false; // GB2312 lies in the basic plane
    const uint8_t in[4] = {static_cast<uint8_t>(code), static_cast<uint8_t>(code >> 8), 0, 0};
    uint8_t out[4];
    GbConv &c = gb_conv();
    // The GBK result is kept only if it is a GB2312 pair that decodes back to `code`, so encoding
    // agrees with kavoz_gb2312_to_unicode.
    bool found = convert(c.to_gbk, in, 4, out, sizeof out) == 2 && is_pair(out) &&
                 kavoz_gb2312_to_unicode(out[0] & 0x7F, out[1] & 0x7F) == code;
    // Covers code points that only the GB2312 table maps to a pair.
    if (!found) found = convert(c.to_gb, in, 4, out, sizeof out) == 2 && is_pair(out);
    if (!found) return false;
    if (row) *row = out[0] & 0x7F;
    if (cell) *cell = out[1] & 0x7F;
    return true;
}

void GB2312ToUTF_8(kavoz_buffer *out, const uint8_t *gb, int32_t length)
{
    if (out == nullptr || gb == nullptr) return;
    int32_t i = 0;
    while (i < length) {
        const uint8_t b = gb[i];
        if (b < 0x80) {
            kavoz_buffer_add(out, &b, 1);
            ++i;
            continue;
        }
        uint32_t code = 0;
        if (i + 1 < length)
            code = kavoz_gb2312_to_unicode(static_cast<uint8_t>(b - 0x80), static_cast<uint8_t>(gb[i + 1] - 0x80));
        // Values above U+FFFF would not fit the 16-bit encoder.
        if (code == 0 || code > 0xFFFF) code = 0xFFFD;
        uint8_t u[3];
        kavoz_buffer_add(out, u, static_cast<uint64_t>(UnicodeToUTF_8(u, static_cast<uint16_t>(code))));
        // Two bytes are consumed even when the result is U+FFFD, so the byte after a high-bit lead
        // is never read as ASCII.
        i += 2;
    }
}

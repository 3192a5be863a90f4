/*
 * Provides Base64 encoding and decoding with the standard alphabet and '=' padding, plus one-shot
 * SHA-1 and MD5 over a whole buffer. Each hash gives digest_blocks a lambda that compresses one
 * 64-byte block into a state array captured by reference. digest_blocks feeds it the full input
 * blocks and then the padded tail, after which the hash writes its state out as digest bytes.
 * Nothing is kept between calls.
 */
#include "base/digest.h"

#include <stdlib.h>
#include <string.h>

// ===========================================================================
// Base64

namespace {

// A character's index in this string is its 6-bit value.
const char k_b64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of k_b64: the 6-bit value of a character, or -1 for anything outside the alphabet, '='
// and whitespace included.
int b64_value(unsigned char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

} // namespace

// Returns a new NUL-terminated string with 4 characters per started 3-byte group, and its length
// in outlen (0 on failure). "Ma" (0x4D 0x61) packs into 0x4D6100, whose 6-bit fields 19, 22 and 4
// give "TWE" plus one '='. Empty input yields an empty string.
char *kavoz_util_b64_encode(const void *data, size_t len, size_t *outlen)
{
    if (outlen) *outlen = 0;
    if (!data && len) return nullptr;
    size_t groups = len / 3 + (len % 3 != 0);
    // Keeps n + 1 from wrapping size_t.
    if (groups > (SIZE_MAX - 1) / 4) return nullptr;
    size_t n = groups * 4;
    char *out = static_cast<char *>(malloc(n + 1));
    if (!out) return nullptr;
    const auto *in = static_cast<const uint8_t *>(data);
    size_t o = 0, i = 0;
    for (; i + 3 <= len; i += 3) {
        uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8 | in[i + 2];
        out[o++] = k_b64[v >> 18];
        out[o++] = k_b64[(v >> 12) & 63];
        out[o++] = k_b64[(v >> 6) & 63];
        out[o++] = k_b64[v & 63];
    }
    if (len - i == 1) {
        uint32_t v = uint32_t(in[i]) << 16;
        out[o++] = k_b64[v >> 18];
        out[o++] = k_b64[(v >> 12) & 63];
        out[o++] = '=';
        out[o++] = '=';
    } else if (len - i == 2) {
        uint32_t v = uint32_t(in[i]) << 16 | uint32_t(in[i + 1]) << 8;
        out[o++] = k_b64[v >> 18];
        out[o++] = k_b64[(v >> 12) & 63];
        out[o++] = k_b64[(v >> 6) & 63];
        out[o++] = '=';
    }
    out[o] = 0;
    if (outlen) *outlen = o;
    return out;
}

// Strips any trailing '=' and decodes the rest into a new block, with its length in outlen.
// Failures return null with outlen set to SIZE_MAX, so an empty success (outlen 0 with a 1-byte
// block) can be told apart from an error. Any character outside the alphabet fails.
uint8_t *kavoz_util_b64_decode(const char *text, size_t len, size_t *outlen)
{
    size_t dummy;
    if (!outlen) outlen = &dummy;
    *outlen = SIZE_MAX;
    if (!text && len) return nullptr;
    while (len && text[len - 1] == '=') len--;
    // A single leftover character carries only 6 bits, not a whole byte.
    if (len % 4 == 1) return nullptr;
    // Each full quad gives 3 bytes, and a tail of 2 or 3 characters gives 1 or 2. For example,
    // "TWE" is 3 characters and decodes to 2 bytes.
    size_t n = len / 4 * 3 + (len % 4 ? len % 4 - 1 : 0);
    auto *out = static_cast<uint8_t *>(malloc(n ? n : 1));
    if (!out) return nullptr;
    size_t o = 0;
    for (size_t i = 0; i < len; i += 4) {
        size_t k = len - i < 4 ? len - i : 4;
        uint32_t v = 0;
        for (size_t j = 0; j < 4; j++) {
            // Absent tail positions count as 0, so the decoded bytes stay at the top of v.
            int d = j < k ? b64_value(static_cast<unsigned char>(text[i + j])) : 0;
            if (d < 0) {
                free(out);
                return nullptr;
            }
            v = v << 6 | uint32_t(d);
        }
        out[o++] = uint8_t(v >> 16);
        if (k > 2) out[o++] = uint8_t(v >> 8);
        if (k > 3) out[o++] = uint8_t(v);
    }
    *outlen = o;
    return out;
}

// ===========================================================================
// Shared message padding: 64-byte blocks, the bit length in the last 8 bytes
// (big-endian for SHA-1, little-endian for MD5).

namespace {

// Calls block once per 64-byte block of the padded message. Full input blocks are read in place;
// the remainder is copied into tail with the 0x80 marker and the bit length. A remainder under 56
// bytes fits the marker and the 8 length bytes in one block; otherwise two blocks are needed. For
// example, 60 bytes give a 128-byte tail with 0x80 at offset 60 and the length 480 in bytes 120 to
// 127. Empty input still gives one block.
template <class Block> void digest_blocks(const uint8_t *in, size_t len, bool big_endian_length, Block block)
{
    size_t full = len / 64 * 64;
    for (size_t i = 0; i < full; i += 64) block(in + i);
    uint8_t tail[128] = {};
    size_t rest = len - full;
    // The copy is skipped for an empty remainder, so null input with length 0 is never read.
    if (rest) memcpy(tail, in + full, rest);
    tail[rest] = 0x80;
    size_t tlen = rest < 56 ? 64 : 128;
    uint64_t bits = static_cast<uint64_t>(len) * 8;
    for (int i = 0; i < 8; i++)
        tail[tlen - 8 + i] = uint8_t(big_endian_length ? bits >> (56 - 8 * i) : bits >> (8 * i));
    block(tail);
    if (tlen == 128) block(tail + 64);
}

// Rotate left. The callers here pass counts from 1 to 30, since a count of 0 would shift by 32.
inline uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

} // namespace

// SHA-1 of the buffer, with null data hashed as empty input. The digest is written as 20 bytes:
// the five state words in big-endian order.
void kavoz_util_sha1(const void *data, size_t len, uint8_t digest[20])
{
    uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    if (!data) len = 0;
    digest_blocks(static_cast<const uint8_t *>(data), len, true, [&](const uint8_t *p) {
        uint32_t w[80];
        // Reads 16 big-endian message words, then expands them to 80 with the rotate-xor schedule.
        for (int i = 0; i < 16; i++)
            w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
        for (int i = 16; i < 80; i++) w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        // Four stages of 20 rounds, each stage with its own mixing function and constant.
        for (int i = 0; i < 80; i++) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            uint32_t t = rol(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rol(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    });
    for (int i = 0; i < 20; i++) digest[i] = uint8_t(h[i / 4] >> (24 - 8 * (i % 4)));
}

// MD5 of the buffer, with null data hashed as empty input. The digest is written as 16 bytes: the
// four state words in little-endian order. K holds one constant per round.
void kavoz_md5(const void *data, size_t len, uint8_t digest[16])
{
    static const uint32_t K[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    // Four shift amounts per stage, picked by i % 4.
    static const int S[16] = {7, 12, 17, 22, 5, 9, 14, 20, 4, 11, 16, 23, 6, 10, 15, 21};
    uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    if (!data) len = 0;
    digest_blocks(static_cast<const uint8_t *>(data), len, false, [&](const uint8_t *p) {
        uint32_t m[16];
        // Message words are read little-endian.
        for (int i = 0; i < 16; i++)
            m[i] = uint32_t(p[4 * i]) | uint32_t(p[4 * i + 1]) << 8 | uint32_t(p[4 * i + 2]) << 16 |
                   uint32_t(p[4 * i + 3]) << 24;
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
        for (int i = 0; i < 64; i++) {
            uint32_t f;
            int g;
            // The stage (i / 16) selects both the mixing function and the order g in which message
            // words are taken.
            switch (i / 16) {
            case 0:
                f = (b & c) | (~b & d);
                g = i;
                break;
            case 1:
                f = (d & b) | (~d & c);
                g = (5 * i + 1) % 16;
                break;
            case 2:
                f = b ^ c ^ d;
                g = (3 * i + 5) % 16;
                break;
            default:
                f = c ^ (b | ~d);
                g = (7 * i) % 16;
                break;
            }
            uint32_t t = d;
            d = c;
            c = b;
            b = b + rol(a + f + K[i] + m[g], S[(i / 16) * 4 + i % 4]);
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
    });
    for (int i = 0; i < 16; i++) digest[i] = uint8_t(h[i / 4] >> (8 * (i % 4)));
}

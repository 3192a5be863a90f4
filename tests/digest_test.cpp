/*
 * Checks the digest, Base64 and fast trigonometry functions of base/ against fixed expected
 * outputs and the C math library. `hex` turns raw digest bytes into lowercase hex so they can be
 * compared with the expected strings, and `repeat` builds the longer inputs. The Base64 tests
 * cover round trips, inputs that must be refused and a seeded random search. The FastMath tests
 * bound the error against sinf, cosf, sin and cos, and require huge or non-finite angles to give
 * results in [-1, 1] or NaN.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>

#include "base/digest.h"
#include "base/fastmath.h"

namespace {

std::string hex(const uint8_t *d, size_t n)
{
    static const char *h = "0123456789abcdef";
    std::string s;
    // Each byte gives two characters, high nibble first: 0xa5 becomes "a5".
    for (size_t i = 0; i < n; i++) s += h[d[i] >> 4], s += h[d[i] & 15];
    return s;
}

std::string repeat(const std::string &s, int n)
{
    std::string r;
    for (int i = 0; i < n; i++) r += s;
    return r;
}

TEST(Digest, Md5Rfc1321Suite)
{
    struct {
        std::string in;
        const char *md5;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
        // one or two padding blocks
        {std::string(55, 'x'), "04364420e25c512fd958a70738aa8f72"},
        {std::string(56, 'x'), "668a72d5ba17f08e62dabcafad6db14b"},
        {std::string(64, 'x'), "c1bb4f81d892b2d57947682aeb252456"},
    };
    for (const auto &c : cases) {
        uint8_t d[16];
        // The output is 16 bytes; on a failure the input text is printed beside the mismatch.
        kavoz_md5(c.in.data(), c.in.size(), d);
        EXPECT_EQ(hex(d, 16), c.md5) << c.in;
    }
}

TEST(Digest, Sha1Rfc3174Suite)
{
    struct {
        std::string in;
        const char *sha1;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {repeat("0123456701234567012345670123456701234567012345670123456701234567", 10),
         "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        // one or two padding blocks
        {std::string(55, 'x'), "cef734ba81a024479e09eb5a75b6ddae62e6abf1"},
        {std::string(56, 'x'), "901305367c259952f4e7af8323f480d59f81335b"},
        {std::string(64, 'x'), "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163"},
    };
    for (const auto &c : cases) {
        uint8_t d[20];
        kavoz_util_sha1(c.in.data(), c.in.size(), d);
        // Only the size is printed, because one input is a million characters long.
        EXPECT_EQ(hex(d, 20), c.sha1) << c.in.size();
    }
}

TEST(Base64, Rfc4648Vectors)
{
    const char *in[] = {"", "f", "fo", "foo", "foob", "fooba", "foobar", "abc", "ab", "a"};
    const char *out[] = {"", "Zg==", "Zm8=", "Zm9v", "Zm9vYg==", "Zm9vYmE=", "Zm9vYmFy", "YWJj", "YWI=", "YQ=="};
    for (int i = 0; i < 10; i++) {
        // n starts at 99, so the check below shows that encode stored the text length, not
        // counting the terminator.
        size_t n = 99;
        char *e = kavoz_util_b64_encode(in[i], strlen(in[i]), &n);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e, out[i]);
        EXPECT_EQ(n, strlen(out[i]));
        free(e);
        // The same n receives the decoded length; the empty text must still decode to a non-null
        // buffer of length 0.
        uint8_t *d = kavoz_util_b64_decode(out[i], strlen(out[i]), &n);
        ASSERT_NE(d, nullptr) << out[i];
        EXPECT_EQ(std::string(reinterpret_cast<char *>(d), n), in[i]);
        free(d);
    }
}

TEST(Base64, DecodeUnpaddedAndRefusals)
{
    size_t n = 0;
    uint8_t *d = kavoz_util_b64_decode("YWI", 3, &n);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(d), n), "ab");
    free(d);
    // Each text is refused: a length of 5, padding before a data character, a space, a byte above
    // 0x7f, a '-' outside the alphabet, and a lone character that cannot make a byte.
    const char *bad[] = {"YWJjZ", "YW=I", "YW I", "YW\x80I", "Y-==", "A"};
    for (const char *b : bad) {
        n = 0;
        EXPECT_EQ(kavoz_util_b64_decode(b, strlen(b), &n), nullptr) << b;
        // A refusal sets the length to SIZE_MAX, which cannot be confused with a valid empty
        // result of 0.
        EXPECT_EQ(n, SIZE_MAX) << b;
    }
    // binary round trip of every byte value
    uint8_t all[256];
    for (int i = 0; i < 256; i++) all[i] = uint8_t(i);
    char *e = kavoz_util_b64_encode(all, sizeof all, &n);
    // n is passed as the input length before decode overwrites it with the decoded length.
    d = kavoz_util_b64_decode(e, n, &n);
    ASSERT_EQ(n, 256u);
    EXPECT_EQ(memcmp(d, all, 256), 0);
    free(e);
    free(d);
}

TEST(Base64, FuzzDecodeRandomText)
{
    // A fixed seed makes the same 5000 texts come up in every run, so a failure can be reproduced.
    std::mt19937 rng(4242);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    for (int iter = 0; iter < 5000; iter++) {
        std::string s(rng() % 40, ' ');
        // About one text in four uses arbitrary bytes, which reach the refusal path; the rest use
        // the 64 letters plus '='.
        bool any = rng() % 4 == 0;
        for (auto &c : s) c = any ? char(rng()) : alphabet[rng() % 65];
        size_t n = 0;
        uint8_t *d = kavoz_util_b64_decode(s.data(), s.size(), &n);
        if (d) {
            // a decoded text encodes back to its padded canonical form
            ASSERT_LE(n, s.size());
            size_t m = 0;
            char *e = kavoz_util_b64_encode(d, n, &m);
            uint8_t *again = kavoz_util_b64_decode(e, m, &m);
            ASSERT_EQ(m, n);
            EXPECT_EQ(memcmp(d, again, n), 0);
            free(e);
            free(again);
        } else {
            EXPECT_EQ(n, SIZE_MAX);
        }
        free(d);
    }
}

TEST(FastMath, SineAndCosine)
{
    // For so small an x, sine equals x within float precision, so the result must be the argument
    // unchanged.
    EXPECT_EQ(kavoz_fast_sinf(-1e-7f), -1e-7f);
    EXPECT_NEAR(kavoz_fast_sinf(1.5707964f), 1.0f, 1e-6);
    EXPECT_FLOAT_EQ(kavoz_fast_cosf(0), 1.0f);
    float s, c;
    // This call takes degrees: -90 gives a sine of -1 and a cosine of 0.
    kavoz_fast_sinf_cosf(&s, &c, -90);
    EXPECT_NEAR(s, -1.0f, 1e-6);
    EXPECT_NEAR(c, 0.0f, 1e-6);
    // linear interpolation error over 512 steps stays below 2e-5; the cubic form far less
    for (float x = -20.0f; x < 20.0f; x += 0.0137f) {
        EXPECT_NEAR(kavoz_fast_sinf(x), sinf(x), 2e-5) << x;
        EXPECT_NEAR(kavoz_fast_cosf(x), cosf(x), 2e-5) << x;
    }
    for (float deg = -720.0f; deg < 720.0f; deg += 0.73f) {
        kavoz_fast_sinf_cosf(&s, &c, deg);
        // The reference converts degrees to radians in double precision.
        double r = deg * M_PI / 180.0;
        EXPECT_NEAR(s, sin(r), 2e-6) << deg;
        EXPECT_NEAR(c, cos(r), 2e-6) << deg;
    }
}

TEST(FastMath, HugeAndNonFiniteAnglesStayDefined)
{
    // the integer part of such angles does not fit an int
    const float big[] = {3e9f, -3e9f, 1e30f, -1e30f, 8388608.0f * 7};
    // For these angles only the range is checked, not accuracy.
    for (float x : big) {
        float v = kavoz_fast_sinf(x);
        EXPECT_TRUE(v >= -1.0f && v <= 1.0f) << x;
        v = kavoz_fast_cosf(x);
        EXPECT_TRUE(v >= -1.0f && v <= 1.0f) << x;
        float s, c;
        kavoz_fast_sinf_cosf(&s, &c, x);
        EXPECT_TRUE(s >= -1.0f && s <= 1.0f && c >= -1.0f && c <= 1.0f) << x;
    }
    // A NaN or infinite argument must come back as NaN, not as a number in range.
    EXPECT_TRUE(isnan(kavoz_fast_sinf(NAN)));
    EXPECT_TRUE(isnan(kavoz_fast_cosf(INFINITY)));
}

} // namespace

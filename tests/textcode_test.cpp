// UTF-8 decoding and encoding, GB2312 <-> Unicode.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/containers.h"
#include "base/textcode.h"

namespace {

// Each call decodes one sequence starting at *pos and moves pos past the bytes it used. Worked
// row: E4 B8 AD has lead bits 4 and continuation bits 0x38 and 0x2D, giving (4<<12)|(0x38<<6)|0x2D
// = 0x4E2D with advance 3. Continuation bytes are not checked, short tails use only the bytes
// present, and five- and six-byte leads are accepted up to 0x7FFFFFFF.
TEST(Utf8, GetNext)
{
    struct Row {
        std::vector<uint8_t> bytes;
        uint32_t code;
        int32_t advance;
    } rows[] = {
        {{0xE4, 0xB8, 0xAD}, 0x4E2D, 3},
        {{0xC3}, 0xC3, 1}, // lead byte alone at the end
        {{0x80}, 0x80, 1}, // stray continuation byte
        {{0x41, 0x42}, 0x41, 1},
        {{0xC3, 0xA9}, 0xE9, 2},
        {{0xF0, 0x9F, 0x98, 0x80}, 0x1F600, 4},
        {{0xE4, 0xB8}, (0x04u << 6) | 0x38, 2}, // three-byte lead, two bytes left
        {{0xF8, 0x88, 0x80, 0x80, 0x80}, 0x200000, 5},
        {{0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, 0x7FFFFFFF, 6},
        {{0xC3, 0x29}, (0x03u << 6) | 0x29, 2}, // continuation bits taken as they are
    };
    for (const Row &r : rows) {
        // Exactly sized heap copy: a read past the end would be caught.
        std::vector<uint8_t> buf(r.bytes);
        int32_t pos = 0;
        EXPECT_EQ(kavoz_utf8_getnext(buf.data(), static_cast<int32_t>(buf.size()), &pos), r.code);
        EXPECT_EQ(pos, r.advance);
    }
    // A pos at the end, a negative pos or a null buffer each return 0; at the end, pos stays
    // unchanged.
    const uint8_t x[2] = {0x41, 0x42};
    int32_t pos = 2;
    EXPECT_EQ(kavoz_utf8_getnext(x, 2, &pos), 0u);
    EXPECT_EQ(pos, 2);
    pos = -1;
    EXPECT_EQ(kavoz_utf8_getnext(x, 2, &pos), 0u);
    pos = 0;
    EXPECT_EQ(kavoz_utf8_getnext(nullptr, 2, &pos), 0u);
}

// UnicodeToUTF_8 takes a 16-bit code, so it writes at most three bytes. The rows sit on the
// 0x7F/0x80 and 0x7FF/0x800 boundaries, and each encoding must decode back to its code.
TEST(Utf8, Encode)
{
    struct Row {
        uint16_t code;
        std::vector<uint8_t> bytes;
    } rows[] = {{0x41, {0x41}},
                {0x7F, {0x7F}},
                {0x80, {0xC2, 0x80}},
                {0xB7, {0xC2, 0xB7}},
                {0x7FF, {0xDF, 0xBF}},
                {0x800, {0xE0, 0xA0, 0x80}},
                {0x4E2D, {0xE4, 0xB8, 0xAD}},
                {0xFFFF, {0xEF, 0xBF, 0xBF}}};
    for (const Row &r : rows) {
        uint8_t out[4] = {0, 0, 0, 0};
        int32_t n = UnicodeToUTF_8(out, r.code);
        EXPECT_EQ(std::vector<uint8_t>(out, out + n), r.bytes) << r.code;
        int32_t pos = 0;
        EXPECT_EQ(kavoz_utf8_getnext(out, n, &pos), r.code);
    }
}

// Row and cell are 0x21-based values, and the byte pair is each with 0x80 set: row 0x56 and cell
// 0x50 give D6 D0.
TEST(Gb2312, KnownCharacters)
{
    struct Row {
        uint8_t row, cell;
        uint32_t code;
    } rows[] = {{0x56, 0x50, 0x4E2D},  // D6 D0
                {0x30, 0x21, 0x554A},  // B0 A1
                {0x21, 0x24, 0x00B7},  // A1 A4
                {0x26, 0x21, 0x0391},  // A6 A1 Greek capital alpha
                {0x23, 0x41, 0xFF21}}; // A3 C1 fullwidth A
    for (const Row &r : rows) {
        EXPECT_EQ(kavoz_gb2312_to_unicode(r.row, r.cell), r.code);
        uint8_t row = 0, cell = 0;
        ASSERT_TRUE(kavoz_gb2312_from_unicode(r.code, &row, &cell)) << r.code;
        EXPECT_EQ(row, r.row);
        EXPECT_EQ(cell, r.cell);
    }
    uint8_t row, cell;
    // ASCII, the euro sign, a code beyond 16 bits, a surrogate, a value past the Unicode range and
    // all ones are refused.
    for (uint32_t code : {0x41u, 0x20ACu, 0x1F600u, 0xD800u, 0x110000u, 0xFFFFFFFFu})
        EXPECT_FALSE(kavoz_gb2312_from_unicode(code, &row, &cell)) << code;
    // to_unicode returns 0 for an unassigned cell, a row below 0x21 and cell 0x7F.
    EXPECT_EQ(kavoz_gb2312_to_unicode(0x22, 0x21), 0u); // unassigned cell
    EXPECT_EQ(kavoz_gb2312_to_unicode(0x20, 0x21), 0u); // out of range
    EXPECT_EQ(kavoz_gb2312_to_unicode(0x30, 0x7F), 0u);
}

std::string gb_to_utf8(const std::vector<uint8_t> &gb)
{
    kavoz_buffer buf;
    kavoz_buffer_new(&buf);
    std::vector<uint8_t> exact(gb); // exactly sized: no read past the end
    // Empty input is passed as a null pointer with length 0.
    GB2312ToUTF_8(&buf, exact.empty() ? nullptr : exact.data(), static_cast<int32_t>(exact.size()));
    std::string out(reinterpret_cast<const char *>(buf.data), buf.length);
    kavoz_buffer_free(&buf, 1);
    return out;
}

// Bytes below 0x80 pass through unchanged. A byte pair that cannot be mapped becomes U+FFFD (EF BF
// BD) and consumes both bytes, so 0xD6 0x41 yields one U+FFFD followed directly by 'y'. A lead
// byte at the end also yields U+FFFD.
TEST(Gb2312, ToUtf8)
{
    struct Row {
        std::vector<uint8_t> gb;
        std::string utf8;
    } rows[] = {
        {{0xD6, 0xD0}, "\xE4\xB8\xAD"},
        {{0xA1, 0xA4}, "\xC2\xB7"},
        {{0xB0, 0xA1}, "\xE5\x95\x8A"},
        {{'a', 0xD6, 0xD0, 'b'},
         "a\xE4\xB8\xAD"
         "b"},
        {{}, ""},
        {{0xA2, 0xA1, 'x'}, "\xEF\xBF\xBDx"}, // unassigned pair
        {{'x', 0xD6}, "x\xEF\xBF\xBD"},       // lead byte without a second byte
        {{0xD6, 0x41, 'y'}, "\xEF\xBF\xBDy"}, // both bytes consumed
    };
    for (const Row &r : rows) EXPECT_EQ(gb_to_utf8(r.gb), r.utf8);
}

TEST(Gb2312, RandomBytesStayInBounds)
{
    // The fixed seed makes the 3000 random inputs, each 0 to 23 bytes long, the same on every run.
    std::mt19937 rng(1234);
    for (int iter = 0; iter < 3000; ++iter) {
        std::vector<uint8_t> gb(rng() % 24);
        for (auto &b : gb) b = static_cast<uint8_t>(rng());
        std::string out = gb_to_utf8(gb);
        int32_t pos = 0, n = static_cast<int32_t>(out.size());
        while (pos < n) kavoz_utf8_getnext(reinterpret_cast<const uint8_t *>(out.data()), n, &pos);
        EXPECT_EQ(pos, n);
    }
}

} // namespace

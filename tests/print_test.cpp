// The text printer: control codes, cursor, wrapping, colours, scaling,
// frame waits, and bad or cut-off texts.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "text/print.h"
#include "text_fixture.h"

namespace {

struct Printed {
    int32_t ret;
    TextScreen::Box ink;
    uint16_t cursor_x, cursor_y;
    uint32_t pen;
    int flips;
};

Printed print_on(TextScreen &s, const std::string &text, int32_t x, int32_t y, uint32_t colour, uint32_t flags,
                 int32_t size, const char *font = nullptr)
{
    // Exactly sized heap copy: reading past the end would be caught.
    std::vector<char> buf(text.begin(), text.end());
    int32_t ret = kavoz_disp_print_xyc(&s.vm, buf.empty() ? nullptr : buf.data(), static_cast<int32_t>(buf.size()), x,
                                       y, colour, flags, size, font);
    return {ret, s.ink(), s.ram->drawstate->cursor_x, s.ram->drawstate->cursor_y, s.ram->drawstate->pen, s.flips};
}

const std::string kOneOff8 = std::string(8, '\xff');
const TextScreen::Box kNone{-1, -1, -1, -1};

struct Row {
    const char *name;
    std::string text;
    int32_t x, y;
    uint32_t flags;
    int32_t size;
    int32_t ret;
    TextScreen::Box ink;
    int cursor_y; // -1: not checked
};

TEST(Print, ControlCodes)
{
    const Row rows[] = {
        {"plain", "AB", 0, 0, 0, 8, 16, {0, 0, 15, 7}, 10},
        {"spacing", "AB", 0, 0, 0x0100, 8, 18, {0, 0, 16, 7}, 10},
        {"negative spacing", "AB", 0, 0, 0xFF00, 8, 14, {0, 0, 14, 7}, 10},
        {"move x", "\x03k\xb2", 0, 0, 0, 8, 12, {4, 0, 12, 8}, 10},
        {"move y", "\x04h\xb2", 0, 0, 0, 8, 8, {0, 1, 8, 9}, 11},
        {"move x and y", "\x05kk\xb2", 0, 0, 0, 8, 12, {4, 4, 12, 12}, 14},
        {"backspace", "\xb2\x08\xb2", 0, 0, 0, 8, 8, {0, 0, 8, 8}, 10},
        {"tab on a stop", "\x09", 0, 0, 0, 8, 0, kNone, 10},
        {"tab", "\x09\xb2", 1, 0, 0, 8, 40, {32, 0, 40, 8}, 10},
        {"tab width 2", "\x06s2\x09", 1, 0, 0, 8, 16, kNone, 10},
        {"tab width 0", "\x06s0\x09", 5, 0, 0, 8, 5, kNone, 10},
        {"negative x tab", "\x09", -3, 0, 0, 8, 0, kNone, 10},
        {"line feed", "\xb2\n\xb2", 0, 0, 0, 8, 8, {0, 0, 8, 18}, 20},
        {"carriage return", "\xb2\r\xb2", 3, 0, 0, 8, 11, {3, 0, 11, 8}, 10},
        {"repeat",
         "\x01"
         "3\xb2",
         0,
         0,
         0,
         8,
         24,
         {0, 0, 24, 8},
         10},
        {"wide", "\x06w\xb2", 0, 0, 0, 8, 16, {0, 0, 16, 8}, 10},
        {"wide and tall", "\x06p\xb2", 0, 0, 0, 8, 16, {0, 0, 16, 16}, 10},
        {"tall", "\x06t\xb2", 0, 0, 0, 8, 8, {0, 0, 8, 16}, 10},
        {"tall at the bottom", "\x06t\xb2", 0, 30, 1, 8, 8, {0, 14, 8, 30}, 40},
        {"wrap margin", "\x06r2\xb2\xb2\xb2", 0, 0, 0, 8, 8, {0, 0, 16, 18}, 20},
        {"wrap from home", "\x06r4\xb2\xb2\xb2", 8, 2, 0, 8, 8, {8, 2, 32, 10}, 22},
        {"off with mode 0", "\x06-w\xb2", 0, 0, 0, 8, 8, {0, 0, 8, 8}, 10},
        {"wide off", "\x06w\x06-w\xb2\xb2", 0, 0, 0, 8, 16, {0, 0, 16, 8}, 10},
        {"tall off by p", "\x06p\x06-p\xb2", 0, 0, 0, 8, 8, {0, 0, 8, 8}, 10},
        {"char width", "\x06x4\xb2\xb2", 0, 0, 0, 8, 8, {0, 0, 12, 8}, 10},
        {"jump", "\x06j23\xb2", 0, 0, 0, 8, 24, {16, 30, 24, 38}, 40},
        {"home and go home", "AB\x06h\nC\x06gD", 0, 0, 0, 8, 24, {0, 0, 23, 17}, 10},
        {"one-off glyph", "\x06." + kOneOff8, 0, 0, 0, 8, 8, {0, 0, 8, 8}, 8},
        {"one-off from hex", "\x06:ffffffffffffffff", 0, 0, 0, 8, 8, {0, 0, 8, 8}, 8},
        {"wide one-off", "\x06w\x06." + kOneOff8, 0, 0, 0, 8, 16, {0, 0, 16, 8}, 8},
        {"one-off height", "\x06y4\x06." + kOneOff8 + "\n", 0, 0, 0, 8, 0, {0, 0, 8, 8}, 14},
        {"one-off at the bottom", "\x06." + kOneOff8, 0, 20, 1, 8, 8, {0, 12, 8, 20}, 28},
        {"bottom", "\xb2", 0, 20, 1, 8, 8, {0, 12, 8, 20}, 30},
        {"4x6 font", "\xb2\xb2", 0, 0, 0, 6, 8, {0, 0, 8, 6}, 6},
        {"8x16 font", "\xb2", 0, 0, 0, 16, 8, {0, 0, 8, 16}, 18},
        {"no font for size 0", "AB", 0, 0, 0, 0, 16, kNone, 18},
        {"no font for size 12", "AB", 0, 0, 0, 12, 12, kNone, 14},
        // cells of half the size, lines of the size and 2 more, whatever its sign
        {"no font for a negative size", "AB", 0, 40, 0, -6, -6, kNone, 36},
        {"double-byte at a negative size",
         "\xe4\xb8\xad"
         "A",
         10, 40, 0, -6, 1, kNone, 36},
        {"double-byte character",
         "\xe4\xb8\xad"
         "A",
         0,
         0,
         0,
         16,
         24,
         {16, 2, 23, 12},
         18},
        {"wide double-byte character", "\x06w\xe4\xb8\xad", 0, 0, 0, 16, 32, kNone, 18},
        {"double-byte at size 0", "\xe4\xb8\xad\xe4\xb8\xad", 0, 0, 0, 0, 32, kNone, 18},
        {"ignored codes", std::string("\x00\x07\x0b\x0e\x0f", 5), 0, 0, 0, 8, 0, kNone, 10},
        {"unknown command", "\x06?\xb2", 0, 0, 0, 8, 8, {0, 0, 8, 8}, 10},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        TextScreen s(64, 48, 4);
        Printed p = print_on(s, r.text, r.x, r.y, 7, r.flags, r.size);
        EXPECT_EQ(p.ret, r.ret);
        EXPECT_EQ(p.ink, r.ink) << p.ink.x0 << "," << p.ink.y0 << "," << p.ink.x1 << "," << p.ink.y1;
        if (r.cursor_y >= 0) EXPECT_EQ(p.cursor_y, r.cursor_y);
    }
}

TEST(Print, StateWrittenAndCursorX)
{
    TextScreen s(64, 48, 4);
    Printed p = print_on(s, "AB", 5, 6, 9, 0x80, 8, "ascii");
    EXPECT_EQ(p.ret, 21);
    EXPECT_EQ(p.cursor_x, 21);
    EXPECT_EQ(p.cursor_y, 6);
    EXPECT_EQ(p.pen, 9u);
    EXPECT_EQ(s.ram->drawstate->print_flags, 0x80u);
    EXPECT_EQ(s.ram->drawstate->text_size, 8);
    EXPECT_STREQ(s.ram->drawstate->font_name, "ascii");
    EXPECT_EQ(s.vm.sysFont, &font_vga_8x8);
    EXPECT_EQ(s.vm.gbFont, nullptr);
    // A long name is cut at 31 characters; no name empties it.
    const std::string longname(40, 'n');
    print_on(s, "", 0, 0, 9, 0, 8, longname.c_str());
    EXPECT_EQ(std::string(s.ram->drawstate->font_name), longname.substr(0, 31));
    print_on(s, "", 0, 0, 9, 0, 8, nullptr);
    EXPECT_STREQ(s.ram->drawstate->font_name, "");
    // Length 0: only the cursor.
    TextScreen t(64, 48, 4);
    Printed q = print_on(t, "", 3, 4, 9, 0, 8);
    EXPECT_EQ(q.ret, 3);
    EXPECT_EQ(q.cursor_y, 14);
    EXPECT_EQ(q.ink, kNone);
    q = print_on(t, "", 3, 4, 9, 0x80, 16);
    EXPECT_EQ(q.cursor_x, 3);
}

TEST(Print, Colours)
{
    struct C {
        int bpp;
        std::string text;
        uint32_t pen;
    } rows[] = {
        {4,
         "\x0c"
         "8\xb2",
         8},
        {4,
         "\x0c"
         "z",
         35},
        {4,
         "\x0c"
         "!",
         0},
        {16,
         "\x0c"
         "8\xb2",
         0xF800},
        {16,
         "\x0c"
         "a",
         0xFF64},
        {16,
         "\x0c"
         "A",
         0},
        {32,
         "\x0c"
         "8",
         0xFFFF0000u},
        {32,
         "\x0c"
         "g",
         0xFF000000u},
    };
    for (const C &c : rows) {
        SCOPED_TRACE(c.text + " at " + std::to_string(c.bpp));
        TextScreen s(32, 24, c.bpp);
        const uint32_t expect = c.bpp == 16 ? s.ram->pal[c.text[1] == '8' ? 8 : c.text[1] == 'a' ? 10 : 0] : c.pen;
        Printed p = print_on(s, c.text, 0, 0, 1, 0, 8);
        EXPECT_EQ(p.pen, expect);
        if (c.text.size() == 3) EXPECT_EQ(s.px(3, 3), expect);
    }
    // Solid background in the background colour.
    TextScreen s(32, 24, 4);
    Printed p = print_on(s,
                         "\x06#\x02"
                         "5 ",
                         4, 4, 7, 0, 8);
    EXPECT_EQ(p.ink, (TextScreen::Box{3, 3, 12, 12}));
    EXPECT_EQ(s.px(3, 3), 5u);
    // Clear screen with a palette colour.
    TextScreen t(16, 8, 32);
    print_on(t,
             "\x06"
             "ca",
             0, 0, 1, 0, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(t.px(x, y), 0xffffec27u);
}

TEST(Print, DefaultModeFromHardwareBlock)
{
    TextScreen s(64, 48, 4);
    s.ram->hwstate->print_defaults = 0x05; // wide pixels, width unchanged
    Printed p = print_on(s, "\xb2", 0, 0, 7, 0, 8);
    EXPECT_EQ(p.ret, 8);
    EXPECT_EQ(p.ink, (TextScreen::Box{0, 0, 16, 8}));
    TextScreen t(64, 48, 4);
    t.ram->hwstate->print_defaults = 0x04; // bit 0 clear: not used
    EXPECT_EQ(print_on(t, "\xb2", 0, 0, 7, 0, 8).ink, (TextScreen::Box{0, 0, 8, 8}));
}

TEST(Print, FrameWaits)
{
    struct W {
        std::string text;
        int flips;
    } rows[] = {{"\x06"
                 "1A",
                 1},
                {"\x06"
                 "4",
                 8},
                {"\x06"
                 "9A",
                 255},
                {"\x06"
                 "d3AB",
                 6},
                {"\x06"
                 "d2\xe4\xb8\xad",
                 2},
                {"\x06"
                 "d5\x01"
                 "3A",
                 0}};
    for (const W &w : rows) {
        TextScreen s(32, 24, 4);
        EXPECT_EQ(print_on(s, w.text, 0, 0, 7, 0, 8).flips, w.flips) << w.text;
    }
    TextScreen s(32, 24, 4);
    s.vm.flip = nullptr;
    EXPECT_EQ(print_on(s,
                       "\x06"
                       "9A",
                       0, 0, 7, 0, 8)
                  .ret,
              8);
}

TEST(Print, TextCutOffInsideAControlCodeEndsThere)
{
    const char *cuts[] = {"\x01",
                          "\x01"
                          "3",
                          "\x02",
                          "\x03",
                          "\x04",
                          "\x05",
                          "\x05k",
                          "\x06",
                          "\x06-",
                          "\x06.",
                          "\x06.\xff\xff\xff\xff\xff\xff\xff",
                          "\x06:",
                          "\x06:fffffffffffffff",
                          "\x06"
                          "c",
                          "\x06"
                          "d",
                          "\x06j",
                          "\x06j2",
                          "\x06r",
                          "\x06s",
                          "\x06x",
                          "\x06y",
                          "\x0c"};
    for (const char *cut : cuts) {
        TextScreen s(32, 24, 4);
        Printed p = print_on(s, std::string("A") + cut, 0, 0, 7, 0, 8);
        EXPECT_EQ(p.ret, 8) << cut;
        EXPECT_EQ(p.ink.x1, 7) << cut; // only the "A"
    }
    // A UTF-8 sequence cut short is decoded in a shorter form, not read on.
    TextScreen s(32, 24, 4);
    EXPECT_EQ(print_on(s, "\xe4\xb8", 0, 0, 7, 0, 16).ret, 16);
}

TEST(Print, RepeatedDoublingSaturates)
{
    std::string text;
    for (int i = 0; i < 40; ++i) text += "\x06w\x06t";
    TextScreen s(32, 24, 4);
    EXPECT_EQ(print_on(s, text + "A", 0, 0, 7, 0x80, 8).ret, 65536);
    EXPECT_EQ(print_on(s, text + "AAAA", 0, 0, 7, 0x80, 8).ret, 4 * 65536);
}

// Everything printing must leave alone: the RAM header with its palette,
// the sheet up to the end of the cart data, and the spare bytes after RAM.
std::vector<uint8_t> outside_screen(const TextScreen &s)
{
    const kavoz_ram *r = s.ram;
    const auto *h = reinterpret_cast<const uint8_t *>(r);
    std::vector<uint8_t> out(h, h + sizeof(kavoz_ram));
    out.insert(out.end(), r->gfx, r->cartdata + KAVOZ_CARTDATA_SIZE);
    out.insert(out.end(), r->gfx + r->length, r->gfx + r->length + 8);
    return out;
}

TEST(Print, RandomTextsStayInBounds)
{
    std::mt19937 rng(20240611);
    const int32_t sizes[] = {0, 6, 8, 16, 24};
    const char alphabet[] =
        "\x01\x02\x03\x04\x05\x06\x06\x06\x08\x09\x0a\x0c\x0d-.:#=bcdghijprstwxy019azAZ \xb2\xe4\xb8\xad\xc3\xff";
    for (int iter = 0; iter < 3000; ++iter) {
        const int bpp = iter % 3 == 0 ? 16 : 4;
        TextScreen s(24, 16, bpp);
        if (iter % 7 == 0) s.ram->hwstate->print_defaults = static_cast<uint8_t>(rng());
        s.ram->drawstate->camera_x = static_cast<int16_t>(rng() % 40) - 20;
        std::string text(rng() % 40, '\0');
        for (char &c : text) c = rng() % 4 ? alphabet[rng() % (sizeof alphabet - 1)] : static_cast<char>(rng());
        const std::vector<uint8_t> before = outside_screen(s);
        print_on(s, text, static_cast<int32_t>(rng() % 40) - 10, static_cast<int32_t>(rng() % 30) - 10, rng(),
                 rng() & 0xFFFF, sizes[rng() % 5]);
        ASSERT_EQ(outside_screen(s), before) << "iteration " << iter;
    }
}

TEST(PrintHelpers, Digits)
{
    EXPECT_EQ(p0CharToNum('0'), 0);
    EXPECT_EQ(p0CharToNum('9'), 9);
    EXPECT_EQ(p0CharToNum('a'), 10);
    EXPECT_EQ(p0CharToNum('m'), 22);
    EXPECT_EQ(p0CharToNum('z'), 35);
    EXPECT_EQ(p0CharToNum(0xFF), 168);
    EXPECT_EQ(p0CharToNum('A'), 0);
    EXPECT_EQ(p0CharToNum(':'), 0);
    const int32_t table[] = {1, 2, 4, 8, 16, 32, 64, 128, 255};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(pow2(i), table[i]);
    EXPECT_EQ(pow2(9), 0);
    EXPECT_EQ(pow2(-1), 0);
    uint8_t out[4] = {0, 0, 0, 0xEE};
    oneOffCharToBytes("7eA0g1", 6, out);
    EXPECT_EQ(out[0], 0x7E);
    EXPECT_EQ(out[1], 0xA0);
    EXPECT_EQ(out[2], 0x01);
    EXPECT_EQ(out[3], 0xEE);
}

} // namespace

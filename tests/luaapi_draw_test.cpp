// Script drawing and text functions: shapes and lines, colours per pixel
// format, anchors, print, host text, GB2312 conversion, cart fonts and the
// frame-rate overlay, read back through pget or VM RAM.
#include <stdint.h>

#include <string>
#include <vector>

#include "display/ram.h"
#include "display/sprite.h"
#include "luaapi_script_fixture.h"
#include "text/bitfont.h"
#include "text/font_draw.h"
#include "text/glyph.h"
#include "text/truetype.h"
#include "vm/text.h"

namespace {

struct Case {
    const char *code;
    std::string want;
};

std::string num(int64_t v) { return std::to_string(static_cast<int32_t>(v)); }

struct LuaDraw : ScriptFixture {
    void run(const std::vector<Case> &cases, const char *prefix = "cls() color(6) camera_reset() ")
    {
        for (const Case &c : cases) EXPECT_EQ(lua(prefix + std::string(c.code)), c.want) << c.code;
    }
    void SetUp() override
    {
        ScriptFixture::SetUp();
        helpers();
    }
    void helpers()
    {
        // Counts the pixels of colour c in the box (x0, y0)-(x1, y1) inclusive.
        ASSERT_EQ(lua("function count(x0, y0, x1, y1, c) local n = 0 "
                      "for y = y0, y1 do for x = x0, x1 do if pget(x, y) == c then n = n + 1 end end end "
                      "return n end "
                      "function camera_reset() poke2(__vm_DRAWSTAT + 0x25A, 0, 0) end"),
                  "");
    }
    uint32_t px(int x, int y) { return vm->ram->def->ops.getPixel(vm->ram, x, y, vm->ram->screen); }
    // Pixels of the 8 x 8 cell at (x, y) that differ from glyph ch of the
    // 8 x 8 font drawn in fg over bg.
    int cellMismatch(int x, int y, uint8_t ch, uint32_t fg, uint32_t bg)
    {
        int bad = 0;
        for (int r = 0; r < 8; r++)
            for (int c = 0; c < 8; c++) {
                bool on = (font_vga_8x8.data[ch * 8 + r] >> (7 - c)) & 1;
                bad += px(x + c, y + r) != (on ? fg : bg);
            }
        return bad;
    }
    // Loads a text cart of the given spec in place of the plain cart.
    void loadSpec(const std::string &spec)
    {
        write("s.kvz", spec + "\n__lua__\nfunction _draw() end\n");
        load("s.kvz");
        ASSERT_EQ(vm->biosRunning, 0) << lastError();
        helpers();
    }
};

TEST_F(LuaDraw, ShapesLinesAndArguments)
{
    run({
        // pen colour: default 6, color() returns the previous pen
        {"return color(), color(9), color()", "6,6,9"},
        {"color(3) pset(1, 1) return pget(1, 1), pget(2, 1)", "3,0"},
        {"pset(1, 1, 12) return pget(1, 1), color()", "12,12"},
        {"pset(1.9, '2', 5) return pget(1, 2)", "5"},
        {"pset({}, nil, 5) return pget(0, 0)", "5"},
        // line forms
        {"line(4) return color()", "4"},
        {"line() line(10, 10, 7) return count(0, 0, 20, 20, 7)", "0"},
        {"line(0, 0, 5, 5, 7) line(10, 10) return pget(7, 7), pget(10, 10), pget(4, 4)", "7,7,7"},
        {"line(0, 0, 5, 5, 7) line(5, 9, 8) return pget(5, 7), color()", "8,8"},
        {"line(2, 3, 2, 9, 11) return count(0, 0, 20, 20, 11), peek2(__vm_DRAWSTAT + 0x26A), peek2(__vm_DRAWSTAT + 0x26C)",
         "7,2,9"},
        {"lines({0, 0, 10, 0, 10, 10}, 7, true) return pget(5, 0), pget(10, 5), pget(5, 5), pget(3, 3)", "7,7,7,7"},
        {"lines({0, 0, 10, 0, 10, 10}, 7) return pget(5, 0), pget(5, 5)", "7,0"},
        {"lines({0, 0, 10}, 7) return count(0, 0, 12, 12, 7)", "0"},
        {"lines({4, 4, 8, 4, 8}, 7) return pget(8, 2), pget(8, 0)", "7,7"},
        {"return pcall(lines, {0, 0, 1, 1}, 'x')", "false,bad argument #2 to 'lines' (number expected, got string)"},
        // the points as the table holds them: a lying __len or __index adds none
        {"lines(setmetatable({0, 0, 10, 0}, {__len = function() return 6 end, __index = function() return 20 "
         "end}), 7) return pget(5, 0), pget(15, 10), pget(20, 20), count(0, 0, 30, 30, 7)",
         "7,0,0,11"},
        // rectangles and circles need their first arguments
        {"rect(1, 1, 5) rectfill(1, 1, 5) return count(0, 0, 8, 8, 6)", "0"},
        {"rect(1, 1, 5, 5, 2) return pget(1, 3), pget(3, 3), count(0, 0, 8, 8, 2)", "2,0,16"},
        {"rectfill(1, 1, 5, 5, 2) return count(0, 0, 8, 8, 2)", "25"},
        {"color(6) rectcls(1, 1, 4, 4) return count(0, 0, 8, 8, 9)", "0"},
        // right and bottom exclusive
        {"color(6) rectcls(0, 0, 3, 3, 9) return count(0, 0, 8, 8, 9), color()", "9,6"},
        {"circ(50, 50) return pget(54, 50), pget(50, 46), color()", "6,6,6"},
        {"circfill(50, 50, 2, 3) return count(45, 45, 55, 55, 3)", "21"},
        {"circ(50) circfill(50) return count(0, 0, 60, 60, 6)", "0"},
        {"circ(50, 50, nil, 5) return pget(54, 50)", "5"},
        // cls: default 0, raw colour, pen unchanged
        {"color(6) rectfill(0, 0, 3, 3) cls(2) return pget(1, 1), color()", "2,6"},
        // QR codes: modules per side, drawn in the pen colour
        {"return qrcode('hi', 7, 21, 0, 0), pget(0, 0), color()", "21,7,7"},
        {"return qrcode(5, 3, 42, 0, 0), pget(0, 0), pget(3, 0), pget(2, 2)", "21,3,3,0"},
        {"return qrcode('hi', 7, 10, 0, 0), count(0, 0, 20, 20, 7)", "21,0"},
        {"return qrcode(string.rep('x', 3919))", "0"},
        // textured lines: sprite sheet pixels (0,0), (1,0) = 7, (2,0) = 3
        {"poke(0, 0x77, 0x03) tspr(0, 10, 3, 10, 0, 0) return pget(0, 10), pget(1, 10), pget(2, 10)", "7,7,3"},
        {"poke(0, 0x77, 0x03) tspr(0, 10, 3, 10, 0.125, 0) return pget(0, 10), pget(1, 10)", "7,3"},
        {"poke(0, 0x77, 0x03) tspr(0, 10, 3, 10, 0, 0, 0.25, 0) return pget(0, 10), pget(1, 10)", "7,3"},
        {"poke(0, 0x77, 0x03) tspr(0, 10, 3, 10) return pget(0, 0), pget(0, 10)", "7,0"},
        // map cell (0, 0) = sprite 1, whose first pixels are 5
        {"poke2(__vm_MAP, 1) poke(4, 0x55) tline(0, 20, 1, 20, 0, 0) return pget(0, 20), pget(1, 20)", "5,5"},
        // huge map positions saturate instead of overflowing
        {"tline(0, 0, 3, 0, 1e20, -1e20, 1e30, 0/0) tspr(0, 0, 3, 0, 1e20, 0) return 1", "1"},
    });
}

TEST_F(LuaDraw, CurvesPolygonsAndWideLines)
{
    run({
        // wide lines: the width comes first, then the forms of line
        {"color(7) wline(3, 1, 2, 7, 8) return pget(4, 5), pget(5, 5), pget(4, 6), count(0, 0, 12, 12, 7) > 14",
         "7,7,7,true"},
        {"wline(3, 1, 2, 7, 8) return peek2(__vm_DRAWSTAT + 0x26A), peek2(__vm_DRAWSTAT + 0x26C)", "7,8"},
        {"wline(1, 0, 0, 5, 5, 7) return count(0, 0, 12, 12, 7)", "6"},
        {"wline(3, 2, 0, 2, 10, 7) return count(0, 0, 12, 12, 7)", "33"},
        {"wline(3, 0, 0, 5, 5, 7) wline(3) wline(3, 10, 10) return count(6, 6, 12, 12, 7)", "0"},
        {"wline(3, 0, 0, 2, 2, 7) wline(3, 2, 9, 5) return pget(2, 6), color()", "5,5"},
        {"wline(3, 9) return color()", "9"},
        {"line(0, 0, 1, 1, 7) wline() return color(), peek(__vm_DRAWSTAT + 0x265)", "7,0"},
        // polygons need 6 to 128 numbers
        {"polygonfill({0, 0, 10, 0, 0, 10}, 7) return pget(2, 2), pget(9, 9), color()", "7,0,7"},
        {"polygonfill({0, 0, 10, 0, 0}, 7) return count(0, 0, 12, 12, 7)", "0"},
        {"local t = {} for i = 1, 129 do t[i] = i % 20 end polygonfill(t, 7) return count(0, 0, 30, 30, 7)", "0"},
        {"local t = {} for i = 1, 128 do t[i] = i % 2 == 1 and (i % 4 == 1 and 0 or 10) or i // 4 end "
         "polygonfill(t, 7) return count(0, 0, 30, 40, 7) > 0",
         "true"},
        {"trifill(0, 0, 10, 0, 0, 10, 7) local a = count(0, 0, 12, 12, 7) cls() "
         "polygonfill({0, 0, 10, 0, 0, 10}, 7) return a == count(0, 0, 12, 12, 7)",
         "true"},
        {"trifill(0, 0, 10, 0, 0) return count(0, 0, 12, 12, 6)", "0"},
        {"return pcall(trifill, 0, 0, 10, 0, 0, 10, 'x')",
         "false,bad argument #7 to 'trifill' (number expected, got string)"},
        // Bezier curves: 6 to 63 numbers
        {"bezier({0, 0, 20, 0, 20, 20}, 4, 7) return count(0, 0, 30, 30, 7) > 10, color()", "true,7"},
        {"local t = {} for i = 1, 64 do t[i] = i end bezier(t, 2, 7) return count(0, 0, 80, 80, 7)", "0"},
        {"local t = {} for i = 1, 63 do t[i] = (i * 7) % 50 end bezier(t, 2, 7) return count(0, 0, 80, 80, 7) > 0",
         "true"},
        {"bezier({0, 0, 20, 0}, 4, 7) return count(0, 0, 30, 30, 7)", "0"},
        // arcs in degrees, counter-clockwise on the screen
        {"arc(50, 50, 10, 0, 90, 7) return pget(60, 50), pget(50, 40), pget(40, 50), pget(50, 60)", "7,7,0,0"},
        {"arc(50, 50, 10, 0, 90) return pget(60, 50)", "6"},
        {"return pcall(arc, 50, 50, 10, 0, 90, {})", "false,bad argument #6 to 'arc' (number expected, got table)"},
        // ellipses in a box
        {"oval(0, 0, 10, 6, 7) return pget(0, 3), pget(10, 3), pget(5, 0), pget(5, 6), pget(5, 3)", "7,7,7,7,0"},
        {"ovalfill(0, 0, 10, 6, 7) return pget(5, 3), pget(0, 3), pget(0, 0)", "7,7,0"},
        {"oval(0, 0, 10) ovalfill(0, 0, 10) return count(0, 0, 12, 12, 6)", "0"},
    });
}

TEST_F(LuaDraw, ColoursAreStoredWholeAsThePen)
{
    struct Spec {
        const char *id;
        uint32_t defPen, red, cls;
    } specs[] = {
        {"X-64x64_8", 6, 248, 0},
        {"kavoz-16", 0xC618, 0xF800, 0},
        {"kavoz-32B", 0xFFC2C3C7u, 0xFFFF0000u, 0xFF000000u},
    };
    for (const Spec &s : specs) {
        SCOPED_TRACE(s.id);
        loadSpec(s.id);
        run(
            {
                {"color(1) return color(), color()", "1," + num(s.defPen)},
                {"return color(red), color()", num(s.defPen) + "," + num(s.red)},
                {"line(red) return color()", num(s.red)},
                {"pset(3, 3, red) return pget(3, 3), color()", num(s.red) + "," + num(s.red)},
                {"rectfill(0, 0, 9, 9, red) cls() return pget(1, 1)", num(s.cls)},
                {"circfill(20, 20, 3, red) return pget(20, 20), peek4(__vm_DRAWSTAT + 0x208)",
                 num(s.red) + "," + num(s.red)},
            },
            "cls() ");
    }
}

TEST(Anchor, FlagsMoveTheOrigin)
{
    struct {
        int32_t flags, w, h, x, y;
    } cases[] = {
        {0, 10, 6, 100, 50}, {1, 10, 6, 100, 50},    {2, 10, 6, 90, 50},   {4, 11, 6, 95, 50},
        {6, 10, 6, 100, 50}, {8, 10, 7, 100, 43},    {16, 10, 7, 100, 47}, {24, 10, 6, 100, 50},
        {20, 9, 9, 96, 46},  {0x61, 10, 6, 100, 50}, {4, -5, 0, 102, 50},
    };
    for (const auto &c : cases) {
        int32_t x = 100, y = 50;
        kavoz_disp_anchor(c.flags, c.w, c.h, &x, &y);
        EXPECT_EQ(x, c.x) << c.flags;
        EXPECT_EQ(y, c.y) << c.flags;
    }
}

TEST_F(LuaDraw, PrintTextArgumentsControlCodesAndWrapping)
{
    // the 8 x 8 font at size 8
    EXPECT_EQ(lua("return print('A', 0, 0, 7, 0, 8)"), "8");
    EXPECT_EQ(cellMismatch(0, 0, 'A', 7, 0), 0);
    EXPECT_EQ(lua("return peek2(__vm_DRAWSTAT + 0x212), peek2(__vm_DRAWSTAT + 0x218), color()"), "10,8,7");
    // two arguments: at the cursor in colour 8 with the stored size
    EXPECT_EQ(lua("return print('B', 8)"), "8");
    EXPECT_EQ(cellMismatch(0, 10, 'B', 8, 0), 0);
    EXPECT_EQ(lua("return color()"), "8");
    // values that are not text
    struct {
        const char *arg, *text;
    } values[] = {{"nil", "[nil]"}, {"true", "true"}, {"false", "false"}, {"print", "[function]"}, {"12", "12"}};
    for (const auto &v : values) {
        lua("cls()");
        std::string r = lua(std::string("return print(") + v.arg + ", 0, 20, 5, 0, 8)");
        std::string text = v.text;
        EXPECT_EQ(r, std::to_string(8 * text.size())) << v.arg;
        for (size_t i = 0; i < text.size(); i++)
            EXPECT_EQ(cellMismatch(8 * static_cast<int>(i), 20, static_cast<uint8_t>(text[i]), 5, 0), 0) << v.arg;
    }
    // a table draws nothing; the cursor moves as for an empty line
    EXPECT_EQ(lua("cls() return print({}, 3, 30, 5, 0, 8), count(0, 20, 40, 50, 5), peek2(__vm_DRAWSTAT + 0x212)"),
              "3,0,40");
    EXPECT_EQ(lua("return select('#', print())"), "0");
    // colour code, then a right margin of two characters
    EXPECT_EQ(lua("cls() return print('\\fbA\\6r2BCD', 0, 0, 7, 0, 8), color()"), "0,11");
    EXPECT_EQ(cellMismatch(0, 0, 'A', 11, 0), 0);
    EXPECT_EQ(cellMismatch(8, 0, 'B', 11, 0), 0);
    EXPECT_EQ(cellMismatch(0, 10, 'C', 11, 0), 0);
    EXPECT_EQ(cellMismatch(8, 10, 'D', 11, 0), 0);
    EXPECT_EQ(lua("return peek2(__vm_DRAWSTAT + 0x212)"), "30");
    // solid background from a control code and a camera offset
    EXPECT_EQ(lua("cls() poke2(__vm_DRAWSTAT + 0x25A, -16, 0) print('\\0023\\6#E', 0, 0, 9, 0, 8) camera_reset()"), "");
    EXPECT_EQ(cellMismatch(16, 0, 'E', 9, 3), 0);
    // optional positions raise argument errors
    EXPECT_EQ(lua("return pcall(print, 'a', 'x')"), "false,bad argument #2 to 'print' (number expected, got string)");
    EXPECT_EQ(lua("return pcall(print, 'a', 1, 2, 3, 4, 5, {})"),
              "false,bad argument #7 to 'print' (string expected, got table)");
}

TEST_F(LuaDraw, HostTextAndItsFallback)
{
    lua("poke(__vm_DRAWSTAT + 0x23A, 104, 102)"); // host font "hf"
    EXPECT_EQ(lua("return drawTxt_h('hey', 4, 5, 6, 1, 16)"), "28");
    ASSERT_EQ(fh.texts.size(), 1u);
    EXPECT_EQ(fh.texts[0].text, "hey");
    EXPECT_EQ(fh.texts[0].x, 4);
    EXPECT_EQ(fh.texts[0].colour, 6u);
    EXPECT_EQ(fh.texts[0].flags, 1);
    EXPECT_EQ(fh.texts[0].size, 16);
    EXPECT_EQ(fh.texts[0].font, "hf");
    EXPECT_EQ(lua("return drawTxt_h(nil, 0, 0, 6, 0, 8, 'x')"), "40");
    EXPECT_EQ(fh.texts[1].text, "[nil]");
    EXPECT_EQ(fh.texts[1].font, "x");
    EXPECT_EQ(lua("return select('#', drawTxt_h())"), "0");
    // without the host operation the VM prints itself
    fh.clearSlot(&kavoz_host_ops::drawTxt);
    EXPECT_EQ(lua("cls() return drawTxt_h('Z', 8, 8, 5, 0, 8)"), "16");
    EXPECT_EQ(cellMismatch(8, 8, 'Z', 5, 0), 0);
    EXPECT_EQ(fh.texts.size(), 2u);
}

TEST_F(LuaDraw, Gb2312ToUtf8)
{
    Case cases[] = {
        {"return gb2312_to_utf8('\\xB0\\xA1') == '\\xE5\\x95\\x8A'", "true"},
        {"return gb2312_to_utf8('\\xD6\\xD0a') == '\\xE4\\xB8\\xADa'", "true"},
        {"return #gb2312_to_utf8('\\xA6\\xA1'), gb2312_to_utf8('\\xA6\\xA1') == utf8.char(0x391)", "2,true"},
        {"return gb2312_to_utf8('plain 7')", "plain 7"},
        {"return gb2312_to_utf8(5), gb2312_to_utf8(), #gb2312_to_utf8({})", ",,0"},
        {"return #gb2312_to_utf8('a\\xB0')", "4"}, // a lone lead byte is consumed
    };
    for (const Case &c : cases) EXPECT_EQ(lua(c.code), c.want) << c.code;
}

// TrueType text: the process's lookup and the embedded fonts.
struct LuaTtf : LuaDraw {
    kavoz_disp_ttf_lookup_fn saved = nullptr;
    void SetUp() override
    {
        saved = kavoz_disp_get_ttf_lookup();
        kavoz_font_init();
        kavoz_disp_set_ttf_lookup(kavoz_font_ttf_lookup);
        LuaDraw::SetUp();
        size_t size = 0;
        const uint8_t *ascii = kavoz_font_filetbl_get("ascii", &size);
        ASSERT_NE(ascii, nullptr);
        XLUA::lua_pushlstring(vm->L, reinterpret_cast<const char *>(ascii), size);
        XLUA::lua_setglobal(vm->L, "ASCII");
    }
    void TearDown() override
    {
        LuaDraw::TearDown();
        kavoz_disp_set_ttf_lookup(saved);
    }
};

TEST_F(LuaTtf, PrintDrawsTrueTypeGlyphs)
{
    struct {
        const char *text;
        uint32_t code;
        int size; // given to print; 0 draws at 16
        int em;   // cell width
    } cases[] = {{"W", 'W', 20, 10}, {"i", 'i', 20, 10}, {"\\u{4E2D}", 0x4E2D, 0, 16}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.code);
        const int size = c.size ? c.size : 16;
        kavoz_disp_ttf_glyph g{};
        ASSERT_TRUE(kavoz_font_ttf_lookup(nullptr, "default", size, c.code, &g));
        // where the glyph lands and how many pixels pass the threshold
        const int x = 30, y = 30;
        const int left = x + ((c.em - g.width) >> 1), top = y + g.ascent + g.y_off;
        int on = 0;
        for (int i = 0; i < g.width * g.height; i++) on += g.bitmap[i] > kavoz_disp_ttf_threshold(size);
        const int extra = g.width > c.em ? (g.width - c.em) / 2 : 0;
        lua("cls()");
        EXPECT_EQ(lua(std::string("return print('") + c.text + "', 30, 30, 7, 0, " + std::to_string(c.size) + ")"),
                  std::to_string(x + c.em + extra));
        EXPECT_GT(on, 0);
        EXPECT_EQ(lua("return count(0, 0, 100, 100, 7)"), std::to_string(on));
        EXPECT_EQ(lua("return count(" + std::to_string(left) + ", " + std::to_string(top) + ", " +
                      std::to_string(left + g.width - 1) + ", " + std::to_string(top + g.height - 1) + ", 7)"),
                  std::to_string(on));
    }
}

TEST_F(LuaTtf, CartFonts)
{
    Case cases[] = {
        {"f = font_add('mine', 12, ASCII) return type(f), getmetatable(f)", "userdata,font"},
        // one font per name, whatever the size
        {"return select('#', font_add('mine', 20, ASCII))", "0"},
        {"cls() print('H', 0, 0, 7, 0, 20, 'mine') return count(0, 0, 30, 30, 7) > 10", "true"},
        {"font_close(f) font_close(f) collectgarbage() return 1", "1"},
        {"g = font_add('mine', 0, ASCII, 0, 'default') return type(g)", "userdata"},
        {"g = nil collectgarbage() h = font_add('mine', 0, ASCII, 300) return type(h)", "userdata"},
        {"font_shrink() font_shrink(true) return 1", "1"},
        // bad font data is refused
        {"return select('#', font_add('bad', 0, 'no font here'))", "0"},
        {"return select('#', font_add('bad', 0, ''))", "0"},
        {"return pcall(font_add, 'x')", "false,bad argument #3 to 'font_add' (string expected, got no value)"},
        {"return pcall(font_add, nil, 0, ASCII)", "false,bad argument #1 to 'font_add' (string expected, got nil)"},
        {"return pcall(font_add, 'x', 'y', ASCII)",
         "false,bad argument #2 to 'font_add' (number expected, got string)"},
        {"return pcall(font_close, 5)", "false,bad argument #1 to 'font_close' (font expected, got number)"},
    };
    for (const Case &c : cases) EXPECT_EQ(lua(c.code), c.want) << c.code;
    EXPECT_TRUE(has_metatable("f", "LUAXFONT_MT"));
    // 4 bpp: the cart's manager renders one-bit glyphs
    ASSERT_NE(vm->fontManager, nullptr);
    EXPECT_EQ(vm->fontManager->loader, kavoz_font_loader_stb_mono());
    EXPECT_EQ(vm->fontManager->fonts.count, 1u);
    // the manager goes with the cart
    load("cart.lua");
    EXPECT_EQ(vm->fontManager, nullptr);
}

// A font keeps at most 31 characters of its name: a longer name is the
// same font for font_add (one font per name) and font_close (which unloads
// it), as it is for print, which keeps 31 characters of the font name too.
TEST_F(LuaTtf, LongFontNamesAreOneFont)
{
    Case cases[] = {
        {"long = string.rep('n', 40) f = font_add(long, 0, ASCII) return type(f)", "userdata"},
        {"return select('#', font_add(long, 12, ASCII))", "0"},
        {"return select('#', font_add(long .. 'x', 12, ASCII))", "0"},
        {"cls() print('H', 0, 0, 7, 0, 20, long) return count(0, 0, 30, 30, 7) > 10", "true"},
    };
    for (const Case &c : cases) EXPECT_EQ(lua(c.code), c.want) << c.code;
    ASSERT_NE(vm->fontManager, nullptr);
    EXPECT_EQ(vm->fontManager->fonts.count, 1u);
    EXPECT_EQ(lua("font_close(f) return 1"), "1");
    EXPECT_EQ(vm->fontManager->fonts.count, 0u);
    // closing and adding again keeps one font, not one more each time
    EXPECT_EQ(lua("for i = 1, 5 do font_close(assert(font_add(long, 0, ASCII))) end return 1"), "1");
    EXPECT_EQ(vm->fontManager->fonts.count, 0u);
}

TEST_F(LuaDraw, FrameRateOverlayShowsZerosForFifteenFrames)
{
    kavoz_g_dbgShowFps = 1;                      // turned off again by the fixture's teardown
    lua("poke2(__vm_DRAWSTAT + 0x25A, 30, 20)"); // the camera does not move it
    const char text[] = "00 00%";
    for (int frame = 0; frame < 15; frame++) {
        lua("cls(1)");
        ASSERT_EQ(kavoz_vm_GameStep(vm), 0);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(cellMismatch(4 + 8 * i, 4, static_cast<uint8_t>(text[i]), 11, 0), 0) << frame << " " << i;
    }
    // the solid background reaches one pixel left of and above the text
    EXPECT_EQ(px(3, 4), 0u);
    EXPECT_EQ(px(4, 3), 0u);
    EXPECT_EQ(px(2, 4), 1u);
    EXPECT_EQ(px(4, 2), 1u);
    EXPECT_EQ(vm->ram->drawstate->pen, 6u);
}

} // namespace

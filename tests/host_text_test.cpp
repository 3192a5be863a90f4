// Host text drawn into a VM's screen with the TrueType fonts (the desktop
// host's drawTxt).
#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <string>

#include "console/startup.h"
#include "host/text.h"
#include "ram_fixture.h"
#include "support/engine_seams.h"
#include "text/truetype.h"
#include "vm/vm.h"

namespace {

struct HostText : ::testing::Test {
    EngineSeams seams;
    RamBlock block{"kavoz-4"};
    kavoz_vm vm{};

    void SetUp() override
    {
        ASSERT_NE(block.ram, nullptr);
        vm.ram = block.ram;
    }

    int draw(const std::string &text, int x, int y, int flags = 0, int size = 16, const char *font = "mascii",
             uint32_t colour = 7)
    {
        return kavoz_host_draw_text(&vm, text.data(), static_cast<int>(text.size()), x, y, colour, flags, size, font);
    }
    int width(const std::string &text, int flags = 0, int size = 16, const char *font = "mascii")
    {
        return draw(text, 0, 0, flags | KAVOZ_HOST_TEXT_MEASURE, size, font);
    }

    // Bounding box of the lit pixels.
    struct Box {
        int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    };
    Box lit() const
    {
        Box b;
        for (int y = 0; y < block.def()->height; y++)
            for (int x = 0; x < block.def()->width; x++)
                if (block.scr(x, y) != 0) {
                    b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x), b.y1 = std::max(b.y1, y);
                }
        return b;
    }
    std::string hostFont() const
    {
        char name[33];
        kavoz_disp_host_font_name(block.ram, name);
        return name;
    }
};

} // namespace

TEST_F(HostText, DrawsTheTextAndReturnsTheXAfterIt)
{
    const int w = width("Hi");
    ASSERT_GT(w, 8);
    EXPECT_EQ(block.count_not(0), 0); // measuring draws nothing
    EXPECT_EQ(draw("Hi", 10, 20), 10 + w);
    Box b = lit();
    EXPECT_GE(b.x0, 10);
    EXPECT_LT(b.x1, 10 + w);
    EXPECT_GE(b.y0, 20);
    EXPECT_LT(b.y1, 20 + 16);
    EXPECT_EQ(block.scr(b.x0, b.y0 + (b.y1 - b.y0) / 2), 7u); // the stem of the H
    const kavoz_drawstate *d = block.ram->drawstate;
    EXPECT_EQ(d->cursor_x, 10);
    EXPECT_EQ(d->cursor_y, 20 + 16);
    EXPECT_EQ(d->text_size, 16);
    EXPECT_EQ(d->print_flags, 0u);
}

TEST_F(HostText, WidthCountsAdvanceSpacingAndOnePixelPerGlyph)
{
    const int one = width("A"), two = width("AA");
    EXPECT_EQ(two, 2 * one);
    EXPECT_EQ(width("AA", 3 << 8), two + 2 * 3);
    EXPECT_EQ(width("AA", 0xFE << 8), two - 2 * 2); // spacing is a signed byte
    // The widest line counts.
    EXPECT_EQ(width("A\nAAA\nAA"), width("AAA"));
    EXPECT_EQ(width(""), 0);
}

TEST_F(HostText, AnchorsMoveTheText)
{
    const int w = width("Anchor");
    EXPECT_EQ(draw("Anchor", 200, 40, KAVOZ_HOST_TEXT_RIGHT), 200);
    Box r = lit();
    EXPECT_GE(r.x0, 200 - w);
    EXPECT_LT(r.x1, 200);

    memset(block.ram->screen, 0, block.def()->pitch * block.def()->height);
    EXPECT_EQ(draw("Anchor", 120, 40, KAVOZ_HOST_TEXT_CENTRE), 120 - w / 2 + w);
    Box c = lit();
    EXPECT_GE(c.x0, 120 - w / 2);
    EXPECT_LT(c.x1, 120 - w / 2 + w);

    // Flag 1: y is the bottom of the line.
    memset(block.ram->screen, 0, block.def()->pitch * block.def()->height);
    draw("Up", 10, 100, KAVOZ_HOST_TEXT_UP);
    Box u = lit();
    EXPECT_GE(u.y0, 100 - 16);
    EXPECT_LT(u.y1, 100);
    EXPECT_EQ(block.ram->drawstate->cursor_y, 100);
}

TEST_F(HostText, TheCursorFollowsTheTextOrMovesALineDown)
{
    const int end = draw("ab", 30, 40, KAVOZ_HOST_TEXT_INLINE);
    EXPECT_EQ(block.ram->drawstate->cursor_x, end);
    EXPECT_EQ(block.ram->drawstate->cursor_y, 40);
    // Two lines: the x goes back to the line start, the cursor below the second line.
    const int end2 = draw("abcd\nab", 30, 40);
    EXPECT_EQ(end2, end);
    EXPECT_EQ(block.ram->drawstate->cursor_y, 40 + 2 * 16);
    EXPECT_EQ(block.ram->drawstate->print_flags, 0u);
}

TEST_F(HostText, FontNamesAndDefaultFaces)
{
    draw("x", 0, 0, 0, 16, "_wascii");
    EXPECT_EQ(hostFont(), "wascii");
    EXPECT_EQ(width("Wide", 0, 16, "_wascii"), width("Wide", 0, 16, "wascii"));
    draw("x", 0, 0, 0, 16, nullptr);
    EXPECT_EQ(hostFont(), "");
    draw("x", 0, 0, 0, 16, "a_font_name_that_is_much_longer_than_the_field");
    EXPECT_EQ(hostFont(), std::string("a_font_name_that_is_much_longer_than_the_field").substr(0, 31));
    // Without a name the face follows the size.
    EXPECT_STREQ(kavoz_host_text_face(8), "ascii");
    EXPECT_STREQ(kavoz_host_text_face(20), "wascii");
    EXPECT_STREQ(kavoz_host_text_face(32), "wascii");
    EXPECT_STREQ(kavoz_host_text_face(16), "mascii");
    EXPECT_EQ(width("Faces", 0, 20, ""), width("Faces", 0, 20, "wascii"));
    EXPECT_EQ(width("Faces", 0, 8, nullptr), width("Faces", 0, 8, "ascii"));
    // An unknown name draws with "default".
    EXPECT_EQ(width("Faces", 0, 16, "no such font"), width("Faces", 0, 16, "default"));
}

TEST_F(HostText, TheVmsOwnFontsComeFirst)
{
    size_t n = 0;
    const uint8_t *dig = kavoz_font_filetbl_get("dig", &n);
    ASSERT_NE(dig, nullptr);
    kavoz_font_manager_t *mine = kavoz_font_manager_create(kavoz_font_loader_stb_mono());
    ASSERT_NE(mine, nullptr);
    ASSERT_TRUE(kavoz_font_manager_add_font(
        mine, kavoz_font_loader_load(kavoz_font_loader_stb_mono(), "clock", dig, n, 16, nullptr)));
    EXPECT_EQ(width("12:30", 0, 24, "clock"), width("12:30", 0, 24, "default")); // not the VM's yet
    vm.fontManager = mine;
    EXPECT_EQ(width("12:30", 0, 24, "clock"), width("12:30", 0, 24, "dig"));
    draw("12:30", 10, 10, 0, 24, "clock");
    EXPECT_GT(block.count_not(0), 0);
    vm.fontManager = nullptr;
    kavoz_font_manager_destroy(mine);
}

TEST_F(HostText, DirectColourScreensGetSmoothEdges)
{
    RamBlock deep("kavoz-16");
    vm.ram = deep.ram;
    kavoz_host_draw_text(&vm, "O", 1, 10, 10, 0xFFFF, 0, 32, "mascii");
    int full = 0, partial = 0;
    for (int y = 0; y < 60; y++)
        for (int x = 0; x < 60; x++) {
            const uint32_t p = deep.scr(x, y);
            full += p == 0xFFFF;
            partial += p != 0 && p != 0xFFFF;
        }
    EXPECT_GT(full, 0);
    EXPECT_GT(partial, 0);
    vm.ram = block.ram;
}

TEST_F(HostText, NothingToDrawReturnsX)
{
    EXPECT_EQ(draw("big", 5, 6, 0, 241), 5); // taller than the 240-pixel screen
    EXPECT_EQ(draw("zero", 5, 6, 0, 0), 5);
    EXPECT_EQ(draw("neg", 5, 6, 0, -3), 5);
    EXPECT_EQ(draw("", 5, 6), 5);
    EXPECT_EQ(kavoz_host_draw_text(&vm, nullptr, 4, 5, 6, 7, 0, 16, "mascii"), 5);
    EXPECT_EQ(kavoz_host_draw_text(&vm, "abc", -1, 5, 6, 7, 0, 16, "mascii"), 5);
    EXPECT_EQ(kavoz_host_draw_text(nullptr, "abc", 3, 5, 6, 7, 0, 16, "mascii"), 5);
    kavoz_vm bare{};
    EXPECT_EQ(kavoz_host_draw_text(&bare, "abc", 3, 5, 6, 7, 0, 16, "mascii"), 5);
    EXPECT_EQ(block.count_not(0), 0);
}

// Random text (including broken UTF-8), positions, flags, sizes and fonts,
// near and beyond the screen edges: no crash, no write outside the screen.
TEST_F(HostText, FuzzRandomTextAndArguments)
{
    std::mt19937 rng(20240611);
    const char *fonts[] = {nullptr, "", "_", "ascii", "default", "no such font", "_gp", "dig"};
    const int sizes[] = {1, 8, 13, 16, 24, 40};
    const kavoz_disp_cliprect clip = kavoz_disp_get_clip(block.ram);
    for (int i = 0; i < 3000; i++) {
        std::string text;
        const int len = static_cast<int>(rng() % 10);
        for (int k = 0; k < len; k++) {
            const uint32_t r = rng() % 8;
            if (r == 0)
                text += '\n';
            else if (r < 4)
                text += static_cast<char>(0x20 + rng() % 0x5F);
            else
                text += static_cast<char>(rng() & 0xFF);
        }
        const int x = static_cast<int>(rng() % 700) - 300, y = static_cast<int>(rng() % 700) - 300;
        const int flags = static_cast<int>(rng() & 0xFFFF);
        const int size = sizes[rng() % 6];
        const char *font = fonts[rng() % 8];
        const int cut = len ? static_cast<int>(rng() % (len + 1)) : 0;
        kavoz_host_draw_text(&vm, text.data(), cut, x, y, rng() & 0xF, flags, size, font);
    }
    // Text never touches the clip rectangle or the camera.
    const kavoz_disp_cliprect after = kavoz_disp_get_clip(block.ram);
    EXPECT_EQ(memcmp(&clip, &after, sizeof clip), 0);
    EXPECT_EQ(block.ram->drawstate->camera_x, 0);
}

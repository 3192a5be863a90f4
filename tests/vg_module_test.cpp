// The vector module: canvases over their own buffer or the screen, clearing,
// the constructors and loaders, fonts, and paints kept alive by a canvas.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cart_fixture.h"
#include "text/truetype.h"
#include "vector/tvg.h"
#include "vg/canvas.h"
#include "vg/engine.h"
#include "vg/paint.h"
#include "vg_fixture.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;

struct VgModule : VgFixture {};

} // namespace

TEST_F(VgModule, NewCanvasOwnBufferAndScreenTargets)
{
    loadSpec("kavoz-32C"); // 480 x 480 at 32 bpp
    run_cases(
        *this,
        {
            // own zeroed buffer; info gives the size as passed
            {"c = vg_new(100, 50) return c:info()", "100,50"},
            {"return img_info(c)", "100,50,32,1"},
            // the whole screen: the size comes from the region
            {"s = vg_new(0, 0, 0, 'SCR') return s:info()", "0,0"},
            {"return img_info(s)", "480,480,32,1"},
            {"return img_info(vg_new(0, 0, 0, 'SCR\\0'))", "480,480,32,1"},
            {"return img_info(vg_new(8, 8, 0, 'SPR'))", "8,8,32,1"},
            // beyond the width: refused, a canvas without pixels
            {"b = vg_new(100, 100, 0, 'SCR', 400, 0) return b:info()", "100,100"},
            {"return img_info(b)", "0,0,0,0"},
            {"return img_info(vg_new(10, 10, 0, 'SCR', 0, 471))", "0,0,0,0"},
            {"return img_info(vg_new(10, 10, 0, 'SCRN'))", "10,10,32,1"},
            // sizes that do not fit a bitmap are refused, not cut down
            {"return img_info(vg_new(20000, 10))", "0,0,0,0"},
            {"return img_info(vg_new(-1, 10))", "0,0,0,0"},
            {"return img_info(vg_new(5000, 5000))", "0,0,0,0"},
            {"return img_info(vg_new(0, 10))", "0,0,0,0"},
            // a canvas without pixels ignores its methods
            {"return select('#', b:update()), select('#', b:sync()), select('#', b:viewport(0, 0, 1, 1))", "0,0,0"},
            {"b:add(vg_rect(0, 0, 5, 5)) b:draw(0, 0) b:close() b:close() return 1", "1"},
            {"return select(2, pcall(vg_new))", "bad argument #1 to 'vg_new' (number expected, got no value)"},
        });
    // An offset target writes at the offset and nowhere else.
    EXPECT_EQ(lua("cls(0) o = vg_new(50, 50, 0, 'SCR', 100, 100) "
                  "o:add(vg_rect(0, 0, 50, 50):fill(255, 0, 0)) o:draw() return o:info()"),
              "50,50");
    EXPECT_EQ(screen(100, 100), kRed);
    EXPECT_EQ(screen(149, 149), kRed);
    EXPECT_EQ(screen(99, 100), 0u);
    EXPECT_EQ(screen(100, 99), 0u);
    EXPECT_EQ(screen(150, 149), 0u);
    EXPECT_EQ(screen(149, 150), 0u);
}

TEST_F(VgModule, ScreenTargetRefusedBelow32Bpp)
{
    loadSpec("kavoz-16");
    run_cases(*this, {
                         {"t = vg_new(10, 10, 0, 'SCR') return img_info(t)", "0,0,0,0"},
                         {"cls(0) t:add(vg_rect(0, 0, 10, 10):fill(255, 0, 0)) t:draw(0, 0) return pget(5, 5)", "0"},
                         // an own buffer still works and blits into the 16-bpp screen
                         {"c = vg_new(10, 10) c:add(vg_rect(0, 0, 10, 10):fill(255, 0, 0)) c:draw(3, 4) "
                          "return pget(3, 4), pget(12, 13), pget(13, 14)",
                          "63488,63488,0"},
                     });
}

TEST_F(VgModule, FlagBit3KeepsEarlierPixels)
{
    loadSpec("kavoz-32C");
    struct Case {
        const char *flags;
        uint32_t first; // the first rectangle's pixel after the second draw
    } cases[] = {{"", 0u}, {"img_set_flag(c, '+', 8)", kRed}};
    for (const Case &k : cases) {
        EXPECT_EQ(lua(std::string("c = vg_new(20, 20) ") + k.flags +
                      " local a = vg_rect(0, 0, 10, 10):fill(255, 0, 0) c:add(a) c:draw() c:remove(a) "
                      "c:add(vg_rect(10, 10, 10, 10):fill(0, 255, 0)) c:draw() return 1"),
                  "1");
        EXPECT_EQ(pixel("c", 5, 5), k.first) << k.flags;
        EXPECT_EQ(pixel("c", 15, 15), kGreen) << k.flags;
    }
}

TEST_F(VgModule, ConstructorsAndLoaders)
{
    loadSpec("kavoz-32C");
    run_cases(*this,
              {
                  // too few entries: nothing
                  {"return select('#', vg_poly({0, 0, 10}))", "0"},
                  {"return select(2, pcall(vg_poly))", "bad argument #1 to 'vg_poly' (table expected, got no value)"},
                  {"local c = vg_poly({0, 0, 10, 0, 10, 10}, true):get_path() return table.concat(c, ' ')", "1 2 2 0"},
                  // a trailing odd entry is ignored
                  {"local c, p = vg_poly({0, 0, 10, 0, 7}):get_path() return #c, #p", "2,2"},
                  {"local c, p = vg_line(1, 2, 3, 4):get_path() return #c, p[2][1], p[2][2]", "2,3.0,4.0"},
                  {"return vg_rect(10, 20, 30, 40):get_aabb()", "10.0,20.0,30.0,40.0"},
                  {"return vg_circle(50, 50, 10):get_aabb()", "40.0,40.0,20.0,20.0"},
                  {"return vg_ellipse(50, 50, 10, 5):get_aabb()", "40.0,45.0,20.0,10.0"},
                  {"local c = vg_path():get_path() return #c", "0"},
                  {"return vg_scene():get_type(), vg_rect(0, 0, 1, 1):get_type()", "2,1"},
                  // raw pixels: exactly w x h x 4 bytes, one byte short gives nothing
                  {"return select('#', vg_load_picture_raw(string.rep('\\255', 15), 2, 2))", "0"},
                  {"return vg_load_picture_raw(string.rep('\\255', 16), 2, 2):get_size()", "2.0,2.0"},
                  {"return select('#', vg_load_picture_raw(string.rep('\\255', 16), 0, 2))", "0"},
                  {"return select('#', vg_load_picture_raw('', 100000, 100000))", "0"},
                  // files outside the cart directory and missing files give nothing
                  {"return select('#', vg_load_picture('../x.svg'))", "0"},
                  {"return select('#', vg_load_picture('missing.png'))", "0"},
                  {"return select('#', vg_load_picture_data('not a picture'))", "0"},
                  {"return select(2, pcall(vg_load_picture_img, vg_new(1, 1))):match('image expected, got canvas')",
                   "image expected, got canvas"},
                  {"return tostring(vg_new(1, 1)):match('^%a+'), tostring(vg_rect(0, 0, 1, 1)):match('^%a+')",
                   "canvas,paint"},
              });
}

TEST_F(VgModule, PicturesFromFilesAndData)
{
    loadSpec("kavoz-32C");
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"20\" height=\"10\">"
                            "<rect width=\"20\" height=\"10\" fill=\"#00ff00\"/></svg>";
    ASSERT_EQ(system(("mkdir -p " + dir + "art").c_str()), 0);
    write("art/box.svg", svg);
    setBytes("SVG", svg);
    run_cases(*this, {
                         {"return vg_load_picture('art/box.svg'):get_size()", "20.0,10.0"},
                         {"return vg_load_picture('art/box.svg', 40, 30):get_size()", "40.0,30.0"},
                         {"return vg_load_picture_data(SVG, 'svg', 8, 4):get_size()", "8.0,4.0"},
                         {"return vg_load_picture_data(SVG):get_size()", "20.0,10.0"},
                         // the engine keeps its own copy of the data: the picture outlives the
                         // string and its userdata inside the canvas
                         {"c = vg_new(20, 10) c:add(vg_load_picture_data(SVG .. ' ', 'svg')) SVG = nil "
                          "collectgarbage() collectgarbage() c:draw() return 1",
                          "1"},
                     });
    EXPECT_EQ(pixel("c", 10, 5), kGreen);
}

TEST_F(VgModule, CanvasOrderAndText)
{
    loadSpec("kavoz-32C");
    run_cases(*this,
              {
                  {"f = vg_font_load('mascii') return select('#', f)", "1"},
                  // no move without x or y; a text with x = 5 is moved
                  {"return (select(3, vg_text('Hi', 0, 0, 'mascii', 16):get_transform()))", "0.0"},
                  {"return (select(3, vg_text('Hi', 5, 0, 'mascii', 16):get_transform()))", "5.0"},
                  // insert puts a paint below another; without one, on top
                  {"c = vg_new(4, 4) a = vg_rect(0, 0, 4, 4):fill(255, 0, 0) b = vg_rect(0, 0, 4, 4):fill(0, 0, 255) "
                   "return c:add(a) == c, c:insert(b, a) == c",
                   "true,true"},
                  {"c:draw() return 1", "1"},
              });
    EXPECT_EQ(pixel("c", 1, 1), kRed);
    EXPECT_EQ(lua("c:remove(b) c:insert(b) c:update():sync() c:draw() return 1"), "1");
    EXPECT_EQ(pixel("c", 1, 1), kBlue);
    // The viewport limits what is drawn.
    EXPECT_EQ(
        lua("d = vg_new(4, 4) return d:viewport(0, 0, 2, 2) == d, d:add(vg_rect(0, 0, 4, 4):fill(0, 0, 255)) == d, d:draw()"),
        "true,true");
    EXPECT_EQ(pixel("d", 1, 1), kBlue);
    EXPECT_EQ(pixel("d", 3, 3), 0u);
    // The method tables: 98 paint methods (one set_size for texts and pictures), 10 canvas methods.
    EXPECT_EQ(method_count(LUAXVG_PAINT_MT), 98);
    EXPECT_EQ(method_count(LUAXVG_MT), 10);
    // Both are the metatables of these handles, which show only their names.
    EXPECT_TRUE(has_metatable("a", LUAXVG_PAINT_MT));
    EXPECT_TRUE(has_metatable("c", LUAXVG_MT));
    EXPECT_EQ(lua("return getmetatable(a), getmetatable(c)"), "paint,canvas");
}

TEST_F(VgModule, PictureOfAnImageConvertsRgb565)
{
    loadSpec("kavoz-16");
    run_cases(*this, {
                         {"cls(0) pset(0, 0, 0xF800) pset(1, 0, 0x07E0) pset(2, 0, 0x001F) pset(3, 0, 0xFFFF) "
                          "a = img_loadscr('SCR', 0, 0, 4, 2) p = vg_load_picture_img(a) return p:get_size()",
                          "4.0,2.0"},
                         {"c = vg_new(4, 2) c:add(p) c:draw() return 1", "1"},
                         // a part of the image
                         {"return vg_load_picture_img(a, 1, 0, 2, 5):get_size()", "2.0,2.0"},
                         {"return vg_load_picture_img(a, -3, 0, 1, 1):get_size()", "1.0,1.0"},
                         {"return select('#', vg_load_picture_img(a, 4, 0, 1, 1))", "0"},
                         {"return select('#', vg_load_picture_img(a, 0, 0, 0, 1))", "0"},
                     });
    EXPECT_EQ(pixel("c", 0, 0), kRed);
    EXPECT_EQ(pixel("c", 1, 0), kGreen);
    EXPECT_EQ(pixel("c", 2, 0), kBlue);
    EXPECT_EQ(pixel("c", 3, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel("c", 0, 1), 0xFF000000u);
}

TEST_F(VgModule, PictureOfA32BppImage)
{
    loadSpec("kavoz-32C");
    EXPECT_EQ(
        lua("cls(0) pset(0, 0, 0xFF0000FF) pset(1, 1, 0xFF00FF00) a = img_loadscr('SCR', 0, 0, 2, 2) "
            "c = vg_new(2, 2) c:add(vg_load_picture_img(a)) c:add(vg_load_picture_img(a, 1, 1, 1, 1):translate(1, 0)) "
            "c:draw() return 1"),
        "1");
    EXPECT_EQ(pixel("c", 0, 0), kBlue);
    EXPECT_EQ(pixel("c", 1, 1), kGreen);
    EXPECT_EQ(pixel("c", 1, 0), kGreen); // the part, moved
}

TEST_F(VgModule, CollectedPaintStillDrawnByItsCanvas)
{
    loadSpec("kavoz-32C");
    EXPECT_EQ(lua("c = vg_new(10, 10) c:add(vg_rect(0, 0, 10, 10):fill(0, 0, 255)) "
                  "local s = vg_scene() s:scene_add(vg_circle(5, 5, 2):fill(255, 0, 0)) c:add(s) s = nil "
                  "collectgarbage() collectgarbage() c:draw() return 1"),
              "1");
    EXPECT_EQ(pixel("c", 0, 0), kBlue);
    EXPECT_EQ(pixel("c", 5, 5), kRed);
    // Removed from the canvas, it is gone.
    EXPECT_EQ(lua("c:clear() c:draw() return 1"), "1");
    EXPECT_EQ(pixel("c", 0, 0), 0u);
}

TEST_F(VgModule, FontsFromTheTableFilesAndData)
{
    loadSpec("kavoz-32C");
    size_t size = 0;
    const uint8_t *ttf = kavoz_font_filetbl_get("mascii", &size);
    ASSERT_NE(ttf, nullptr);
    std::string bytes(reinterpret_cast<const char *>(ttf), size);
    ASSERT_EQ(system(("mkdir -p " + dir + "fonts").c_str()), 0);
    write("fonts/Quick.ttf", bytes);
    setBytes("TTF", bytes);
    // Counts the lit pixels of a text drawn with `font`.
    EXPECT_EQ(lua("function lit(font) local c = vg_new(64, 32) c:add(vg_text('Hi', 2, 4, font, 20, 255, 255, 255)) "
                  "c:draw(0, 0) local n = 0 for y = 0, 31 do for x = 0, 63 do "
                  "if pget(x, y) ~= 0 then n = n + 1 end end end cls(0) return n end return 1"),
              "1");
    run_cases(*this, {
                         {"f = vg_font_load('mascii') return f:name()", "mascii"},
                         {"return lit(f) > 20", "true"},
                         {"return lit('mascii') > 20", "true"},
                         // a file inside the cart directory, found by its file name
                         {"q = vg_font_load('fonts/Quick.ttf') return q:name()", "fonts/Quick.ttf"},
                         {"return lit(q) > 20, lit('Quick') > 20", "true,true"},
                         {"q:close() q:close() collectgarbage() collectgarbage() return q:name()", ""},
                         {"return vg_font_load('../fonts/Quick.ttf')", ""},
                         {"return vg_font_load('nofont.ttf')", "nil"},
                         {"return select(2, pcall(vg_text, 'x', 0, 0, vg_new(1, 1), 10))"
                          ":match('font expected, got canvas')",
                          "font expected, got canvas"},
                         // a data font stays usable by a text paint after its userdata is gone
                         {"d = vg_font_load_data('DataFace', TTF) return d:name()", "DataFace"},
                         {"c2 = vg_new(64, 32) c2:add(vg_text('Hi', 2, 4, d, 20)) d = nil TTF = nil "
                          "collectgarbage() collectgarbage() c2:draw() return 1",
                          "1"},
                     });
    // Closing the file font unloaded it by the path it was loaded from: nothing is left under that path.
    EXPECT_EQ(tvg_font_unload((dir + "fonts/Quick.ttf").c_str()), TVG_RESULT_INSUFFICIENT_CONDITION);
    int lit = 0;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 64; x++) lit += pixel("c2", x, y) != 0;
    EXPECT_GT(lit, 20);
}

// A failed engine call is logged with a word for its result, never a bare
// number.
TEST_F(VgModule, FailuresAreLoggedInWords)
{
    const struct {
        Tvg_Result result;
        const char *word;
    } words[] = {
        {TVG_RESULT_SUCCESS, "success"},
        {TVG_RESULT_INVALID_ARGUMENT, "invalid argument"},
        {TVG_RESULT_INSUFFICIENT_CONDITION, "insufficient condition"},
        {TVG_RESULT_FAILED_ALLOCATION, "out of memory"},
        {TVG_RESULT_MEMORY_CORRUPTION, "memory corruption"},
        {TVG_RESULT_NOT_SUPPORTED, "not supported"},
        {TVG_RESULT_UNKNOWN, "unknown error"},
        {static_cast<Tvg_Result>(77), "unknown error"},
    };
    for (const auto &w : words) EXPECT_STREQ(kavoz_vg_result_word(w.result), w.word) << (int)w.result;

    ASSERT_EQ(lua("usemod('vg')"), "");
    carttest::LogCapture log;
    EXPECT_EQ(lua("return select('#', vg_load_picture_data('not a picture'))"), "0");
    EXPECT_EQ(lua("return select('#', vg_load_picture('missing.png'))"), "0");
    bool worded = false;
    for (const std::string &l : carttest::LogCapture::lines()) {
        if (l.find("failed: ") == std::string::npos) continue;
        std::string after = l.substr(l.find("failed: ") + 8);
        EXPECT_FALSE(isdigit((unsigned char)after[0])) << l;
        worded = true;
    }
    EXPECT_TRUE(worded);
    EXPECT_TRUE(log.has("load_picture_data: failed: "));
}

// A picture that cannot be loaded logs one line that says why: the file is
// missing, the document is no SVG (with the parser's reason) or it is
// refused; a document named as SVG is not tried as anything else.
TEST_F(VgModule, LoadFailuresSayWhyOnce)
{
    loadSpec("kavoz-32C");
    const std::string svgHead = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">";
    write("broken.svg", "this is not markup");
    write("refused.svg", svgHead + "<text font-size=\"1e7\">x</text></svg>");
    const struct {
        const char *call;
        const char *line; // how the one line begins
    } cases[] = {
        {"vg_load_picture('nosuch.svg')", "load_picture: failed: no such file path=nosuch.svg"},
        {"vg_load_picture('broken.svg')", "load_picture: failed: not an SVG: "},
        {"vg_load_picture('refused.svg')", "load_picture: failed: svg refused: font-size"},
        {"vg_load_picture_data('this is not markup', 'svg')", "load_picture_data: failed: not an SVG: "},
    };
    for (const auto &c : cases) {
        carttest::LogCapture log;
        EXPECT_EQ(lua(std::string("return select('#', ") + c.call + ")"), "0") << c.call;
        std::vector<std::string> said;
        for (const std::string &l : carttest::LogCapture::lines())
            if (l.find("load_picture") != std::string::npos || l.find("refused") != std::string::npos ||
                l.find("lottie") != std::string::npos || l.find("SVG") != std::string::npos)
                said.push_back(l);
        ASSERT_EQ(said.size(), 1u) << c.call << ": " << (said.empty() ? "" : said[0] + " / " + said.back());
        const std::string &l = said[0];
        const std::string want = c.line;
        ASSERT_NE(l.find(want), std::string::npos) << c.call << ": " << l;
        // The parser's reason follows "not an SVG: ".
        const size_t rest = l.find(want) + want.size();
        if (want.back() == ' ') EXPECT_TRUE(rest < l.size() && isalnum((unsigned char)l[rest])) << l;
        // One line, the reason included, that goes on to name the file or the length.
        const size_t nl = l.find('\n');
        EXPECT_TRUE(nl == std::string::npos || nl + 1 == l.size()) << l;
        EXPECT_TRUE(l.find(" path=", l.find(want)) != std::string::npos ||
                    l.find(" len=", l.find(want)) != std::string::npos)
            << l;
    }
}

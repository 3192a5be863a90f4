// What the paint methods change in the drawn picture: each case builds a
// paint in Lua, draws it alone on a 64 x 64 canvas and reads pixels whose
// colour follows from the geometry and colours of the case, chosen so that
// the same paint without the method would give another colour there. Texts
// are measured against the same text drawn without the method; animations
// by where their moving square lies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cart_fixture.h"
#include "vg_fixture.h"
#include "vg_lottie_fixture.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kBlack = 0xFF000000, kWhite = 0xFFFFFFFF,
                   kNone = 0;

struct Probe {
    int x, y;
    uint32_t argb;
    int tolerance = 0; // per channel
};

struct PictureCase {
    const char *method;
    const char *code; // Lua that leaves the paint to draw in P
    std::vector<Probe> probes;
};

bool near(uint32_t got, uint32_t want, int tolerance)
{
    for (int shift = 0; shift < 32; shift += 8) {
        const int g = static_cast<int>((got >> shift) & 0xFF), w = static_cast<int>((want >> shift) & 0xFF);
        if (g - w > tolerance || w - g > tolerance) return false;
    }
    return true;
}

struct VgPaintPicture : VgFixture {
    void SetUp() override
    {
        VgFixture::SetUp();
        loadSpec("kavoz-32C");
        // A stop table from red at 0 to blue at 1, and the font of the texts.
        ASSERT_EQ(lua("RB = {0, 255, 0, 0, 255, 1, 0, 0, 255, 255} FONT = vg_font_load('mascii') return 1"), "1");
    }

    void check(const std::vector<PictureCase> &cases)
    {
        for (const PictureCase &c : cases) {
            SCOPED_TRACE(c.method);
            ASSERT_EQ(lua(std::string("c = vg_new(64, 64) ") + c.code + " c:add(P) c:draw() return 1"), "1");
            for (const Probe &p : c.probes)
                EXPECT_PRED3(near, pixel("c", p.x, p.y), p.argb, p.tolerance)
                    << std::hex << "at " << std::dec << p.x << "," << p.y;
        }
    }

    // Pixels of the canvas in global `name` at least half covered and whose
    // channels in `zero` are 0: their count, the leftmost and rightmost
    // columns and the lowest row (-1 when none).
    struct Ink {
        int count = 0, left = -1, right = -1, bottom = -1;
    };
    Ink ink(const char *name, uint32_t zero = 0)
    {
        Ink k;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const uint32_t v = pixel(name, x, y);
                if ((v >> 24) < 0x80 || (v & zero) != 0) continue;
                k.count++;
                if (k.left < 0 || x < k.left) k.left = x;
                if (x > k.right) k.right = x;
                if (y > k.bottom) k.bottom = y;
            }
        return k;
    }
};

} // namespace

TEST_F(VgPaintPicture, CommonMethods)
{
    check({
        // (x, y) turns to (-y, x), then moves by (30, 5): x 20..30, y 5..25
        {"rotate",
         "P = vg_rect(0, 0, 20, 10):fill(255, 0, 0):rotate(90):translate(30, 5)",
         {{25, 20, kRed}, {40, 10, kNone}}},
        {"scale", "P = vg_rect(0, 0, 10, 10):fill(0, 255, 0):scale(3)", {{25, 25, kGreen}, {35, 35, kNone}}},
        {"translate", "P = vg_rect(0, 0, 10, 10):fill(0, 255, 0):translate(40, 20)", {{45, 25, kGreen}, {5, 5, kNone}}},
        {"set_transform",
         "P = vg_rect(0, 0, 10, 10):fill(0, 0, 255):set_transform({2, 0, 20, 0, 1, 30})",
         {{38, 35, kBlue}, {5, 5, kNone}, {38, 45, kNone}}},
        {"opacity", "P = vg_rect(0, 0, 64, 64):fill(255, 255, 255):opacity(64)", {{5, 5, 0x40404040, 1}}},
        {"visible", "P = vg_rect(0, 0, 64, 64):fill(255, 0, 0):visible(false)", {{5, 5, kNone}}},
        {"clip",
         "P = vg_rect(0, 0, 64, 64):fill(255, 0, 0):clip(vg_rect(0, 0, 10, 10))",
         {{5, 5, kRed}, {20, 20, kNone}}},
        {"mask alpha",
         "P = vg_rect(0, 0, 64, 64):fill(255, 0, 0):mask(vg_rect(0, 0, 10, 10):fill(9, 9, 9), 1)",
         {{5, 5, kRed}, {20, 20, kNone}}},
        {"mask inverse alpha",
         "P = vg_rect(0, 0, 64, 64):fill(255, 0, 0):mask(vg_rect(0, 0, 10, 10):fill(9, 9, 9), 2)",
         {{5, 5, kNone}, {20, 20, kRed}}},
        // multiply: red times green is black; add: red plus green is yellow
        {"blend multiply",
         "P = vg_scene() P:scene_add(vg_rect(0, 0, 64, 64):fill(255, 0, 0)) "
         "P:scene_add(vg_rect(0, 0, 32, 64):fill(0, 255, 0):blend(1))",
         {{5, 5, kBlack}, {40, 5, kRed}}},
        {"blend add",
         "P = vg_scene() P:scene_add(vg_rect(0, 0, 64, 64):fill(255, 0, 0)) "
         "P:scene_add(vg_rect(0, 0, 32, 64):fill(0, 255, 0):blend(16))",
         {{5, 5, 0xFFFFFF00}, {40, 5, kRed}}},
        // the copy stays where the original was when copied
        {"duplicate",
         "local o = vg_rect(0, 0, 10, 10):fill(0, 255, 0):translate(40, 40) P = o:duplicate() o:translate(0, 0)",
         {{45, 45, kGreen}, {5, 5, kNone}}},
    });
}

TEST_F(VgPaintPicture, ShapeMethods)
{
    check({
        // a stroke of width 4 is centred on the outline x = 20: x 18..22
        {"stroke", "P = vg_rect(20, 20, 20, 20):stroke(255, 0, 0, 4)", {{19, 30, kRed}, {30, 30, kNone}}},
        {"stroke_width",
         "P = vg_rect(20, 20, 20, 20):stroke(255, 0, 0, 2):stroke_width(8)",
         {{23, 30, kRed}, {17, 30, kRed}, {30, 30, kNone}}},
        {"stroke_dash",
         "P = vg_line(0, 10, 64, 10):stroke(255, 0, 0, 4):stroke_dash({8, 8})",
         {{4, 10, kRed}, {12, 10, kNone}, {20, 10, kRed}}},
        // square caps reach half the width past the ends, butt caps stop there
        {"stroke_cap square",
         "P = vg_line(20, 10, 44, 10):stroke(255, 0, 0, 8):stroke_cap(0)",
         {{17, 10, kRed}, {46, 10, kRed}}},
        {"stroke_cap butt",
         "P = vg_line(20, 10, 44, 10):stroke(255, 0, 0, 8):stroke_cap(2)",
         {{17, 10, kNone}, {46, 10, kNone}, {30, 10, kRed}}},
        // a right-angle corner at (40, 40), width 10: the miter fills the
        // outer square up to (45, 45), the bevel cuts it along x + y = 85
        {"stroke_join miter",
         "P = vg_path():move_to(10, 40):line_to(40, 40):line_to(40, 10):stroke(255, 0, 0, 10):stroke_join(2)",
         {{44, 44, kRed}}},
        {"stroke_join bevel",
         "P = vg_path():move_to(10, 40):line_to(40, 40):line_to(40, 10):stroke(255, 0, 0, 10):stroke_join(0)",
         {{44, 44, kNone}, {42, 41, kRed}}},
        // the miter of a right angle is 1.41 widths long: a limit of 1 bevels it
        {"stroke_miterlimit",
         "P = vg_path():move_to(10, 40):line_to(40, 40):line_to(40, 10):stroke(255, 0, 0, 10):stroke_join(2)"
         ":stroke_miterlimit(1)",
         {{44, 44, kNone}, {42, 41, kRed}}},
        // two squares drawn the same way round: the inner one is a hole only by even-odd
        {"fill_rule",
         "P = vg_path():move_to(0, 0):line_to(40, 0):line_to(40, 40):line_to(0, 40):close_path()"
         ":move_to(10, 10):line_to(30, 10):line_to(30, 30):line_to(10, 30):close_path():fill(255, 0, 0):fill_rule(1)",
         {{5, 5, kRed}, {20, 20, kNone}}},
        // the stroke's inner half lies over the fill unless the stroke goes first
        {"paint_order",
         "P = vg_rect(20, 20, 20, 20):fill(0, 255, 0):stroke(255, 0, 0, 8):paint_order(true)",
         {{22, 30, kGreen}, {18, 30, kRed}}},
        {"trimpath",
         "P = vg_line(0, 10, 64, 10):stroke(255, 0, 0, 4):trimpath(0, 0.5, false)",
         {{10, 10, kRed}, {50, 10, kNone}}},
        {"reset", "P = vg_rect(0, 0, 64, 64):fill(255, 0, 0):reset()", {{5, 5, kNone}}},
        // red at x = 0 to blue at x = 64
        {"gradient_linear",
         "P = vg_rect(0, 0, 64, 64):gradient_linear(0, 0, 64, 0, RB)",
         {{0, 5, kRed, 8}, {63, 5, kBlue, 8}, {31, 5, 0xFF808080 & 0xFFFF00FF, 8}}},
        // the centre of pixel (1, 32) lies 30.5 from the centre: 30.5 / 32 of
        // the way, or (30.5 - 16) / 16 past a focal circle of radius 16
        {"gradient_radial",
         "P = vg_rect(0, 0, 64, 64):gradient_radial(32, 32, 32, RB)",
         {{32, 32, kRed, 8}, {1, 32, 0xFF0C00F3, 3}}},
        {"gradient_radial focal",
         "P = vg_rect(0, 0, 64, 64):gradient_radial(32, 32, 32, 32, 32, 16, RB)",
         {{36, 32, kRed, 2}, {1, 32, 0xFF1800E7, 3}}},
        // red to blue over x 0..16: padded, x = 36 is blue; repeated, the
        // centre 36.5 is 4.5 / 16 of the way
        {"gradient_spread",
         "P = vg_rect(0, 0, 64, 64):gradient_linear(0, 0, 16, 0, RB):gradient_spread(2)",
         {{36, 5, 0xFFB70048, 12}}},
        // the same gradient moved right by 32: x = 20 lies before its start
        {"gradient_transform",
         "P = vg_rect(0, 0, 64, 64):gradient_linear(0, 0, 16, 0, RB):gradient_transform({1, 0, 32, 0, 1, 0})",
         {{20, 5, kRed, 8}, {60, 5, kBlue, 8}}},
        {"stroke_gradient",
         "P = vg_line(0, 10, 64, 10):stroke(0, 255, 0, 6):stroke_gradient(1, 0, 0, 64, 0, RB)",
         {{1, 10, kRed, 12}, {62, 10, kBlue, 12}, {30, 20, kNone}}},
    });
}

TEST_F(VgPaintPicture, SceneEffects)
{
    check({
        {"effect_fill",
         "P = vg_scene():scene_add(vg_rect(0, 0, 32, 64):fill(255, 0, 0)):effect_fill(0, 0, 255, 255)",
         {{5, 5, kBlue}, {40, 5, kNone}}},
        // white maps to the tint's white colour, black to its black colour
        {"effect_tint",
         "P = vg_scene():scene_add(vg_rect(0, 0, 32, 64):fill(255, 255, 255))"
         ":scene_add(vg_rect(32, 0, 32, 64):fill(0, 0, 0)):effect_tint(0, 0, 255, 0, 255, 0, 100)",
         {{5, 5, kGreen, 1}, {40, 5, kBlue, 1}}},
        // white takes the highlight colour, black the shadow colour, blend 0 keeps nothing of the original
        {"effect_tritone",
         "P = vg_scene():scene_add(vg_rect(0, 0, 32, 64):fill(255, 255, 255))"
         ":scene_add(vg_rect(32, 0, 32, 64):fill(0, 0, 0)):effect_tritone(255, 0, 0, 9, 9, 9, 0, 0, 255, 0)",
         {{5, 5, kBlue, 1}, {40, 5, kRed, 1}}},
        // the sharp edge at x = 32 spreads both ways
        {"effect_blur",
         "P = vg_scene():scene_add(vg_rect(0, 0, 32, 64):fill(255, 0, 0)):effect_blur(4)",
         {{34, 32, 0x40400000, 0x3F}, {29, 32, 0xC0C00000, 0x3F}, {16, 32, kRed, 2}}},
        // a shadow 10 px to the right (angle 0), unblurred, under the scene
        {"effect_shadow",
         "P = vg_scene():scene_add(vg_rect(10, 10, 20, 20):fill(255, 255, 255)):effect_shadow(0, 0, 0, 255, 0, 10, 0)",
         {{35, 20, kBlack}, {20, 20, kWhite}, {20, 35, kNone}}},
        {"clear_effects",
         "P = vg_scene():scene_add(vg_rect(0, 0, 32, 64):fill(255, 0, 0)):effect_fill(0, 0, 255, 255):clear_effects()",
         {{5, 5, kRed}}},
        // scenes: the later child lies on top; insert puts one below another; remove takes it out
        {"scene_insert",
         "local top = vg_rect(0, 0, 32, 64):fill(255, 0, 0) P = vg_scene():scene_add(top)"
         ":scene_insert(vg_rect(0, 0, 64, 64):fill(0, 255, 0), top)",
         {{5, 5, kRed}, {40, 5, kGreen}}},
        {"scene_remove",
         "local top = vg_rect(0, 0, 32, 64):fill(0, 255, 0) P = vg_scene():scene_add(vg_rect(0, 0, 64, 64)"
         ":fill(255, 0, 0)):scene_add(top):scene_remove(top)",
         {{5, 5, kRed}}},
    });
}

TEST_F(VgPaintPicture, PictureMethods)
{
    // A 16 x 16 picture of opaque red (ARGB words: bytes B, G, R, A).
    ASSERT_EQ(lua("RED16 = string.rep('\\0\\0\\255\\255', 256) return 1"), "1");
    // A 2 x 1 picture: red, then blue.
    ASSERT_EQ(lua("RB2 = '\\0\\0\\255\\255\\255\\0\\0\\255' return 1"), "1");
    check({
        // the origin in the middle puts the picture's centre at its position
        {"set_origin",
         "P = vg_load_picture_raw(RED16, 16, 16, 1):translate(32, 32):set_origin(0.5, 0.5)",
         {{26, 26, kRed}, {44, 44, kNone}}},
        // 2 x 1 pixels over 64 x 32: nearest keeps two solid halves, bilinear mixes at the seam
        {"set_filter nearest",
         "P = vg_load_picture_raw(RB2, 2, 1, 1):set_size(64, 32):set_filter(1)",
         {{31, 16, kRed}, {32, 16, kBlue}}},
        {"set_filter bilinear",
         "P = vg_load_picture_raw(RB2, 2, 1, 1):set_size(64, 32):set_filter(0)",
         {{31, 16, 0xFF800080, 0x30}, {32, 16, 0xFF800080, 0x30}}},
    });
}

TEST_F(VgPaintPicture, TextMethods)
{
    // The same text drawn twice, once with the method: what changes.
    struct TextCase {
        const char *method;
        const char *with; // methods applied to T before drawing
    };
    const char *base = "T = vg_text('Hi', 4, 4, 'mascii', 20):set_color(255, 255, 255) ";
    ASSERT_EQ(lua(std::string("c = vg_new(64, 64) ") + base + "c:add(T) c:draw() return 1"), "1");
    const Ink plain = ink("c");
    ASSERT_GT(plain.count, 10);

    ASSERT_EQ(lua(std::string("c = vg_new(64, 64) ") + base + "T:set_color(0, 255, 0) c:add(T) c:draw() return 1"),
              "1");
    EXPECT_EQ(ink("c").count, plain.count) << "set_color";
    EXPECT_EQ(ink("c", 0x00FF00FF).count, plain.count) << "set_color: green only";

    ASSERT_EQ(lua(std::string("c = vg_new(64, 64) ") + base + "T:set_outline(2, 0, 0, 255) c:add(T) c:draw() return 1"),
              "1");
    EXPECT_GT(ink("c").count, plain.count) << "set_outline";
    EXPECT_GT(ink("c", 0x00FFFF00).count, 0) << "set_outline: blue only";

    // The shear leans the tops of the letters to the right.
    ASSERT_EQ(lua(std::string("c = vg_new(64, 64) ") + base + "T:set_italic(0.4) c:add(T) c:draw() return 1"), "1");
    EXPECT_GT(ink("c").right, plain.right) << "set_italic";

    ASSERT_EQ(lua(std::string("c = vg_new(64, 64) ") + base + "T:spacing(3, 1) c:add(T) c:draw() return 1"), "1");
    EXPECT_GT(ink("c").right, plain.right) << "spacing";

    // Centred in a box as wide as the canvas (from x = 4): the ink's middle near 4 + 30.
    ASSERT_EQ(
        lua(std::string("c = vg_new(64, 64) ") + base + "T:layout(60, 40):align(0.5, 0) c:add(T) c:draw() return 1"),
        "1");
    const Ink centred = ink("c");
    EXPECT_NEAR((centred.left + centred.right) / 2.0, 34.0, 3.0) << "align";
    EXPECT_GT(centred.left, plain.left + 5) << "align";

    // A box narrower than the text: wrapping by character sends the rest to more lines.
    ASSERT_EQ(lua("c = vg_new(64, 64) W = vg_text('HHHHHH', 0, 0, 'mascii', 12):set_color(255, 255, 255)"
                  ":layout(30, 60) c:add(W) c:draw() return W:line_count()"),
              "1");
    const Ink one = ink("c");
    EXPECT_EQ(lua("W:wrap(1) c:draw() return W:line_count() > 1"), "true");
    EXPECT_GT(ink("c").bottom, one.bottom + 5) << "wrap";

    // A gradient from red at the left to blue at the right of the text.
    ASSERT_EQ(lua(std::string("c = vg_new(64, 64) ") + base +
                  "T:set_gradient(1, 4, 0, 40, 0, RB) c:add(T) c:draw() return 1"),
              "1");
    EXPECT_EQ(ink("c").count, plain.count) << "set_gradient";
    // The most covered pixel of the first and of the last inked column.
    auto strongest = [&](int x) {
        uint32_t best = 0;
        for (int y = 0; y < 64; ++y)
            if ((pixel("c", x, y) >> 24) > (best >> 24)) best = pixel("c", x, y);
        return best;
    };
    const uint32_t leftmost = strongest(plain.left), rightmost = strongest(plain.right);
    EXPECT_GT((leftmost >> 16) & 0xFF, leftmost & 0xFF) << "set_gradient: redder at the left";
    EXPECT_GT(rightmost & 0xFF, (rightmost >> 16) & 0xFF) << "set_gradient: bluer at the right";
}

TEST_F(VgPaintPicture, AnimationMethods)
{
    // The square's centre moves from (25, 50) at frame 0 to (75, 50) at frame
    // 59, on a 100 x 100 canvas here; its fill colour is slot "col".
    std::string json = lottie_json();
    const std::string colour = "\"c\":{\"a\":0,\"k\":[1,0,0,1]}";
    const size_t at = json.find(colour);
    ASSERT_NE(at, std::string::npos);
    json.replace(at, colour.size(), "\"c\":{\"a\":0,\"k\":[1,0,0,1],\"sid\":\"col\"}");
    setBytes("J", json);
    const struct {
        const char *method;
        const char *code; // leaves the animation, at its frame, in A
        int x;            // where the square's centre is
        uint32_t argb;
    } cases[] = {
        {"tween", "A = vg_load_anim('box', J) A:tween(0, 58, 0.5)", 50, kRed},
        {"tween_to and tween_go", "A = vg_load_anim('box', J) A:set_frame(0) A:tween_to(58) A:tween_go(1)", 74, kRed},
        {"tween_go halfway", "A = vg_load_anim('box', J) A:set_frame(0) A:tween_to(58) A:tween_go(0.5)", 50, kRed},
        // the marker's frames 0 to 30 only: frame 50 is not among them
        {"set_marker", "A = vg_load_anim('box', J) A:set_marker('intro') A:set_frame(50)", 50, kRed},
        {"apply_slot",
         "A = vg_load_anim('box', J) local id = A:gen_slot('{\"col\":{\"p\":{\"a\":0,\"k\":[0,0,1,1]}}}') "
         "A:apply_slot(id) A:set_frame(0)",
         25, kBlue},
        {"apply_slot 0 restores",
         "A = vg_load_anim('box', J) local id = A:gen_slot('{\"col\":{\"p\":{\"a\":0,\"k\":[0,0,1,1]}}}') "
         "A:apply_slot(id) A:apply_slot(0) A:set_frame(0)",
         25, kRed},
        {"del_slot",
         "A = vg_load_anim('box', J) local id = A:gen_slot('{\"col\":{\"p\":{\"a\":0,\"k\":[0,0,1,1]}}}') "
         "A:del_slot(id) A:apply_slot(id) A:set_frame(0)",
         25, kRed},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.method);
        ASSERT_EQ(lua(std::string(c.code) + " c = vg_new(100, 100) c:add(A) c:draw() return 1"), "1");
        for (int x = 20; x <= 80; x += 5) {
            const bool in = x >= c.x - 8 && x <= c.x + 8, off = x < c.x - 12 || x > c.x + 12;
            if (in) EXPECT_EQ(pixel("c", x, 50), c.argb) << "x " << x;
            if (off) EXPECT_EQ(pixel("c", x, 50), kNone) << "x " << x;
        }
    }
    // The quality setting takes 0 to 100; beyond, the engine refuses and the failure is logged.
    carttest::LogCapture log;
    EXPECT_EQ(lua("A = vg_load_anim('box', J) return A:set_quality(50) == A"), "true");
    EXPECT_FALSE(log.has("set_quality failed"));
    EXPECT_EQ(lua("return A:set_quality(101) == A"), "true");
    EXPECT_TRUE(log.has("set_quality failed"));
}

// An argument error of a method names the method and counts the arguments
// as obj:method(...) does, however the method was called: by name, as a tail
// call, or handed to pcall with its object.
TEST_F(VgPaintPicture, MethodErrorsNameTheMethod)
{
    ASSERT_EQ(lua("usemod('b2d') s = vg_rect(0, 0, 4, 4) sc = vg_scene() cv = vg_new(8, 8) "
                  "w = b2d.newWorld() b = w:createBody({type = 2}) return 1"),
              "1");
    const struct {
        const char *object, *method, *args;
        const char *message; // what the caught message holds
    } cases[] = {
        {"s", "fill", "'red'", "bad argument #1 to 'fill' (number expected, got string)"},
        {"s", "fill", "1, 2, 'x'", "bad argument #3 to 'fill' (number expected, got string)"},
        {"sc", "scene_add", "42", "bad argument #1 to 'scene_add' (paint expected, got number)"},
        {"cv", "add", "42", "bad argument #1 to 'add' (paint expected, got number)"},
        {"b", "setLinearVelocity", "'fast', 1", "bad argument #1 to 'setLinearVelocity' (number expected, got string)"},
    };
    for (const auto &c : cases) {
        const std::string o = c.object, m = c.method, a = c.args;
        const std::string forms[] = {
            "return select(2, pcall(function() return " + o + ":" + m + "(" + a + ") end))",
            "return select(2, pcall(function() local r = " + o + ":" + m + "(" + a + ") return r end))",
            "return select(2, pcall(" + o + "." + m + ", " + o + ", " + a + "))",
        };
        for (const std::string &f : forms) {
            const std::string got = lua(f);
            EXPECT_NE(got.find(c.message), std::string::npos) << f << ": " << got;
        }
    }
}

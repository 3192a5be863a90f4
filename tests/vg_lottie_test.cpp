// The Lottie player: loading, fitting, frames that move the picture, one
// render per frame, wrapping, markers, failed loads and buffer sizes.
#include <gtest/gtest.h>

#include "vg/lottie.h"
#include "vg_fixture.h"
#include "vg_lottie_fixture.h"

namespace {

constexpr uint32_t kRed = 0xFFFF0000;

struct Lottie : VgFixture {
    void SetUp() override
    {
        VgFixture::SetUp();
        loadSpec("kavoz-32C");
        setBytes("J", lottie_json());
    }
};

} // namespace

TEST_F(Lottie, FramesMoveThePictureAndRenderOnce)
{
    run_cases(*this, {
                         {"p = rlottie_load('box', J, 100, 100) return rlottie_info(p)", "0,60,30,100,100"},
                         {"return img_info(p)", "100,100,32,1"},
                         {"cls(0) rlottie_draw(p, 0, 10, 20) return 1", "1"},
                         {"local m = rlottie_mark(p) return #m, m[1][1], m[1][2], m[1][3]", "1,intro,0,30"},
                         {"return select('#', rlottie_prop(p, 1, 2))", "0"},
                     });
    // Frame 0: the square's centre at (25, 50), blitted at (10, 20).
    EXPECT_EQ(pixel("p", 25, 50), kRed);
    EXPECT_EQ(pixel("p", 75, 50), 0u);
    EXPECT_EQ(screen(35, 70), kRed);
    EXPECT_EQ(screen(85, 70), 0u);

    // The same frame again is only blitted: a mark put into the player's
    // pixels survives; another frame renders anew.
    kavoz_lua_lottie *p = global<kavoz_lua_lottie>("p");
    ASSERT_NE(p, nullptr);
    uint32_t mark = 0xFF123456;
    memcpy(p->bitmap.data, &mark, 4);
    EXPECT_EQ(lua("cls(0) rlottie_draw(p, 0, 0, 0) return rlottie_info(p)"), "0,60,30,100,100");
    EXPECT_EQ(pixel("p", 0, 0), mark);
    EXPECT_EQ(screen(0, 0), mark);
    EXPECT_EQ(lua("rlottie_draw(p, 59, 0, 0) return rlottie_info(p)"), "59,60,30,100,100");
    EXPECT_EQ(pixel("p", 0, 0), 0u);
    EXPECT_EQ(pixel("p", 25, 50), 0u);
    EXPECT_EQ(pixel("p", 75, 50), kRed);

    // Frames wrap around the animation: 119 shows frame 59.
    memcpy(p->bitmap.data, &mark, 4);
    EXPECT_EQ(lua("rlottie_draw(p, 119, 0, 0) return (rlottie_info(p))"), "119");
    EXPECT_EQ(pixel("p", 0, 0), 0u);
    EXPECT_EQ(pixel("p", 75, 50), kRed);

    // Fewer than 3 arguments draw nothing; a closed player reports zeros.
    memcpy(p->bitmap.data, &mark, 4);
    EXPECT_EQ(lua("rlottie_draw(p, 3) return (rlottie_info(p))"), "119");
    EXPECT_EQ(pixel("p", 0, 0), mark);
    EXPECT_EQ(lua("rlottie_close(p) rlottie_close(p) rlottie_draw(p, 4, 0, 0) return rlottie_info(p)"),
              "0,0,0,100,100");
    EXPECT_EQ(lua("return select(2, pcall(rlottie_info, {})):match('player expected, got table')"),
              "player expected, got table");
    EXPECT_EQ(lua("return tostring(p):match('^%a+')"), "player");
}

TEST_F(Lottie, FitSqueezeOrCentre)
{
    setBytes("BIG", lottie_json(2000, 1000));
    setBytes("SMALL", lottie_json(100, 50));
    // Too big: squeezed to the player, the aspect ratio not kept (x / 10, y / 5).
    EXPECT_EQ(lua("b = rlottie_load('big', BIG, 200, 200) rlottie_draw(b, 0, 0, 0) return 1"), "1");
    EXPECT_EQ(pixel("b", 2, 10), kRed);
    EXPECT_EQ(pixel("b", 10, 10), 0u);
    // Smaller: kept and centred at (50, 75); the square's centre (25, 50) lands at (75, 125).
    EXPECT_EQ(lua("s = rlottie_load('small', SMALL, 200, 200) rlottie_draw(s, 0, 0, 0) return 1"), "1");
    EXPECT_EQ(pixel("s", 75, 124), kRed);
    EXPECT_EQ(pixel("s", 25, 50), 0u);
}

TEST_F(Lottie, FailedLoadsAndSizes)
{
    run_cases(*this, {
                         // invalid JSON: a player without animation
                         {"q = rlottie_load('bad', '{', 10, 10) return rlottie_info(q)", "0,0,0,0,0"},
                         {"cls(0) rlottie_draw(q, 1, 0, 0) return pget(0, 0), select('#', rlottie_mark(q))", "0,0"},
                         {"return rlottie_info(rlottie_load(nil, J, 10, 10))", "0,0,0,0,0"},
                         {"return rlottie_info(rlottie_load('k', {}, 10, 10))", "0,0,0,0,0"},
                         // sizes that do not fit a bitmap are refused: the total stays, nothing draws
                         {"big = rlottie_load('k', J, 20000, 10) return rlottie_info(big)", "0,60,30,0,0"},
                         {"rlottie_draw(big, 1, 0, 0) return img_info(big)", "0,0,0,0"},
                         {"return rlottie_info(rlottie_load('k', J, 0, 10))", "0,60,30,0,0"},
                         // a player is a drawable for the image functions
                         {"p = rlottie_load('k', J, 100, 100) rlottie_draw(p, 0, 0, 0) cls(0) img_draw(p, 100, 100) "
                          "return 1",
                          "1"},
                     });
    EXPECT_EQ(screen(125, 150), kRed);
    EXPECT_EQ(screen(175, 150), 0u);
}

// The player is there in every Lua state; the vg module only after usemod.
TEST_F(ScriptFixture, LottieInEveryStateVgOnRequest)
{
    EXPECT_EQ(lua("return type(rlottie_load), type(rlottie_mark), type(vg_new)"), "function,function,nil");
    EXPECT_EQ(lua("return usemod('vg'), usemod('vg'), type(vg_new), type(vg_font_load_data)"),
              "true,true,function,function");
}

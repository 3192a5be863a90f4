// The program's window under SDL's dummy video driver, driven by pushed
// events: the wheel and the mouse buttons as the host's input scan reports
// them, and presents skipped while the canvas shows nothing new.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "base/containers.h"
#include "host/sdl/host_sdl.h"
#include "host/sdl/window.h"
#include "vm/host.h"

namespace {

struct Window : ::testing::Test {
    kavoz_host host;
    std::vector<uint16_t> canvas = std::vector<uint16_t>(480 * 480, 0);

    void SetUp() override
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_TRUE(kavoz_window_open("test", 480, 480)) << SDL_GetError();
        kavoz_host_sdl_init(&host);
    }
    void TearDown() override
    {
        kavoz_array_clr(&host.cartList);
        kavoz_window_close();
    }

    static void wheel(int y, bool flipped)
    {
        SDL_Event e{};
        e.type = SDL_MOUSEWHEEL;
        e.wheel.y = y;
        e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    static void button(uint8_t which, bool down)
    {
        SDL_Event e{};
        e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        e.button.button = which;
        e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    // Polls the window, then reads the cart input as a frame does.
    kavoz_host_input scan()
    {
        kavoz_window_poll();
        kavoz_host_input rec{};
        host.ops->scanInput(&rec, &host, nullptr);
        return rec;
    }
    // Polls until the window has presented `count` times in all (false when
    // it has not after 5 s); then notes the time of that present.
    bool poll_until_presents(uint32_t count)
    {
        const uint32_t start = SDL_GetTicks();
        while (kavoz_window_presents() < count && SDL_GetTicks() - start < 5000) {
            SDL_Delay(1);
            kavoz_window_poll();
        }
        seen = SDL_GetTicks();
        return kavoz_window_presents() == count;
    }
    // Polls once the present period has passed since the last present seen.
    void poll_after_period()
    {
        while (SDL_GetTicks() - seen <= KAVOZ_WINDOW_PRESENT_PERIOD_MS) SDL_Delay(1);
        kavoz_window_poll();
        seen = SDL_GetTicks();
    }
    uint32_t seen = 0; // a tick count at or after the last present
};

TEST_F(Window, WheelStepsUpPositiveFlippedAndClampedThenReset)
{
    const struct {
        std::vector<int> steps; // the y of each wheel event
        bool flipped;
        int want;
    } cases[] = {
        {{1}, false, 1},
        {{2, 3}, false, 5},
        {{-4}, false, -4},
        {{3}, true, -3},
        {{-2, -1}, true, 3},
        {{100, 100}, false, 127},
        {{-100, -100}, false, -128},
        {{100, 100}, true, -128},
        {std::vector<int>(20, 100), false, 127},
    };
    for (const auto &c : cases) {
        for (int y : c.steps) wheel(y, c.flipped);
        EXPECT_EQ(scan().wheel, c.want) << c.want;
        EXPECT_EQ(scan().wheel, 0) << "taken once: " << c.want;
    }
}

TEST_F(Window, MouseButtonBitsFollowPressAndRelease)
{
    const struct {
        uint8_t button;
        bool down;
        uint8_t want; // bits after the event: 1 left, 2 middle, 4 right
    } steps[] = {
        {SDL_BUTTON_LEFT, true, 1},   {SDL_BUTTON_RIGHT, true, 5},  {SDL_BUTTON_MIDDLE, true, 7},
        {SDL_BUTTON_X1, true, 7},     {SDL_BUTTON_LEFT, false, 6},  {SDL_BUTTON_MIDDLE, false, 4},
        {SDL_BUTTON_RIGHT, false, 0}, {SDL_BUTTON_MIDDLE, true, 2}, {SDL_BUTTON_MIDDLE, false, 0},
    };
    EXPECT_EQ(scan().mouseButtons, 0);
    for (const auto &s : steps) {
        button(s.button, s.down);
        EXPECT_EQ(scan().mouseButtons, s.want) << int(s.button) << (s.down ? " down" : " up");
        EXPECT_EQ(scan().mouseButtons, s.want) << "held: " << int(s.button);
    }
}

TEST_F(Window, UnchangedCanvasIsNotPresentedAgain)
{
    kavoz_window_set_canvas(canvas.data());
    const uint32_t first = kavoz_window_presents() + 1;
    ASSERT_TRUE(poll_until_presents(first));
    // Marked changed but the same pixels: nothing is presented.
    kavoz_window_invalidate();
    poll_after_period();
    EXPECT_EQ(kavoz_window_presents(), first);
    // A changed pixel is presented once.
    canvas[480 * 7 + 9] = 0xF800;
    kavoz_window_invalidate();
    EXPECT_TRUE(poll_until_presents(first + 1));
    poll_after_period();
    EXPECT_EQ(kavoz_window_presents(), first + 1);
    // An explicit present always shows.
    kavoz_window_present();
    EXPECT_EQ(kavoz_window_presents(), first + 2);
}

} // namespace

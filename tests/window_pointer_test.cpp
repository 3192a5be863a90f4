// The window draws its own pointer while the mouse is inside it; the system
// pointer is hidden for that time and shown again when the mouse leaves.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "host/sdl/window.h"

namespace {

void push_window_event(Uint8 event)
{
    SDL_Event e;
    SDL_zero(e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = event;
    e.window.windowID = SDL_GetWindowID(SDL_GetMouseFocus() ? SDL_GetMouseFocus() : SDL_GL_GetCurrentWindow());
    SDL_PushEvent(&e);
}

TEST(WindowPointer, SystemPointerHiddenOnlyWhileInside)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(kavoz_window_open("Simulator", 480, 480));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    push_window_event(SDL_WINDOWEVENT_ENTER);
    EXPECT_FALSE(kavoz_window_poll());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    push_window_event(SDL_WINDOWEVENT_LEAVE);
    EXPECT_FALSE(kavoz_window_poll());
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
    kavoz_window_close();
}

} // namespace

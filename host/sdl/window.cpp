/*
 * Keeps one window in s_win. SDL events update the mouse position, wheel and buttons; each present
 * widens the RGB565 canvas into an ARGB buffer, draws the cursor over it and shows it through one
 * static texture. kavoz_window_invalidate sets dirty, while cursor and window events set redraw.
 * kavoz_window_poll presents only when one of them is set, the period has passed and
 * present_needed finds a change. The end request is an atomic set by SDL events or
 * kavoz_window_request_quit, and the first poll that sees it records the tick that
 * kavoz_window_quit_waiting measures from.
 */
#include "host/sdl/window.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <vector>

#include "base/log.h"
#include "host/canvas.h"

namespace {

struct Window {
    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    int width = 0, height = 0;
    const uint16_t *canvas = nullptr;
    // The full width x height frame uploaded to the texture.
    std::vector<uint32_t> argb;
    std::vector<uint16_t> shown; // the canvas as last presented
    bool dirty = true;           // the canvas may have changed
    bool redraw = true;          // the window must be drawn again (cursor, exposure, new canvas)
    // SDL tick of the last present. Unsigned subtraction from it stays correct across tick wrap.
    uint32_t lastPresent = 0;
    bool mouseInside = false;
    int mouseX = 0, mouseY = 0;
    int wheel = 0;       // wheel steps since the last take, up positive
    uint8_t buttons = 0; // mouse buttons held: 1 left, 2 middle, 4 right
    uint32_t presents = 0;
};

Window s_win;
// Set from a signal handler on any thread: a lock-free atomic, safe there.
std::atomic<int> s_quitRequested{0};
static_assert(std::atomic<int>::is_always_lock_free, "the end is asked from a signal handler");
// Read and written only by polls, never from the signal handler.
bool s_quitSeen = false;
uint32_t s_quitSeenAt = 0; // tick count of the first poll that saw the end asked

// The pointer: 14 x 20, black outline, white inside, hot spot top-left.
const char *const k_cursor[] = {
    "X             ", "XX            ", "XoX           ", "XooX          ", "XoooX         ",
    "XooooX        ", "XoooooX       ", "XooooooX      ", "XoooooooX     ", "XooooooooX    ",
    "XoooooooooX   ", "XooooooooooX  ", "XooooooXXXXXX ", "XoooXooX      ", "XooXXooX      ",
    "XoX  XooX     ", "XX   XooX     ", "X     XooX    ", "      XooX    ", "       XX     ",
};
// Must match the string length and the row count of k_cursor.
constexpr int CURSOR_W = 14, CURSOR_H = 20;

// Clips against the window. 'X' paints black, 'o' paints white and a space leaves the picture,
// with row 0 and column 0 at the mouse position.
void draw_cursor(Window &w)
{
    for (int y = 0; y < CURSOR_H; y++) {
        int py = w.mouseY + y;
        if (py < 0 || py >= w.height) continue;
        for (int x = 0; x < CURSOR_W; x++) {
            int px = w.mouseX + x;
            char c = k_cursor[y][x];
            if (px < 0 || px >= w.width || c == ' ') continue;
            w.argb[(size_t)py * w.width + px] = c == 'X' ? 0xFF000000u : 0xFFFFFFFFu;
        }
    }
}

void present(Window &w)
{
    if (w.canvas) {
        // The canvas is read as width x height pixels, and shown keeps a copy for present_needed
        // to compare with.
        kavoz_frame_widen(w.canvas, w.argb.data(), w.width * w.height);
        std::copy(w.canvas, w.canvas + w.shown.size(), w.shown.begin());
    } else {
        // With no canvas the window shows black, and shown keeps the last canvas it held.
        std::fill(w.argb.begin(), w.argb.end(), 0xFF000000u);
    }
    // The cursor goes into argb only, never into the canvas or shown, so the next present repaints
    // the pixels beneath it.
    if (w.mouseInside) draw_cursor(w);
    // The pitch is width * 4 bytes for an ARGB8888 row.
    SDL_UpdateTexture(w.texture, nullptr, w.argb.data(), w.width * 4);
    SDL_RenderClear(w.renderer);
    SDL_RenderCopy(w.renderer, w.texture, nullptr, nullptr);
    SDL_RenderPresent(w.renderer);
    w.dirty = false;
    w.redraw = false;
    w.presents++;
}

// Whether a present would show anything new: carts that present the same
// picture every frame cost a comparison instead of a redraw.
bool present_needed(Window &w)
{
    if (w.redraw) return true;
    if (!w.dirty) return false;
    // When the canvas equals what was last shown, dirty is cleared, so later polls skip the
    // comparison until the next invalidate. A set redraw skips the comparison entirely.
    if (w.canvas && std::equal(w.shown.begin(), w.shown.end(), w.canvas)) w.dirty = false;
    return w.dirty;
}

void handle(Window &w, const SDL_Event &e)
{
    switch (e.type) {
    case SDL_QUIT: s_quitRequested.store(1); break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: s_quitRequested.store(1); break;
        case SDL_WINDOWEVENT_ENTER: // our own pointer replaces the system's
            w.mouseInside = true;
            w.redraw = true;
            SDL_ShowCursor(SDL_DISABLE);
            break;
        case SDL_WINDOWEVENT_LEAVE:
            w.mouseInside = false;
            w.redraw = true;
            SDL_ShowCursor(SDL_ENABLE);
            break;
        case SDL_WINDOWEVENT_EXPOSED: w.redraw = true; break;
        default: break;
        }
        break;
    case SDL_MOUSEWHEEL: {
        // A flipped wheel is negated so that up stays positive. The sum is kept within ±1000, so a
        // long spin between takes cannot overflow.
        int y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.y : e.wheel.y;
        w.wheel = std::max(-1000, std::min(1000, w.wheel + y));
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // Any other button gives bit 0 and leaves the mask unchanged.
        const uint8_t bit = e.button.button == SDL_BUTTON_LEFT     ? 1
                            : e.button.button == SDL_BUTTON_MIDDLE ? 2
                            : e.button.button == SDL_BUTTON_RIGHT  ? 4
                                                                   : 0;
        w.buttons = e.type == SDL_MOUSEBUTTONDOWN ? (uint8_t)(w.buttons | bit) : (uint8_t)(w.buttons & ~bit);
        break;
    }
    case SDL_MOUSEMOTION:
        w.mouseX = e.motion.x;
        w.mouseY = e.motion.y;
        // Motion forces a redraw only while the cursor is drawn, that is, while the pointer is
        // inside.
        if (w.mouseInside) w.redraw = true;
        break;
    default: break;
    }
}

} // namespace

bool kavoz_window_open(const char *title, int width, int height)
{
    Window &w = s_win;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        kavoz_Error("SDL video: %s", SDL_GetError());
        return false;
    }
    w.window = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, 0);
    // Any failure in this chain leaves texture null, and kavoz_window_close then releases what was
    // made and quits SDL.
    if (w.window) w.renderer = SDL_CreateRenderer(w.window, -1, SDL_RENDERER_SOFTWARE);
    if (w.renderer)
        w.texture = SDL_CreateTexture(w.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, width, height);
    if (!w.texture) {
        kavoz_Error("SDL window: %s", SDL_GetError());
        kavoz_window_close();
        return false;
    }
    w.width = width;
    w.height = height;
    w.argb.assign((size_t)width * height, 0xFF000000u);
    w.shown.assign((size_t)width * height, 0);
    w.dirty = true;
    w.redraw = true;
    // With lastPresent at 0, the first poll presents once SDL's tick count reaches the period.
    w.lastPresent = 0;
    w.wheel = 0;
    w.buttons = 0;
    w.presents = 0;
    return true;
}

void kavoz_window_set_canvas(const uint16_t *canvas)
{
    s_win.canvas = canvas;
    // A new canvas may differ from shown without any invalidate, so a redraw is forced.
    s_win.redraw = true;
}

void kavoz_window_invalidate() { s_win.dirty = true; }

void kavoz_window_request_quit() { s_quitRequested.store(1); }

bool kavoz_window_poll()
{
    Window &w = s_win;
    if (w.window) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(w, e);
        uint32_t now = SDL_GetTicks();
        // present_needed comes last because it may compare the whole canvas. For example, after a
        // present at 1000, a dirty poll at 1020 waits, and a poll at 1030 presents if the canvas
        // changed.
        if ((w.dirty || w.redraw) && now - w.lastPresent >= KAVOZ_WINDOW_PRESENT_PERIOD_MS && present_needed(w)) {
            present(w);
            w.lastPresent = now;
        }
    }
    // The end request is checked even when no window is open.
    if (!s_quitRequested.load()) return false;
    if (!s_quitSeen) {
        s_quitSeen = true;
        s_quitSeenAt = SDL_GetTicks();
    }
    return true;
}

void kavoz_window_present()
{
    Window &w = s_win;
    if (!w.window) return;
    present(w);
    w.lastPresent = SDL_GetTicks();
}

uint32_t kavoz_window_quit_waiting() { return s_quitSeen ? SDL_GetTicks() - s_quitSeenAt : 0; }

int kavoz_window_take_wheel()
{
    // For example, an accumulated 300 gives 127, and the rest is dropped because the sum resets to
    // 0.
    int v = std::max(-128, std::min(127, s_win.wheel));
    s_win.wheel = 0;
    return v;
}

uint8_t kavoz_window_mouse_buttons() { return s_win.buttons; }

uint32_t kavoz_window_presents() { return s_win.presents; }

void kavoz_window_close()
{
    Window &w = s_win;
    if (w.texture) SDL_DestroyTexture(w.texture);
    if (w.renderer) SDL_DestroyRenderer(w.renderer);
    if (w.window) SDL_DestroyWindow(w.window);
    w.texture = nullptr;
    w.renderer = nullptr;
    w.window = nullptr;
    // Dropping the canvas makes a later open show black until set_canvas is called again.
    w.canvas = nullptr;
    SDL_Quit();
}

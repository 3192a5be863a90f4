#pragma once
// The program's window: a fixed 480x480 SDL window showing a 480x480 RGB565
// canvas through a software renderer and one ARGB8888 texture, with a small
// cursor while the mouse is inside. Closing the window, an SDL quit event or
// SIGTERM asks the program to end: every poll from then on answers true, and
// the program ends its main loop in order.

#include <cstdint>

// Opens SDL video and the window. False (with the reason logged) when SDL
// cannot give a window.
bool kavoz_window_open(const char *title, int width, int height);

// The canvas shown from now on (width x height RGB565 pixels, row after row);
// none shows black.
void kavoz_window_set_canvas(const uint16_t *canvas);

// The canvas changed: the next present shows it.
void kavoz_window_invalidate();

// The shortest time between two presents of kavoz_window_poll.
constexpr uint32_t KAVOZ_WINDOW_PRESENT_PERIOD_MS = 30;

// Handles pending window events and presents when something changed and at
// least KAVOZ_WINDOW_PRESENT_PERIOD_MS passed since the last present. True
// once the end was asked.
bool kavoz_window_poll();

// Presents the canvas now, whatever changed and whenever the last present was.
void kavoz_window_present();

// Milliseconds since a poll first saw the end asked (0 while it was not).
uint32_t kavoz_window_quit_waiting();

// Wheel steps (up positive) since the last call, limited to -128 .. 127.
int kavoz_window_take_wheel();

// Mouse buttons held, as the polled events left them: 1 left, 2 middle,
// 4 right.
uint8_t kavoz_window_mouse_buttons();

// Presents since the window opened.
uint32_t kavoz_window_presents();

// Asks for the end of the program (async-signal-safe); the next poll sees it.
void kavoz_window_request_quit();

// Destroys the texture, renderer and window and shuts SDL down.
void kavoz_window_close();

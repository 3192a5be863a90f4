#pragma once
// Frame pacing of the main loop: a frame starts no sooner than 33 ms after the
// previous one; between frames the loop sleeps until the next one is due. One
// wake-up per frame keeps an idle program's CPU use low; the window's events
// are handled in the pass just before each frame, where input is read.

#include <cstdint>

// What the loop does after a pass at `now` when the last frame started at
// `last` (millisecond counts, unsigned 32-bit arithmetic): 0 to step a frame,
// otherwise the milliseconds to sleep.
inline uint32_t kavoz_frame_pace(uint32_t now, uint32_t last)
{
    uint32_t elapsed = now - last;
    if (elapsed > 32) return 0;
    return 33 - elapsed;
}

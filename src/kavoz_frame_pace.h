#pragma once
// Frame pacing of the main loop: a frame starts no sooner than 33 ms after the
// previous one; between frames the loop sleeps 5 ms, or just long enough when
// the next frame is due within 5 ms.

#include <cstdint>

// What the loop does after a pass at `now` when the last frame started at
// `last` (millisecond counts, unsigned 32-bit arithmetic): 0 to step a frame,
// otherwise the milliseconds to sleep.
inline uint32_t kavoz_frame_pace(uint32_t now, uint32_t last)
{
    uint32_t elapsed = now - last;
    if (elapsed > 32)
        return 0;
    if (elapsed > 27)
        return 33 - elapsed;
    return 5;
}

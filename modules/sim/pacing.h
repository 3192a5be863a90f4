// Pacing of an emulator core on the console's frame clock: how many core
// frames one console frame runs (a 60 Hz core on the 30 Hz console runs two),
// whether this run is drawn (the render divider), the divider's adaptation to
// slow or fast rendering, and the measured core frame rate. Times are host
// performance counts; all arithmetic is 64-bit or wider and saturates
// instead of wrapping.
#pragma once

#include <stdint.h>

struct kavoz_host;

struct simshim_pace {
    uint64_t base;         // performance count of the base time
    uint64_t freq;         // counts per second
    uint32_t sinceBase;    // frames run since the base time
    int32_t nominal;       // nominal frame rate x 1000
    uint8_t divider;       // 1 .. 3: draw every n-th paced run
    uint8_t phase;         // position within the divider
    uint8_t slowStreak;    // rendered runs that took 34.834 ms or more in a row
    uint8_t fastStreak;    // rendered runs of 16.666 ms or less in a row
    uint64_t windowStart;  // start of the measuring window
    uint32_t windowFrames; // total frames at the window start
    uint32_t measured;     // measured frame rate x 1000
    int32_t usual;         // core frames one console frame runs when on time (1 .. 3)
};

enum {
    SIMSHIM_LAG_LIMIT = 8000, // thousandths of a frame either way
    SIMSHIM_SLOW_US = 34834,
    SIMSHIM_FAST_US = 16666,
    SIMSHIM_SLOW_RUNS = 3,
    SIMSHIM_FAST_RUNS = 8,
    SIMSHIM_CONSOLE_FPS = 30, // the console's frame rate
};

// The host's performance count and frequency (0 and 0 without a host).
uint64_t simshim_clock_now(kavoz_host *host);
uint64_t simshim_clock_freq(kavoz_host *host);

// Starts pacing: the nominal rate (60000 for 0 or less), the divider clamped
// to 1..3, base time and measuring window from the host's clock.
void simshim_pace_start(simshim_pace *p, kavoz_host *host, int32_t fps_milli, int32_t render_every);

// The frames the next console frame runs by the clock and whether they are
// drawn; advances the render phase. On time that is the core's rate over the
// console's, rounded (a 60 Hz core runs 2, a 30 Hz core 1); one more when the
// core is more than a frame late, one fewer (possibly 0) when it is more than
// a frame ahead. The lag carries over from call to call, so a core whose rate
// is no whole multiple of the console's (50 Hz) keeps its own rate on average.
int simshim_pace_plan(simshim_pace *p, kavoz_host *host, bool *render);

// Book-keeping after a run of `count` frames that started at `start`;
// `total` is the frame count after the run.
void simshim_pace_ran(simshim_pace *p, int count, uint64_t start, uint32_t total);

// After a rendered run from `start` to `end`: adapts the divider.
void simshim_pace_adapt(simshim_pace *p, uint64_t start, uint64_t end);

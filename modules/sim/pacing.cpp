/*
 * Implements the pacing record: start sets the nominal rate, the render divider and the clock
 * anchors; plan is called once per console frame to pick how many core frames run and whether they
 * are drawn; ran books the frames against the base time and measures the real rate about once a
 * second; adapt moves the divider by how long rendered runs took. Per console frame the order is
 * plan, the core's run, ran, then adapt when the run was drawn. Without a host clock (freq 0) plan
 * falls back to the usual count and ran and adapt only keep counters.
 */
#include "sim/pacing.h"

#include "vm/host.h"

namespace {

typedef unsigned __int128 u128;

int64_t clamp64(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : v > hi ? hi : v; }

uint64_t sat64(u128 v) { return v > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(v); }

} // namespace

uint64_t simshim_clock_now(kavoz_host *host)
{
    return host && host->ops && host->ops->GetPerfCount ? host->ops->GetPerfCount(host) : 0;
}

uint64_t simshim_clock_freq(kavoz_host *host)
{
    return host && host->ops && host->ops->GetPerfFreq ? host->ops->GetPerfFreq(host) : 0;
}

void simshim_pace_start(simshim_pace *p, kavoz_host *host, int32_t fps_milli, int32_t render_every)
{
    p->nominal = fps_milli > 0 ? fps_milli : 60000;
    p->divider = static_cast<uint8_t>(render_every < 1 ? 1 : render_every > 3 ? 3 : render_every);
    p->phase = p->slowStreak = p->fastStreak = 0;
    p->freq = simshim_clock_freq(host);
    p->base = simshim_clock_now(host);
    p->sinceBase = 0;
    p->windowStart = simshim_clock_now(host);
    p->windowFrames = 0;
    p->measured = 0;
    // Rounded to the nearest whole ratio of core to console rate: 60000 gives (60000 + 15000) /
    // 30000 = 2, 50000 gives 65000 / 30000 = 2, 30000 gives 1.
    int32_t usual = (p->nominal + SIMSHIM_CONSOLE_FPS * 500) / (SIMSHIM_CONSOLE_FPS * 1000);
    p->usual = usual < 1 ? 1 : usual > 3 ? 3 : usual;
}

int simshim_pace_plan(simshim_pace *p, kavoz_host *host, bool *render)
{
    int count = p->usual;
    // Without a usable clock every console frame runs the usual count.
    if (p->freq > 0) {
        uint64_t now = simshim_clock_now(host);
        // After more than half a second, or with a clock that went back, the base restarts and no
        // catch-up frames are run for the gap.
        uint64_t elapsed = now >= p->base ? now - p->base : UINT64_MAX; // a clock that went back restarts
        if (elapsed > p->freq / 2) {
            p->base = simshim_clock_now(host);
            p->sinceBase = 0;
        } else {
            // thousandths of a frame due since the base; elapsed is at most
            // half a second, the product is taken in 128 bits anyway
            uint64_t due = sat64(u128(elapsed) * u128(uint32_t(p->nominal)) / p->freq);
            // Example for a 60 Hz core 1/30 s after the base: due = 2000, and with two frames run
            // done = 2000, so the lag is 0.
            int64_t done = int64_t(p->sinceBase) * 1000;
            int64_t lag = due > uint64_t(INT64_MAX) ? int64_t(SIMSHIM_LAG_LIMIT) : int64_t(due) - done;
            lag = clamp64(lag, -SIMSHIM_LAG_LIMIT, SIMSHIM_LAG_LIMIT);
            // Only a lag within one frame is re-anchored; a larger lag keeps the old base so the
            // next calls keep adding or dropping a frame until it is worked off.
            if (lag >= -1000 && lag <= 1000) {
                // Re-anchor on now, keeping the lag: a core a part of a frame
                // ahead counts the frame it ran early against the new base.
                int64_t part = lag < 0 ? lag + 1000 : lag % 1000;
                uint64_t back = sat64(u128(uint64_t(part)) * p->freq / u128(uint32_t(p->nominal)));
                p->base = back <= now ? now - back : 0;
                p->sinceBase = lag < 0 ? 1 : 0;
            }
            count = p->usual + (lag < -1000 ? -1 : lag > 1000 ? 1 : 0);
        }
    }
    *render = p->phase == 0;
    // The phase counts 0 .. divider-1, so only every divider-th planned run is drawn.
    p->phase = static_cast<uint8_t>(p->phase + 1 >= p->divider ? 0 : p->phase + 1);
    return count;
}

void simshim_pace_ran(simshim_pace *p, int count, uint64_t start, uint32_t total)
{
    p->sinceBase += static_cast<uint32_t>(count);
    // A new rate is measured only once at least a full second of counts has passed since the
    // window start.
    if (p->freq == 0 || start < p->windowStart || start - p->windowStart < p->freq) return;
    uint64_t span = start - p->windowStart;
    uint32_t frames = total - p->windowFrames;
    // Frames per second times 1000: 120 frames over two seconds of counts gives 60000.
    uint64_t rate = sat64(u128(p->freq) * frames * 1000 / span);
    p->measured = rate > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rate);
    p->windowStart = start;
    p->windowFrames = total;
}

void simshim_pace_adapt(simshim_pace *p, uint64_t start, uint64_t end)
{
    if (p->freq == 0) return;
    uint64_t us = end >= start ? sat64(u128(end - start) * 1000000 / p->freq) : 0;
    // Three rendered runs in a row of 34.834 ms or more raise the divider, at most to 3; eight of
    // 16.666 ms or less lower it, at least to 1; a run in between clears both streaks.
    if (us >= SIMSHIM_SLOW_US) {
        if (++p->slowStreak >= SIMSHIM_SLOW_RUNS) {
            if (p->divider <= 2) p->divider++;
            p->slowStreak = 0;
        }
        p->fastStreak = 0;
    } else if (us > SIMSHIM_FAST_US) {
        p->slowStreak = p->fastStreak = 0;
    } else {
        if (++p->fastStreak >= SIMSHIM_FAST_RUNS) {
            if (p->divider >= 2) p->divider--;
            p->fastStreak = 0;
        }
        p->slowStreak = 0;
    }
}

/*
 * Keeps a host's clock and frame-timing fields current and hands out its default palette.
 * kavoz_host_frame_begin moves the current start and end counts into the previous ones, reads a
 * new start and then runs the host's updateStep. kavoz_host_frame_end stamps the end.
 * kavoz_host_fps and kavoz_host_load therefore read the two latest starts and the previous frame's
 * end, so they need begin and end to be called around every frame.
 */
#include "vm/host.h"

#include "display/ram.h"

#include <cstdlib>
#include <cstring>
#include <ctime>

void kavoz_host_clock_update(kavoz_host *host, int64_t sec, int64_t usec, bool force)
{
    if (!host) return;
    // The UTC fields are stored on every call, but the local-time fields are recomputed only on a
    // new whole second or when forced.
    bool newSecond = force || sec != host->utcSec;
    host->utcSec = sec;
    host->utcUsec = usec;
    // For example, sec 2 and usec 345678 give 2000 + 345 = 2345 ms.
    host->utcMs = sec * 1000 + usec / 1000;
    if (!newSecond) return;
    time_t t = (time_t)sec;
    struct tm tm;
    if (!localtime_r(&t, &tm)) return;
    kavoz_host_tm &lt = host->localTime;
    lt.sec = tm.tm_sec;
    lt.min = tm.tm_min;
    lt.hour = tm.tm_hour;
    lt.mday = tm.tm_mday;
    lt.mon = tm.tm_mon + 1;
    lt.year = tm.tm_year + 1900;
    // Weekday and year day become 1-based: tm_wday 0 (Sunday) gives 1, and tm_yday 0 (1 January)
    // gives 1.
    lt.wday = tm.tm_wday + 1;
    lt.yday = tm.tm_yday + 1;
    lt.isdst = tm.tm_isdst;
}

void kavoz_host_frame_begin(kavoz_host *host)
{
    host->prevFrameStart = host->frameStart;
    host->prevFrameEnd = host->frameEnd;
    host->frameStart = host->ops->GetPerfCount(host);
    host->ops->updateStep(host);
}

void kavoz_host_frame_end(kavoz_host *host) { host->frameEnd = host->ops->GetPerfCount(host); }

int kavoz_host_fps(kavoz_host *host, int targetFps)
{
    uint64_t span = host->frameStart - host->prevFrameStart;
    // Equal starts would divide by zero, so the function reports one more than the target instead.
    if (span == 0) return targetFps + 1;
    // With a frequency of 1000000 and a span of 16667 counts, the result is 59.
    return (int)(host->ops->GetPerfFreq(host) / span);
}

float kavoz_host_load(const kavoz_host *host)
{
    uint64_t span = host->frameStart - host->prevFrameStart;
    if (span == 0) return 0.0f;
    // With a previous start of 1000, a previous end of 1500 and a current start of 2000, the load
    // is 500 / 1000 = 0.5.
    return (float)(host->prevFrameEnd - host->prevFrameStart) / (float)span;
}

void kavoz_host_setUpPaletteColors(kavoz_host *host) { kavoz_spec_host_palette_defaults(host->palette); }

const uint32_t *kavoz_host_GetPaletteColors(const kavoz_host *host) { return host->palette; }

// What a frame of a picture costs in CPU wherever it is drawn: this
// process (every thread) and the renderer processes it has started. Less
// at the mercy of a busy machine than the time by the clock, since the
// renderer's share of a frame is spent in another process.
#pragma once

#include <benchmark/benchmark.h>

#include <time.h>
#include <unistd.h>

#include <map>

#include "vector/render_process.h"

namespace benchcpu {

inline double ms_of(clockid_t c)
{
    timespec t;
    if (clock_gettime(c, &t) != 0) return 0;
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// The CPU time of each renderer alive (ms by pid).
inline std::map<int, double> renderers()
{
    std::map<int, double> cpu;
    clockid_t clock;
    for (pid_t pid : tvg::liveRenderers())
        if (clock_getcpuclockid(pid, &clock) == 0) cpu[pid] = ms_of(clock);
    return cpu;
}

// Counts the CPU time of the iterations that follow: made once the
// renderers are idle (a spare that is still starting is not a frame's
// work), reported per iteration as the counters "cpu_all_ms" and
// "cpu_renderer_ms" (the renderers' share; the rest includes the program's
// tries at a reply while it waits). Renderers started in between are left
// out: they are spares.
class FrameCpu {
public:
    FrameCpu()
    {
        // Idle: no renderer gains CPU time for 50 ms (at most 2 s).
        for (int i = 0; i < 40; ++i) {
            before = renderers();
            usleep(50000);
            if (renderers() == before) break;
        }
        self = ms_of(CLOCK_PROCESS_CPUTIME_ID);
    }
    void report(benchmark::State &state) const
    {
        double theirs = 0;
        for (const auto &r : renderers()) {
            auto was = before.find(r.first);
            if (was != before.end()) theirs += r.second - was->second;
        }
        const double all = ms_of(CLOCK_PROCESS_CPUTIME_ID) - self + theirs;
        state.counters["cpu_all_ms"] = benchmark::Counter(all, benchmark::Counter::kAvgIterations);
        state.counters["cpu_renderer_ms"] = benchmark::Counter(theirs, benchmark::Counter::kAvgIterations);
    }

private:
    std::map<int, double> before;
    double self = 0;
};

} // namespace benchcpu

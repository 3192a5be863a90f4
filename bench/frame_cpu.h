// What a frame of a picture costs in CPU wherever it is drawn: this
// process (every thread) and the renderer processes it has started. Less
// at the mercy of a busy machine than the time by the clock, since the
// renderer's share of a frame is spent in another process.
#pragma once

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <string>

#include "vector/tvg.h"

namespace benchcpu {

inline double ms_of(clockid_t c)
{
    timespec t;
    if (clock_gettime(c, &t) != 0) return 0;
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

// The CPU time of each renderer this process has started that is alive (ms by pid).
inline std::map<int, double> renderers()
{
    std::map<int, double> cpu;
    DIR *tasks = opendir("/proc/self/task");
    if (!tasks) return cpu;
    while (dirent *t = readdir(tasks)) {
        if (t->d_name[0] == '.') continue;
        FILE *f = fopen((std::string("/proc/self/task/") + t->d_name + "/children").c_str(), "r");
        if (!f) continue;
        int pid;
        while (fscanf(f, "%d", &pid) == 1) {
            char cmd[4096] = {0};
            FILE *c = fopen(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), "r");
            if (!c) continue;
            size_t len = fread(cmd, 1, sizeof cmd - 1, c);
            fclose(c);
            clockid_t clock;
            for (size_t k = 0; k < len; k += strlen(cmd + k) + 1)
                if (strcmp(cmd + k, TVG_RENDERER_ARG) == 0 && clock_getcpuclockid(pid, &clock) == 0)
                    cpu[pid] = ms_of(clock);
        }
        fclose(f);
    }
    closedir(tasks);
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

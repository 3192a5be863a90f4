#pragma once
// The renderer process: SVG and Lottie documents are parsed and drawn by
// librsvg and rlottie in a process of their own, so that a document that
// makes a library abort, spin or eat memory ends that process and not the
// program. The renderer is the program's own binary started with
// TVG_RENDERER_ARG (posix_spawn: the program is threaded); requests go over
// a socket pair and the pixels come back in shared memory (a PixelBlock of
// the program's, handed to the renderer as its descriptor 4). A renderer
// holds many documents (render_pool.h shares a few among all of them).
//
// Every request has a time (a load kLoadMs, a draw kDrawMs) counted in the
// renderer's own CPU time, so that a busy machine fails no document; a
// renderer that stops answering (it gains next to no CPU time while a
// request waits as long again) or that takes kWallTimes the time by the
// clock is ended as slow too. The renderers together have a memory cap (the
// cart's memory ceiling, at most kMemoryCap): the memory of their own they
// hold beyond what they held once started (resident pages that are not
// shared: the documents they hold and the libraries' work on them, not the
// pixel blocks the program lends them), read from /proc/<pid>/statm while a
// request is waited for and after every reply, which suits the sanitizer
// build as well. A renderer that passes the cap is ended; the request's
// document is at fault only when what its request took alone brought them
// past it. A renderer that dies, misses its time or passes the cap is
// killed and reaped, and the request fails with the fault recorded: one the
// document did not cause (the renderer killed or stopped from outside, the
// memory another document took, the program's end asked for) is Lost. The
// renderer dies with the program (a parent-death signal, and killed at
// exit). Everything the renderer sends is checked.

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>
#include <time.h>

#include <memory>
#include <string>
#include <vector>

namespace tvg {

// A fault of a request. Lost is none of its document's: the renderer was
// ended from outside or for another's memory, or the program is ending.
enum class RenderFault : uint8_t { None, Slow, Memory, Crashed, Lost };

// The words of a WARN line for a fault: "took too long to draw" ("to load"
// for a load), "ran out of memory", "the renderer failed".
const char *faultReason(RenderFault f, bool load = false);

class RenderProcess {
public:
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build (the one the tests run) is several times slower
    // and shares its machine with the other tests: it allows four times as
    // long, so an ordinary document is not failed for the machine's load.
    static constexpr int kSlowBuild = 4;
#else
    static constexpr int kSlowBuild = 1;
#endif
    static constexpr int kLoadMs = 2000 * kSlowBuild;
    static constexpr int kDrawMs = 1000 * kSlowBuild;
    // How long a new renderer may take to start (not counted against a
    // document).
    static constexpr int kStartMs = 10000;
    // A request's bound by the clock, in times its CPU time: a renderer that
    // runs yet gets so little of the machine is taken for stuck.
    static constexpr int kWallTimes = 8;
    static constexpr uint64_t kMemoryCap = 512ull << 20;
    // Largest pixel block one request may draw (64 MB).
    static constexpr size_t kMaxMap = (size_t)4096 * 4096 * 4;

    ~RenderProcess();
    RenderProcess(const RenderProcess &) = delete;
    RenderProcess &operator=(const RenderProcess &) = delete;

    // A new renderer drawing into the memfd `pixels`; null (the fault
    // logged) when none starts.
    static std::unique_ptr<RenderProcess> spawn(int pixels);

    // One request and its reply within `ms` of the renderer's CPU time.
    // False when the renderer failed (it is then ended and `fault` says
    // why); otherwise the reply's status and body.
    bool call(uint32_t op, const std::string &body, int ms, uint32_t *status, std::string *reply);
    // The memory of its own it has taken since it started (bytes).
    uint64_t grown() const;
    // Whether it has served long and grown past half the memory cap with no
    // request at fault (the libraries' caches, a font's sizes): it is better
    // replaced, quietly, before it nears the cap.
    bool worn() const;
    // Requests it answers before it may be taken for worn.
    static constexpr uint32_t kWornRequests = 64;

    RenderFault fault = RenderFault::None;
    bool alive() const { return pid > 0; }
    // Whether it has ended while no request was waited for (it is then
    // reaped): killed from outside, or its parent gone.
    bool exited();

private:
    RenderProcess() = default;
    bool start(int pixels);
    void end(RenderFault why); // kills and reaps the renderer
    // One request's watch: its times and what the renderer held when it came.
    struct Watch {
        long long wall0, cpu0;       // at the request (ms)
        long long window, windowCpu; // the last look at its progress
        int ms;
        uint64_t held; // its own memory then
    };
    // True (and ended) when the renderers are past the memory cap: this
    // one read now, the others too when `all`, or as last read.
    bool over(const Watch *w, bool all);
    bool late(Watch &w);     // true (and ended) when past its time
    bool gone();             // it ended by itself: reaped, the fault recorded
    long long cpuMs() const; // its CPU time so far
    bool wait(short events, Watch &w);
    bool send(const std::string &msg, Watch &w);
    bool receive(char *to, size_t n, Watch &w);
    pid_t pid = -1;
    int sock = -1;
    int statm = -1; // its /proc statm file
    clockid_t clock = 0;
    bool hasClock = false;
    bool ready = false;     // its first words (that it has started) were read
    uint32_t answered = 0;  // requests answered
    uint64_t lastGrown = 0; // what it had taken at the last reading
    uint64_t lastOwn = 0;   // its own memory then
};

// The program's end is asked for (async-signal-safe): every wait for a
// renderer gives up at once, its request Lost, and none starts from then on.
void askRenderersToEnd();
bool renderersEnding();

// The program the renderer runs (a path); "/proc/self/exe" unless set.
void setRendererProgram(const char *path);
// The memory the renderers may take together beyond what they hold once
// started (at most kMemoryCap; 0 sets that).
void setRendererMemory(uint64_t bytes);
// Kills and reaps every renderer process still alive (the program ends).
void endRenderProcesses();
// The renderer processes alive now, spares included.
std::vector<pid_t> liveRenderers();

} // namespace tvg

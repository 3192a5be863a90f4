#pragma once
// The renderer process: SVG and Lottie documents are parsed and drawn by
// librsvg and rlottie in a process of their own, so that a document that
// makes a library abort, spin or eat memory ends that process and not the
// program. The renderer is the program's own binary started with
// TVG_RENDERER_ARG (posix_spawn: the program is threaded); requests go over
// a socket pair and the pixels come back in shared memory (a memfd the
// renderer can grow neither smaller nor seal).
//
// Every request has a deadline (a load kLoadMs, a draw kDrawMs) and the
// renderer a memory cap (the cart's memory ceiling, at most kMemoryCap, of
// resident memory beyond what it holds once started, read from
// /proc/<pid>/statm while a request is waited for, which suits the
// sanitizer build as well). A renderer that dies, misses the deadline or
// passes the cap is killed and reaped, and the request fails with the
// fault recorded; the renderer dies with the program (a parent-death
// signal, and killed at exit). Everything the renderer sends is checked.

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <memory>
#include <string>

namespace tvg {

enum class RenderFault : uint8_t { None, Slow, Memory, Crashed };

// The words of a WARN line for a fault: "took too long to draw", "ran out
// of memory", "the renderer failed".
const char *faultReason(RenderFault f);

class RenderProcess {
public:
    static constexpr int kLoadMs = 2000;
    static constexpr int kDrawMs = 1000;
    // How long a new renderer may take to start (not counted against a
    // document; one is kept started ahead, so only a program's first
    // document waits for it).
    static constexpr int kStartMs = 10000;
    static constexpr uint64_t kMemoryCap = 512ull << 20;
    // Renderers alive at once (one per open document, and one kept started
    // ahead): a load beyond them fails.
    static constexpr size_t kMaxRenderers = 32;
    // Largest pixel block a renderer hands back (64 MB).
    static constexpr size_t kMaxMap = (size_t)4096 * 4096 * 4;

    ~RenderProcess();
    RenderProcess(const RenderProcess &) = delete;
    RenderProcess &operator=(const RenderProcess &) = delete;

    // An idle renderer, or a new one; null (the fault logged) when none starts.
    static std::unique_ptr<RenderProcess> get();
    // Gives a renderer back after its document is gone: kept for the next
    // document while it is sound and few are idle, ended otherwise.
    static void put(std::unique_ptr<RenderProcess> p);

    // One request and its reply within `ms`. False when the renderer failed
    // (it is then ended and `fault` says why); otherwise the reply's status
    // and body.
    bool call(uint32_t op, const std::string &body, int ms, uint32_t *status, std::string *reply);
    // The shared pixels, grown to at least `bytes` (read-only here); null when
    // they cannot be.
    const uint32_t *pixels(size_t bytes);
    size_t mapSize() const { return mapped; }

    RenderFault fault = RenderFault::None;
    bool alive() const { return pid > 0; }

private:
    RenderProcess() = default;
    bool start();
    static void spare();       // starts an idle renderer when there is none
    void end(RenderFault why); // kills and reaps the renderer
    bool over();               // true (and ended) when past the memory cap
    bool send(const std::string &msg, long long deadline);
    bool receive(char *to, size_t n, long long deadline);
    pid_t pid = -1;
    int sock = -1, memfd = -1;
    void *map = nullptr;
    size_t mapped = 0;
    bool ready = false; // its first words (that it has started) were read
    uint64_t base = 0;  // resident bytes once started
};

// The program the renderer runs (a path); "/proc/self/exe" unless set.
void setRendererProgram(const char *path);
// The resident memory a renderer may take beyond what it holds once started
// (at most kMemoryCap; 0 sets that).
void setRendererMemory(uint64_t bytes);
// Ends every renderer (the program ends).
void endRenderers();

} // namespace tvg

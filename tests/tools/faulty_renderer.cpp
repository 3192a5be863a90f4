// The renderer process of the tests: KAVOZ_RENDERER_FAULT=hang|abort|hog in
// its environment makes every draw of a document that holds the text
// "kavoz-renderer-fault" sleep for ever, abort or take memory without end,
// standing for documents that do so; hang-load makes the load of such a
// document sleep for ever instead; work:N makes it first spend N ms of
// its own CPU time, standing for a document that takes that long,
// abort-later abort at every draw but a renderer's first, tear-later the
// same after filling the pixels the draw goes into with green, standing for
// a library that breaks off halfway through a frame, and
// leak:N keep N KiB more each time, standing for the libraries' caches. The
// program's own renderer reads no such switch.
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "vector/renderer.h"

namespace {

const char *fault = getenv("KAVOZ_RENDERER_FAULT");

bool marks(const std::string &doc)
{
    const bool marked = fault && doc.find("kavoz-renderer-fault") != std::string::npos;
    if (marked && strcmp(fault, "hang-load") == 0)
        for (;;) pause();
    return marked;
}

void draw(uint32_t *pixels, size_t n)
{
    static int draws = 0; // of marked documents, by this renderer
    ++draws;
    if (strcmp(fault, "tear-later") == 0 && draws > 1) {
        for (size_t k = 0; k < n; ++k) pixels[k] = 0xff00ff00u;
        abort();
    }
    if (strcmp(fault, "abort") == 0 || (strcmp(fault, "abort-later") == 0 && draws > 1)) abort();
    if (strcmp(fault, "hang") == 0)
        for (;;) pause();
    if (strncmp(fault, "leak:", 5) == 0) {
        const size_t n = (size_t)atol(fault + 5) << 10;
        static std::vector<char *> kept; // held, not leaked
        kept.push_back(static_cast<char *>(malloc(n)));
        if (kept.back()) memset(kept.back(), 1, n);
    }
    if (strncmp(fault, "work:", 5) == 0) {
        auto cpu_ms = [] {
            timespec t;
            clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
            return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
        };
        const long long until = cpu_ms() + atoll(fault + 5);
        while (cpu_ms() < until) {
        }
    }
    if (strcmp(fault, "hog") == 0)
        for (;;) { // pages taken one by one, as fast as the system gives them
            const size_t n = 16 << 20;
            void *m = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
            if (m == MAP_FAILED) continue;
            for (size_t k = 0; k < n; k += 4096) static_cast<volatile char *>(m)[k] = 1;
        }
}

} // namespace

int main(int argc, char **argv)
{
    const tvg::RendererFaults faults = {marks, draw};
    return tvg::rendererMain(argc, argv, &faults);
}

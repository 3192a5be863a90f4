/*
 * Counts engine starts under one mutex. The first start records the thread count, starts the
 * workers and runs each hook's init; the matching last stop runs each term and then stops the
 * workers.
 */
#include "vector/engine.h"

#include <mutex>
#include <vector>

#include "vector/workers.h"

namespace tvg {

namespace {
std::mutex lock;
unsigned starts = 0;
unsigned threads = 0;
// A function-local static is built on first use, so hooks can be added before other globals are
// set up.
std::vector<const EngineHooks *> &hooks()
{
    static std::vector<const EngineHooks *> list;
    return list;
}
} // namespace

bool engineRunning()
{
    std::lock_guard<std::mutex> g(lock);
    return starts > 0;
}

unsigned engineThreads()
{
    std::lock_guard<std::mutex> g(lock);
    return threads;
}

void addEngineHooks(const EngineHooks *h)
{
    std::lock_guard<std::mutex> g(lock);
    hooks().push_back(h);
    // A hook added while the engine runs gets its init at once; init and term run with the mutex
    // held.
    if (starts > 0 && h->init) h->init();
}

bool engineStart(unsigned n)
{
    std::lock_guard<std::mutex> g(lock);
    if (starts++ == 0) {
        threads = n;
        startWorkers(n);
        for (const EngineHooks *h : hooks()) {
            if (h->init) h->init();
        }
    }
    return true;
}

bool engineStop()
{
    std::lock_guard<std::mutex> g(lock);
    if (starts == 0) return false;
    if (--starts == 0) {
        for (const EngineHooks *h : hooks()) {
            if (h->term) h->term();
        }
        stopWorkers();
        threads = 0;
    }
    return true;
}

} // namespace tvg

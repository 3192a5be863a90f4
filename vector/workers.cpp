#include "vector/workers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tvg {

namespace {

// One thread's run of the parts after the shared ones, on a cache line
// of its own.
struct alignas(64) Run {
    std::atomic<int> next{0};
    int end = 0;
};

struct Job {
    const std::function<void(int)> *part = nullptr;
    std::atomic<int> next{0}; // taken in turn by every thread
    int shared = 0;
    std::vector<Run> runs;
    std::atomic<int> left{0};
    int users = 0; // workers inside the job (under the pool's lock)
};

struct Pool {
    std::mutex lock;
    std::condition_variable wake, finished;
    std::vector<std::thread> threads;
    Job *job = nullptr;
    std::atomic<unsigned long> generation{0};
    bool quit = false;
    std::mutex busy; // one job at a time
    // Tells the workers to leave and takes the list under the lock (where
    // workerCount and runParts read it); they are joined outside it.
    std::vector<std::thread> dismiss()
    {
        std::vector<std::thread> leaving;
        {
            std::lock_guard<std::mutex> hold(lock);
            quit = true;
            leaving.swap(threads);
        }
        wake.notify_all();
        return leaving;
    }
    ~Pool()
    {
        // An engine still running at exit.
        for (std::thread &t : dismiss()) t.join();
    }
};

Pool &pool()
{
    static Pool p;
    return p;
}

// Takes parts until none is left: the shared ones first, then this
// thread's own run, then what is left of the others'.
void work(Job &j, size_t self)
{
    for (;;) {
        int i = j.next.fetch_add(1);
        if (i >= j.shared) break;
        (*j.part)(i);
        j.left.fetch_sub(1);
    }
    const size_t n = j.runs.size();
    for (size_t k = 0; k < n; ++k) {
        Run &r = j.runs[(self + k) % n];
        for (;;) {
            int i = r.next.fetch_add(1);
            if (i >= r.end) break;
            (*j.part)(i);
            j.left.fetch_sub(1);
        }
    }
}

constexpr std::chrono::microseconds stayAwake{250};

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

void loop(size_t self)
{
    Pool &p = pool();
    std::unique_lock<std::mutex> hold(p.lock);
    unsigned long seen = p.generation;
    for (;;) {
        // A thread that has just finished stays awake a moment before it
        // sleeps: draws often come one after another (several canvases, a
        // program catching up on frames), and waking a sleeping thread
        // costs around a tenth of a millisecond on a virtual machine.
        if (!p.quit && p.generation.load() == seen) {
            hold.unlock();
            const auto until = std::chrono::steady_clock::now() + stayAwake;
            while (p.generation.load(std::memory_order_relaxed) == seen && std::chrono::steady_clock::now() < until)
                relax();
            hold.lock();
        }
        p.wake.wait(hold, [&] { return p.quit || p.generation != seen; });
        if (p.quit) return;
        seen = p.generation;
        Job *j = p.job;
        if (!j) continue;
        ++j->users;
        hold.unlock();
        work(*j, self);
        hold.lock();
        --j->users;
        p.finished.notify_all();
    }
}

} // namespace

void startWorkers(unsigned count)
{
    Pool &p = pool();
    std::lock_guard<std::mutex> job(p.busy);
    std::lock_guard<std::mutex> hold(p.lock);
    if (!p.threads.empty()) return;
    p.quit = false;
    for (unsigned i = 0; i < count; ++i) p.threads.emplace_back(loop, (size_t)i + 1);
}

void stopWorkers()
{
    Pool &p = pool();
    std::lock_guard<std::mutex> job(p.busy);
    for (std::thread &t : p.dismiss()) t.join();
    std::lock_guard<std::mutex> hold(p.lock);
    p.quit = false;
}

unsigned workerCount()
{
    Pool &p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    return (unsigned)p.threads.size();
}

void runParts(int parts, const std::function<void(int)> &part, int shared)
{
    Pool &p = pool();
    std::unique_lock<std::mutex> job(p.busy, std::try_to_lock);
    bool alone = !job.owns_lock() || parts < 2;
    if (!alone) {
        std::lock_guard<std::mutex> hold(p.lock);
        alone = p.threads.empty();
    }
    if (alone) {
        for (int i = 0; i < parts; ++i) part(i);
        return;
    }
    Job j;
    j.part = &part;
    j.left = parts;
    j.shared = std::max(0, std::min(shared, parts));
    {
        std::lock_guard<std::mutex> hold(p.lock);
        const int threads = (int)p.threads.size() + 1, n = parts - j.shared;
        j.runs = std::vector<Run>((size_t)threads);
        for (int t = 0; t < threads; ++t) {
            j.runs[(size_t)t].next = j.shared + (int)((int64_t)n * t / threads);
            j.runs[(size_t)t].end = j.shared + (int)((int64_t)n * (t + 1) / threads);
        }
        p.job = &j;
        ++p.generation;
    }
    p.wake.notify_all();
    work(j, 0);
    std::unique_lock<std::mutex> hold(p.lock);
    p.finished.wait(hold, [&] { return j.left.load() == 0 && j.users == 0; });
    p.job = nullptr;
}

} // namespace tvg

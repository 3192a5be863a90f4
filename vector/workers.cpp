#include "vector/workers.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace tvg {

namespace {

struct Job {
    const std::function<void(int)> *part = nullptr;
    int parts = 0;
    std::atomic<int> next{0};
    std::atomic<int> left{0};
    int users = 0; // workers inside the job (under the pool's lock)
};

struct Pool {
    std::mutex lock;
    std::condition_variable wake, finished;
    std::vector<std::thread> threads;
    Job *job = nullptr;
    unsigned long generation = 0;
    bool quit = false;
    std::mutex busy; // one job at a time
    ~Pool()
    {
        // An engine still running at exit.
        {
            std::lock_guard<std::mutex> hold(lock);
            quit = true;
        }
        wake.notify_all();
        for (std::thread &t : threads) t.join();
    }
};

Pool &pool()
{
    static Pool p;
    return p;
}

// Takes parts until none is left; true when this call finished the last.
bool work(Job &j)
{
    bool last = false;
    for (;;) {
        int i = j.next.fetch_add(1);
        if (i >= j.parts) break;
        (*j.part)(i);
        if (j.left.fetch_sub(1) == 1) last = true;
    }
    return last;
}

void loop()
{
    Pool &p = pool();
    std::unique_lock<std::mutex> hold(p.lock);
    unsigned long seen = p.generation;
    for (;;) {
        p.wake.wait(hold, [&] { return p.quit || p.generation != seen; });
        if (p.quit) return;
        seen = p.generation;
        Job *j = p.job;
        if (!j) continue;
        ++j->users;
        hold.unlock();
        work(*j);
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
    for (unsigned i = 0; i < count; ++i) p.threads.emplace_back(loop);
}

void stopWorkers()
{
    Pool &p = pool();
    std::lock_guard<std::mutex> job(p.busy);
    {
        std::lock_guard<std::mutex> hold(p.lock);
        p.quit = true;
    }
    p.wake.notify_all();
    for (std::thread &t : p.threads) t.join();
    p.threads.clear();
    std::lock_guard<std::mutex> hold(p.lock);
    p.quit = false;
}

unsigned workerCount()
{
    Pool &p = pool();
    std::lock_guard<std::mutex> hold(p.lock);
    return (unsigned)p.threads.size();
}

void runParts(int parts, const std::function<void(int)> &part)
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
    j.parts = parts;
    j.left = parts;
    {
        std::lock_guard<std::mutex> hold(p.lock);
        p.job = &j;
        ++p.generation;
    }
    p.wake.notify_all();
    work(j);
    std::unique_lock<std::mutex> hold(p.lock);
    p.finished.wait(hold, [&] { return j.left.load() == 0 && j.users == 0; });
    p.job = nullptr;
}

} // namespace tvg

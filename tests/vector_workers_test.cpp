// The engine's worker pool: every part of a job runs once, whatever the
// number of threads and however the parts are split between the ones all
// threads take in turn and the runs each thread takes first.
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "vector/workers.h"

namespace {

TEST(VectorWorkers, EveryPartOnce)
{
    struct Case {
        unsigned workers;
        int parts, shared;
    };
    const Case cases[] = {
        {0, 10, 3}, {1, 1, 0}, {1, 2, 0},  {2, 34, 25}, {2, 9, 0},   {2, 5, 5},
        {2, 3, 7},  {3, 2, 1}, {3, 40, 1}, {2, 0, 0},   {2, 12, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.parts << " parts, " << c.shared);
        tvg::startWorkers(c.workers);
        for (int round = 0; round < 20; ++round) {
            const int n = c.parts > 0 ? c.parts : 0;
            const int first = c.shared < 0 ? 0 : (c.shared > n ? n : c.shared);
            std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[(size_t)n + 1]);
            for (int i = 0; i < n; ++i) runs[(size_t)i] = 0;
            std::atomic<int> started{0};
            tvg::runParts(
                c.parts,
                [&](int i) {
                    if (i < first) ++started;
                    if (i >= 0 && i < n) ++runs[(size_t)i];
                },
                c.shared);
            for (int i = 0; i < n; ++i) EXPECT_EQ(runs[(size_t)i].load(), 1) << "part " << i;
            EXPECT_EQ(started.load(), first);
        }
        tvg::stopWorkers();
    }
}

// One thread stops the pool while another asks for its size and draws:
// the size is the whole pool or none, and every part still runs once.
TEST(VectorWorkers, StopWhileOthersLook)
{
    for (int round = 0; round < 20; ++round) {
        tvg::startWorkers(2);
        std::atomic<bool> looking{true};
        std::atomic<int> odd{0};
        std::thread other([&] {
            while (looking) {
                unsigned n = tvg::workerCount();
                if (n != 0 && n != 2) odd++;
                std::atomic<int> ran{0};
                tvg::runParts(8, [&](int) { ran++; }, 2);
                if (ran != 8) odd++;
            }
        });
        tvg::stopWorkers();
        looking = false;
        other.join();
        EXPECT_EQ(odd.load(), 0);
        EXPECT_EQ(tvg::workerCount(), 0u);
    }
}

} // namespace

/*
 * Tests a bounded message queue and a counting semaphore. The queue is created with a slot count
 * and an item size and copies whole items in and out. Each put and get takes a wait mode: 0
 * returns at once, a positive value polls before giving up, and -1 waits until the operation can
 * go through. The tests cover full and empty queues, FIFO order across the ring wrap, refused
 * sizes, three producer threads against one consumer, and a blocked put resumed by a get. Threads
 * come from kavoz_thread_create, and the eventually helper bounds each wait so that a lost wake-up
 * fails the test.
 */
#include <errno.h>
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "base/thread.h"

namespace {

struct Item {
    uint32_t producer, seq;
    uint8_t pad[24];
};

TEST(MsgQue, FullAndEmptyWithoutWaiting)
{
    kavoz_msgque *q = kavoz_msgque_create(2, sizeof(Item));
    ASSERT_NE(q, nullptr);
    Item it = {}, out = {};
    EXPECT_FALSE(kavoz_msgque_get(q, &out, 0));
    EXPECT_FALSE(kavoz_msgque_get(q, &out, 10)); // polls, then gives up
    it.seq = 1;
    EXPECT_TRUE(kavoz_msgque_put(q, &it, 0));
    it.seq = 2;
    EXPECT_TRUE(kavoz_msgque_put(q, &it, 0));
    it.seq = 3;
    // With both slots taken, a put fails whether it returns at once or polls, and held stays 2.
    EXPECT_FALSE(kavoz_msgque_put(q, &it, 0));
    EXPECT_FALSE(kavoz_msgque_put(q, &it, 3));
    EXPECT_EQ(q->held, 2u);
    ASSERT_TRUE(kavoz_msgque_get(q, &out, 0));
    EXPECT_EQ(out.seq, 1u);
    EXPECT_TRUE(kavoz_msgque_put(q, &it, 0));
    // A waiting get returns at once because an item is already queued; the order stays 1, 2, 3.
    ASSERT_TRUE(kavoz_msgque_get(q, &out, -1));
    EXPECT_EQ(out.seq, 2u);
    ASSERT_TRUE(kavoz_msgque_get(q, &out, 5));
    EXPECT_EQ(out.seq, 3u);
    EXPECT_EQ(q->held, 0u);
    kavoz_msgque_delete(q);
}

TEST(MsgQue, OrderKeptAcrossTheRingWrap)
{
    kavoz_msgque *q = kavoz_msgque_create(3, sizeof(uint32_t));
    uint32_t next_in = 0, next_out = 0;
    for (int round = 0; round < 20; round++) {
        // Rounds cycle through 1, 2 and 3 items, so the ring's read and write positions wrap at
        // shifting points over 39 items.
        int puts = 1 + round % 3;
        for (int i = 0; i < puts; i++, next_in++) ASSERT_TRUE(kavoz_msgque_put(q, &next_in, 0));
        for (int i = 0; i < puts; i++) {
            uint32_t v;
            ASSERT_TRUE(kavoz_msgque_get(q, &v, 0));
            EXPECT_EQ(v, next_out++);
        }
    }
    kavoz_msgque_delete(q);
}

TEST(MsgQue, HostileSizesRefused)
{
    EXPECT_EQ(kavoz_msgque_create(0, 8), nullptr);
    EXPECT_EQ(kavoz_msgque_create(8, 0), nullptr);
    // 0x10000 * 0x10001 = 0x100010000, which does not fit in 32 bits.
    EXPECT_EQ(kavoz_msgque_create(0x10000, 0x10001), nullptr); // ring size overflows 32 bits
    EXPECT_EQ(kavoz_msgque_create(UINT32_MAX, 1), nullptr);
    kavoz_msgque_delete(nullptr);
}

struct Shared {
    kavoz_msgque *q;
    int wait; // wait mode of the producers' puts
    uint32_t id;
    uint32_t count;
    std::atomic<int> *done;
};

// Waits for `ready` to hold, yielding and then napping between looks. The
// number of looks is bounded (far beyond any healthy wait), so a lost
// wake-up fails the test instead of hanging it.
template <class F> bool eventually(F ready)
{
    for (long i = 0; i < 400000; i++) {
        if (ready()) return true;
        // The first 1000 looks yield, and the rest sleep 50 µs each, so the worst case is about 20
        // s.
        if (i < 1000)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return ready();
}

void *producer(void *arg)
{
    auto *s = static_cast<Shared *>(arg);
    for (uint32_t i = 0; i < s->count; i++) {
        Item it = {s->id, i, {}};
        // The put is retried until it succeeds; for the producer with wait mode 0, this loop
        // spins.
        while (!kavoz_msgque_put(s->q, &it, s->wait)) {
        }
    }
    s->done->fetch_add(1);
    return nullptr;
}

// Several producers with blocking, polling and non-blocking puts; the
// consumer uses each get mode in turn. Every item arrives once and each
// producer's items arrive in order.
TEST(MsgQue, ProducersAndConsumerAcrossThreads)
{
    kavoz_msgque *q = kavoz_msgque_create(4, sizeof(Item));
    std::atomic<int> done{0};
    const uint32_t per = 500;
    // The producers use ids 0 to 2 with wait modes -1, 2 and 0, and the four-slot queue makes
    // their puts often find it full.
    Shared sh[3] = {{q, -1, 0, per, &done}, {q, 2, 1, per, &done}, {q, 0, 2, per, &done}};
    for (auto &s : sh) ASSERT_NE(kavoz_thread_create(producer, "prod", 64 * 1024, &s, 0), nullptr);
    uint32_t next[3] = {0, 0, 0};
    uint32_t got = 0;
    const int modes[] = {-1, 0, 3};
    long empty_gets = 0;
    while (got < 3 * per) {
        Item it;
        // The get mode follows got % 3, so it changes with each item received.
        if (!kavoz_msgque_get(q, &it, modes[got % 3])) {
            // Empty gets are capped so that a stall fails the test instead of hanging it; after
            // 1000 empty gets, each retry also sleeps 5 µs.
            ASSERT_LT(++empty_gets, 4000000L) << "items stopped arriving after " << got;
            if (empty_gets > 1000) std::this_thread::sleep_for(std::chrono::microseconds(5));
            continue;
        }
        ASSERT_LT(it.producer, 3u);
        // The producer id is checked below 3 before it indexes next, and each producer's seq must
        // follow its previous one.
        EXPECT_EQ(it.seq, next[it.producer]++);
        got++;
    }
    ASSERT_TRUE(eventually([&] { return done.load() == 3; })) << "producers never finished";
    Item extra;
    // After every item is received and all producers have returned, nothing may remain in the
    // queue.
    EXPECT_FALSE(kavoz_msgque_get(q, &extra, 0));
    kavoz_msgque_delete(q);
}

struct Blocked {
    kavoz_msgque *q;
    std::atomic<int> stage{0};
};

void *blocked_putter(void *arg)
{
    auto *b = static_cast<Blocked *>(arg);
    uint32_t v = 7;
    b->stage = 1;
    kavoz_msgque_put(b->q, &v, -1); // the queue is full: waits for a get
    b->stage = 2;
    return nullptr;
}

TEST(MsgQue, BlockedPutResumesAfterGet)
{
    // One slot, already filled, so the putter's waiting put cannot complete until a get frees it.
    kavoz_msgque *q = kavoz_msgque_create(1, sizeof(uint32_t));
    uint32_t v = 1;
    ASSERT_TRUE(kavoz_msgque_put(q, &v, 0));
    Blocked b;
    b.q = q;
    ASSERT_NE(kavoz_thread_create(blocked_putter, "put", 0, &b, 1), nullptr); // round-robin asked
    // Stage 1 only shows the thread started, not that it is inside the put yet; the second waiting
    // get covers both orders.
    ASSERT_TRUE(eventually([&] { return b.stage.load() >= 1; })) << "the putter never started";
    ASSERT_TRUE(kavoz_msgque_get(q, &v, -1));
    EXPECT_EQ(v, 1u);
    ASSERT_TRUE(kavoz_msgque_get(q, &v, -1)); // the blocked put's item
    EXPECT_EQ(v, 7u);
    ASSERT_TRUE(eventually([&] { return b.stage.load() >= 2; })) << "the blocked put never returned";
    kavoz_msgque_delete(q);
}

TEST(Sem, CountsTryWaitAndPostMultiple)
{
    kavoz_sem s;
    // One trywait succeeds and the next fails, so the count starts at 1.
    ASSERT_EQ(fake_sem_init(&s, 0, 1), 0);
    EXPECT_EQ(fake_sem_trywait(&s), 0);
    errno = 0;
    // When the count is zero, trywait returns -1 with errno set to EAGAIN instead of waiting.
    EXPECT_EQ(fake_sem_trywait(&s), -1);
    EXPECT_EQ(errno, EAGAIN);
    // Adds 3 to a zero count; the wait then takes it to 2 and the post restores 3.
    EXPECT_EQ(fake_sem_post_multiple(&s, 3), 0);
    int v = -1;
    fake_sem_getvalue(&s, &v);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(fake_sem_wait(&s), 0);
    EXPECT_EQ(fake_sem_post(&s), 0);
    fake_sem_getvalue(&s, &v);
    EXPECT_EQ(v, 3);
    EXPECT_EQ(fake_sem_destroy(&s), 0);
}

} // namespace

// Sample ring: accounting, wrapping, rotation and contiguous access.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <vector>

#include "sound/ring.h"

namespace {

// Owns one ring for the span of a test: passing nullptr asks kavoz_audio_ring_new for a fresh
// record of n samples, and the destructor frees it with false, unlike the true in
// NewOnExistingRingAndFree, which keeps the record. operator-> lets tests reach the ring's fields
// directly.
struct Ring {
    kavoz_audio_ring *r;
    explicit Ring(uint32_t n) : r(kavoz_audio_ring_new(nullptr, n)) {}
    ~Ring() { kavoz_audio_ring_free(r, false); }
    kavoz_audio_ring *operator->() const { return r; }
};

// Queued samples in order, read without consuming.
std::vector<int16_t> queued(const kavoz_audio_ring *r)
{
    std::vector<int16_t> v;
    // Walks count samples from the read index, wrapping modulo capacity, so the result depends
    // only on what is queued and not on where it sits in the array. When count is 0 the loop never
    // divides by a zero capacity.
    for (uint32_t i = 0; i < r->count; i++) v.push_back(r->samples[(r->read + i) % r->capacity]);
    return v;
}

// The rules every ring operation must keep: count never exceeds capacity, read stays in range, and
// write sits count slots after read. For example, capacity 16, read 12 and count 6 give write 2. A
// zero-capacity ring must have read and write at 0; the ternaries avoid a modulo by zero.
void expect_invariants(const kavoz_audio_ring *r)
{
    ASSERT_LE(r->count, r->capacity);
    ASSERT_LT(r->read, r->capacity ? r->capacity : 1);
    EXPECT_EQ(r->write, r->capacity ? (r->read + r->count) % r->capacity : 0);
}

// Consecutive values such as seq(100, 3) = 100, 101, 102, so any sample moved out of order shows
// up in a comparison.
std::vector<int16_t> seq(int16_t from, uint32_t n)
{
    std::vector<int16_t> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

// Sets a ring of 16 to hold `count` samples 100, 101, ... starting at `read`.
void place(kavoz_audio_ring *r, uint32_t read, uint32_t count)
{
    // Empties the ring with read equal to write, so the following write lays the samples from
    // index read onward. For example, place(r, 12, 6) fills 12..15 and then 0..1, leaving write at
    // 2.
    r->read = r->write = read;
    r->count = 0;
    auto v = seq(100, count);
    ASSERT_EQ(kavoz_audio_ring_write(r, v.data(), count), (int32_t)count);
}

} // namespace

TEST(AudioRing, WriteReadAndFull)
{
    Ring r(8);
    ASSERT_NE(r.r, nullptr);
    EXPECT_EQ(r->capacity, 8u);
    EXPECT_EQ(kavoz_audio_ring_space(r.r), 8u);
    auto a = seq(1, 5);
    EXPECT_EQ(kavoz_audio_ring_write(r.r, a.data(), 5), 5);
    // Writes are all or nothing: a request larger than the free space returns -1 and leaves count
    // unchanged.
    EXPECT_EQ(kavoz_audio_ring_write(r.r, a.data(), 4), -1); // only 3 free: nothing written
    EXPECT_EQ(r->count, 5u);
    EXPECT_EQ(kavoz_audio_ring_write(r.r, a.data(), 3), 3);
    EXPECT_EQ(kavoz_audio_ring_space(r.r), 0u);
    EXPECT_EQ(kavoz_audio_ring_write(r.r, a.data(), 1), -1);
    // A zero-length write succeeds with 0 even on a full ring.
    EXPECT_EQ(kavoz_audio_ring_write(r.r, a.data(), 0), 0);
    expect_invariants(r.r);

    int16_t out[16] = {};
    EXPECT_EQ(kavoz_audio_ring_read(r.r, out, 2), 2u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 2);
    // A null destination still consumes and counts the samples, discarding them.
    EXPECT_EQ(kavoz_audio_ring_read(r.r, nullptr, 3), 3u); // dropped
    // What remains is the second write's 1, 2, 3, so out[0] is 1 and out[2] is 3.
    EXPECT_EQ(kavoz_audio_ring_read(r.r, out, 16), 3u);    // only 3 left
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(kavoz_audio_ring_read(r.r, out, 4), 0u);
    expect_invariants(r.r);
}

TEST(AudioRing, WriteWrapsAtCapacity)
{
    Ring r(16);
    // Starting at 12 leaves only 4 slots before the end, so the 10 samples must wrap; write ends
    // at 12 + 10 - 16 = 6.
    r->read = r->write = 12;
    auto v = seq(1, 10);
    EXPECT_EQ(kavoz_audio_ring_write(r.r, v.data(), 10), 10);
    EXPECT_EQ(r->write, 6u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(r->samples[12 + i], 1 + i);
    for (int i = 0; i < 6; i++) EXPECT_EQ(r->samples[i], 5 + i); // wrapped to the start
    int16_t out[10];
    EXPECT_EQ(kavoz_audio_ring_read(r.r, out, 10), 10u);
    EXPECT_EQ(std::vector<int16_t>(out, out + 10), v);
    EXPECT_EQ(r->read, 6u);
    expect_invariants(r.r);
}

TEST(AudioRing, NewOnExistingRingAndFree)
{
    Ring r(4);
    auto v = seq(1, 3);
    kavoz_audio_ring_write(r.r, v.data(), 3);
    // Passing an existing record reuses it: the old samples are discarded and the indexes and
    // count start from zero.
    EXPECT_EQ(kavoz_audio_ring_new(r.r, 32), r.r); // same record, new empty array
    EXPECT_EQ(r->capacity, 32u);
    EXPECT_EQ(r->count, 0u);
    EXPECT_EQ(r->read, 0u);
    // Freeing null must be a no-op.
    kavoz_audio_ring_free(nullptr, false);
    kavoz_audio_ring_free(r.r, true); // record kept, array gone
    EXPECT_EQ(r->samples, nullptr);
    EXPECT_EQ(r->capacity, 0u);
    // With capacity 0 after the free, every operation refuses: writes fail, reads return 0, and
    // even a zero-length contiguous request gives nullptr.
    EXPECT_EQ(kavoz_audio_ring_write(r.r, v.data(), 1), -1);
    EXPECT_EQ(kavoz_audio_ring_read(r.r, nullptr, 1), 0u);
    EXPECT_EQ(kavoz_audio_ring_ensure_contiguous(r.r, 0), nullptr);
}

TEST(AudioRing, ZeroCapacityRingTakesNothing)
{
    Ring r(0);
    ASSERT_NE(r.r, nullptr);
    int16_t s = 1;
    EXPECT_EQ(kavoz_audio_ring_write(r.r, &s, 1), -1);
    EXPECT_EQ(kavoz_audio_ring_write(r.r, &s, 0), 0);
    EXPECT_EQ(kavoz_audio_ring_ensure_contiguous(r.r, 1), nullptr);
    // Neither call may create samples: a commit of 5 on a ring with no space leaves count at 0.
    kavoz_audio_ring_rebase_wr(r.r);
    kavoz_audio_ring_commit_write(r.r, 5);
    EXPECT_EQ(r->count, 0u);
}

TEST(AudioRing, Rebase)
{
    Ring r(16);
    // rebase moves the queued data to the array start, giving read 0 and write equal to count (6
    // here).
    place(r.r, 12, 6); // 12..15, 0..1
    kavoz_audio_ring_rebase(r.r);
    EXPECT_EQ(r->read, 0u);
    EXPECT_EQ(r->write, 6u);
    EXPECT_EQ(std::vector<int16_t>(r->samples, r->samples + 6), seq(100, 6));
    expect_invariants(r.r);

    // A full ring also rebases, and write comes out as 16 % 16 = 0.
    place(r.r, 5, 16); // full ring
    kavoz_audio_ring_rebase(r.r);
    EXPECT_EQ(r->read, 0u);
    EXPECT_EQ(r->write, 0u);
    EXPECT_EQ(queued(r.r), seq(100, 16));

    // An empty ring is left where it is by rebase, unlike rebase_wr below.
    r->read = r->write = 7; // empty: untouched
    r->count = 0;
    kavoz_audio_ring_rebase(r.r);
    EXPECT_EQ(r->read, 7u);
}

TEST(AudioRing, RebaseWriteMovesDataToTheEnd)
{
    const struct {
        uint32_t read, count;
    } cases[] = {{0, 5}, {4, 6}, {12, 6}, {10, 6}, {3, 16}, {15, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.read << "+" << c.count);
        Ring r(16);
        place(r.r, c.read, c.count);
        kavoz_audio_ring_rebase_wr(r.r);
        EXPECT_EQ(r->read, (16 - c.count) % 16);
        EXPECT_EQ(r->write, 0u);
        EXPECT_EQ(queued(r.r), seq(100, c.count));
        expect_invariants(r.r);
    }
    // An empty ring has both indexes reset to 0 by rebase_wr.
    Ring e(16);
    e->read = e->write = 9;
    kavoz_audio_ring_rebase_wr(e.r);
    EXPECT_EQ(e->read, 0u);
    EXPECT_EQ(e->write, 0u);
}

TEST(AudioRing, EnsureContiguous)
{
    Ring r(16);
    // Neither free run of 6 or 4 holds 8 samples, so the data is moved to the end (read 10), and
    // the returned pointer is the array start with 10 free slots after it.
    place(r.r, 4, 6); // indexes 4..9: 6 free at the end, 4 at the start
    int16_t *p = kavoz_audio_ring_ensure_contiguous(r.r, 8);
    EXPECT_EQ(p, r->samples);
    EXPECT_EQ(r->read, 10u);
    EXPECT_EQ(std::vector<int16_t>(r->samples + 10, r->samples + 16), seq(100, 6));

    // The free run from index 2 to 11 already holds 8 samples, so the pointer is returned without
    // moving anything.
    place(r.r, 12, 6); // indexes 12..1, write index 2: 10 free in one block
    std::vector<int16_t> before(r->samples, r->samples + 16);
    p = kavoz_audio_ring_ensure_contiguous(r.r, 8);
    EXPECT_EQ(p, r->samples + 2);
    EXPECT_EQ(std::vector<int16_t>(r->samples, r->samples + 16), before); // nothing moved
    // 11 exceeds the 10 free slots in total, so there is no block to return.
    EXPECT_EQ(kavoz_audio_ring_ensure_contiguous(r.r, 11), nullptr);      // only 10 free

    // Filling the block and committing it keeps the samples in order.
    for (int i = 0; i < 8; i++) p[i] = (int16_t)(106 + i);
    // Committing adds the filled samples to count and advances write past them.
    kavoz_audio_ring_commit_write(r.r, 8);
    EXPECT_EQ(r->count, 14u);
    EXPECT_EQ(queued(r.r), seq(100, 14));
    expect_invariants(r.r);
}

TEST(AudioRing, CommitWriteWrapsAndIsBounded)
{
    Ring r(16);
    // From write index 8 there are exactly 8 free slots to the end, so the commit wraps write to
    // (8 + 8) % 16 = 0.
    place(r.r, 4, 4); // write index 8
    ASSERT_NE(kavoz_audio_ring_ensure_contiguous(r.r, 8), nullptr);
    kavoz_audio_ring_commit_write(r.r, 8);
    EXPECT_EQ(r->write, 0u); // reached the capacity
    EXPECT_EQ(r->count, 12u);
    // Only 4 slots are free, so count stops at 16 and write advances by 4 to index 4.
    kavoz_audio_ring_commit_write(r.r, 100); // more than the free block: limited
    EXPECT_EQ(r->count, 16u);
    EXPECT_EQ(r->write, 4u);
    expect_invariants(r.r);
}

TEST(AudioRing, ReadCallbackOnce)
{
    Ring r(16);
    // The 8 samples occupy indexes 12..15 and then 0..3.
    place(r.r, 12, 8); // wraps
    struct Seen {
        std::vector<int16_t> v;
        int ret;
    } seen{{}, 1};
    // The callback records what it was handed and returns ret; a nonzero return accepts the block.
    auto cb = [](void *u, int16_t *s, uint32_t n) {
        auto *st = static_cast<Seen *>(u);
        st->v.assign(s, s + n);
        return st->ret;
    };
    // The callback receives one contiguous block of the first 5 samples even though they straddle
    // the array end, and accepting it consumes them.
    EXPECT_EQ(kavoz_audio_ring_readcb_once(r.r, 5, cb, &seen), 5u);
    EXPECT_EQ(seen.v, seq(100, 5)); // contiguous although the data wrapped
    EXPECT_EQ(r->count, 3u);
    expect_invariants(r.r);

    // The callback still sees the 3 remaining samples (105..107), but a zero return leaves them
    // queued and the call returns 0.
    seen.ret = 0; // declined: nothing consumed
    EXPECT_EQ(kavoz_audio_ring_readcb_once(r.r, 10, cb, &seen), 0u);
    EXPECT_EQ(seen.v, seq(105, 3));
    EXPECT_EQ(r->count, 3u);

    seen.ret = 1;
    EXPECT_EQ(kavoz_audio_ring_readcb_once(r.r, 10, cb, &seen), 3u);
    seen.v.clear();
    // With nothing queued the callback is not called at all, so seen stays empty.
    EXPECT_EQ(kavoz_audio_ring_readcb_once(r.r, 10, cb, &seen), 0u); // empty: not called
    EXPECT_TRUE(seen.v.empty());
}

// Random operations against a plain deque model.
TEST(AudioRing, RandomOperationsMatchModel)
{
    // A fixed seed makes any failing sequence repeatable; the capacity of 37 is not a power of
    // two, which exercises plain modulo wrapping.
    std::mt19937 rng(1234);
    Ring r(37);
    std::vector<int16_t> model;
    int16_t next = 0;
    for (int it = 0; it < 5000; it++) {
        // n is below 20 so that it fits the out[20] buffer used for reads.
        uint32_t n = rng() % 20;
        switch (rng() % 5) {
        case 0: {
            auto v = seq(next, n);
            int32_t res = kavoz_audio_ring_write(r.r, v.data(), n);
            // The model predicts the all-or-nothing rule: any write that would overflow 37 samples
            // must fail.
            if (model.size() + n > 37) {
                EXPECT_EQ(res, -1);
            } else {
                EXPECT_EQ(res, (int32_t)n);
                model.insert(model.end(), v.begin(), v.end());
                // next continues the sequence so the values written next follow on from these.
                next = (int16_t)(next + n);
            }
            break;
        }
        case 1: {
            int16_t out[20];
            uint32_t got = kavoz_audio_ring_read(r.r, out, n);
            ASSERT_EQ(got, std::min<uint32_t>(n, model.size()));
            ASSERT_TRUE(std::equal(out, out + got, model.begin()));
            model.erase(model.begin(), model.begin() + got);
            break;
        }
        case 2: {
            // A contiguous block is refused only when total free space is short; otherwise the
            // ring may move data to make room.
            int16_t *p = kavoz_audio_ring_ensure_contiguous(r.r, n);
            if (model.size() + n > 37) {
                EXPECT_EQ(p, nullptr);
                break;
            }
            ASSERT_NE(p, nullptr);
            for (uint32_t i = 0; i < n; i++) p[i] = next++;
            kavoz_audio_ring_commit_write(r.r, n);
            // Rebuilds the n values just written (next - n up to next - 1) to append them to the
            // model.
            for (uint32_t i = 0; i < n; i++) model.push_back((int16_t)(next - n + i));
            break;
        }
        // Either rebase may move data, but it must keep the queued order, which the checks after
        // the switch verify.
        case 3:
            if (rng() & 1)
                kavoz_audio_ring_rebase(r.r);
            else
                kavoz_audio_ring_rebase_wr(r.r);
            break;
        default: {
            // The callback always accepts, so whatever count the call returns is dropped from the
            // model's front.
            auto cb = [](void *, int16_t *, uint32_t) { return 1; };
            uint32_t got = kavoz_audio_ring_readcb_once(r.r, n, cb, nullptr);
            model.erase(model.begin(), model.begin() + got);
            break;
        }
        }
        // After every operation both the index invariants and the full queued content must match
        // the model.
        ASSERT_NO_FATAL_FAILURE(expect_invariants(r.r));
        ASSERT_EQ(queued(r.r), model);
    }
}

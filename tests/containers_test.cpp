/*
 * Unit tests for the base library: a string-keyed hash map with a value destructor, a pointer
 * array that frees its elements through a callback, a growable byte buffer that reports each
 * length change, string helpers, wildcard matching, point-in-polygon and monotonic clocks. The
 * container tests create their object with the library's init or new call, use it, then release it
 * with the matching deinit, clr or free. They then check what the callbacks recorded. The globals
 * g_destroyed and g_freed gather those records across calls, so each test that reads them resets
 * them first.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "base/containers.h"

namespace {

// ---------------------------------------------------------------- hash map

std::vector<int> g_destroyed;
// Installed as the map's dtor: it reads the stored value as an int and appends it, so tests can
// check which values were destroyed and in what order.
void record_dtor(void *v) { g_destroyed.push_back(*static_cast<int *>(v)); }

// The expected bucket counts show the table starting at one bucket and doubling when a new key
// would outnumber the buckets: the third key forces 2 to 4, while the fourth still fits.
TEST(HashMap, GrowsByDoublingAndKeepsEveryKey)
{
    kavoz_hashmap m = {};
    const char *keys[] = {"a", "bb", "ccc", "dddd"};
    const uint32_t want_buckets[] = {1, 2, 4, 4};
    for (int i = 0; i < 4; i++) {
        int v = i * 10;
        // v goes out of scope after each pass yet is read back later, so set_ must copy sizeof v
        // bytes into the map.
        ASSERT_NE(kavoz_hashmap_set_(&m, keys[i], &v, sizeof v), nullptr);
        EXPECT_EQ(m.nbuckets, want_buckets[i]);
        EXPECT_EQ(kavoz_hashmap_size_(&m), uint32_t(i + 1));
        for (int k = 0; k <= i; k++) {
            int *p = static_cast<int *>(kavoz_hashmap_get_(&m, keys[k]));
            ASSERT_NE(p, nullptr) << keys[k];
            EXPECT_EQ(*p, k * 10);
        }
    }
    EXPECT_EQ(kavoz_hashmap_get_(&m, "zz"), nullptr);
    // A key that matches a stored key except for one extra trailing byte must not be found.
    EXPECT_EQ(kavoz_hashmap_get_(&m, "a\x01"), nullptr);
    // After deinit the map is empty with no bucket storage, and lookups on it still return null.
    kavoz_hashmap_deinit_(&m);
    EXPECT_TRUE(kavoz_hashmap_isempty_(&m));
    EXPECT_EQ(m.buckets, nullptr);
    EXPECT_EQ(kavoz_hashmap_get_(&m, "a"), nullptr);
    EXPECT_EQ(kavoz_hashmap_getref(&m, "a"), nullptr);
}

TEST(HashMap, ReplaceRemoveAndDeinitRunTheDestructor)
{
    kavoz_hashmap m = {};
    m.dtor = record_dtor;
    g_destroyed.clear();
    int v = 1;
    void *first = kavoz_hashmap_set_(&m, "k", &v, sizeof v);
    v = 2;
    // Setting an existing key runs the destructor on the old value (1) and writes the new bytes
    // into the same slot.
    void *second = kavoz_hashmap_set_(&m, "k", &v, sizeof v);
    EXPECT_EQ(first, second); // the value keeps its address
    EXPECT_EQ(g_destroyed, std::vector<int>({1}));
    EXPECT_EQ(*static_cast<int *>(second), 2);
    EXPECT_EQ(kavoz_hashmap_size_(&m), 1u);

    v = 3;
    kavoz_hashmap_set_(&m, "other", &v, sizeof v);
    kavoz_hashmap_remove_(&m, "k");
    // Removing a missing key is a no-op: no destructor runs, so the log stays {1, 2}.
    kavoz_hashmap_remove_(&m, "absent");
    EXPECT_EQ(g_destroyed, std::vector<int>({1, 2}));
    EXPECT_EQ(kavoz_hashmap_get_(&m, "k"), nullptr);
    kavoz_hashmap_deinit_(&m);
    EXPECT_EQ(g_destroyed, std::vector<int>({1, 2, 3}));
    // Deinit leaves dtor in place, so the same record can be filled again with the same cleanup.
    EXPECT_EQ(m.dtor, record_dtor); // reusable
}

TEST(HashMap, IterationVisitsEachKeyOnce)
{
    kavoz_hashmap m = {};
    kavoz_hashmap_iter_t it = kavoz_hashmap_iter_();
    EXPECT_EQ(kavoz_hashmap_next_(&m, &it), nullptr);
    std::set<std::string> want;
    for (int i = 0; i < 37; i++) {
        std::string k = "key" + std::to_string(i) + "\xe9"; // high byte enters sign-extended
        want.insert(k);
        double d = i;
        kavoz_hashmap_set_(&m, k.c_str(), &d, sizeof d);
    }
    std::multiset<std::string> got;
    it = kavoz_hashmap_iter_();
    while (const char *k = kavoz_hashmap_next_(&m, &it)) {
        got.insert(k);
        double *d = static_cast<double *>(kavoz_hashmap_get_(&m, k));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(d) % 8, 0u); // values are 8-aligned
    }
    // Once exhausted, the iterator keeps returning null.
    EXPECT_EQ(kavoz_hashmap_next_(&m, &it), nullptr);
    EXPECT_EQ(got, std::multiset<std::string>(want.begin(), want.end()));
    kavoz_hashmap_deinit_(&m);
}

TEST(HashMap, HashTreatsHighBytesAsSigned)
{
    // h = h*33 ^ (signed char)c
    uint32_t h = 5381u * 33u ^ 0xFFFFFFFFu;
    // (signed char)0xFF is -1, which becomes 0xFFFFFFFF when xored into the hash. Reading the byte
    // as unsigned would give 5381*33 ^ 0xFF instead.
    EXPECT_EQ(kavoz_hashmap_hash("\xff"), h);
    // An empty string returns the starting value 5381 unchanged.
    EXPECT_EQ(kavoz_hashmap_hash(""), 5381u);
    EXPECT_EQ(kavoz_hashmap_hash("a"), (5381u * 33u) ^ 'a');
}

// ---------------------------------------------------------------- array

int g_freed;
void count_free(void *p)
{
    g_freed++;
    free(p);
}
// Returns zero on a match, which is what the find calls look for.
int cmp_int(const void *e, const void *key) { return *static_cast<const int *>(e) - *static_cast<const int *>(key); }
// Each element is heap-allocated; the array owns it and releases it through count_free.
int *new_int(int v)
{
    int *p = static_cast<int *>(malloc(sizeof(int)));
    *p = v;
    return p;
}

TEST(Array, AddGetSetDelAndFind)
{
    kavoz_array a;
    g_freed = 0;
    ASSERT_TRUE(kavoz_array_init(&a, count_free, 0));
    for (int i = 0; i < 5; i++) ASSERT_TRUE(kavoz_array_add(&a, new_int(i)));
    EXPECT_EQ(a.count, 5u);
    EXPECT_EQ(a.capacity, 5u); // grows one slot at a time
    EXPECT_EQ(*static_cast<int *>(kavoz_array_get(&a, 4)), 4);
    EXPECT_EQ(kavoz_array_get(&a, 5), nullptr);
    EXPECT_EQ(kavoz_array_get(nullptr, 0), nullptr);

    // set frees the element it replaces. Index 5 equals count and is rejected. Storing null at 3
    // still frees the old element.
    EXPECT_TRUE(kavoz_array_set(&a, 1, new_int(11)));
    EXPECT_EQ(g_freed, 1);
    EXPECT_FALSE(kavoz_array_set(&a, 5, nullptr));
    EXPECT_TRUE(kavoz_array_set(&a, 3, nullptr));
    EXPECT_EQ(g_freed, 2);

    // Deleting index 0 frees it and shifts the rest left, so the old last slot, items[4], is
    // cleared.
    EXPECT_TRUE(kavoz_array_del(&a, 0)); // 11, 2, null, 4
    EXPECT_EQ(g_freed, 3);
    EXPECT_EQ(a.count, 4u);
    EXPECT_EQ(a.items[4], nullptr);
    EXPECT_FALSE(kavoz_array_del(&a, 4));
    int key = 4;
    // The comparator must handle null elements because slot 2 now holds null; the value 4 sits at
    // index 3.
    EXPECT_EQ(kavoz_array_find_idx(&a, &key, [](const void *e, const void *k) { return e ? cmp_int(e, k) : 1; }), 3);
    key = 2;
    int *found = static_cast<int *>(
        kavoz_array_find(&a, &key, [](const void *e, const void *k) { return e ? cmp_int(e, k) : 1; }));
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, 2);
    key = 99;
    EXPECT_EQ(kavoz_array_find_idx(&a, &key, [](const void *e, const void *k) { return e ? cmp_int(e, k) : 1; }), -1);

    kavoz_array_clr(&a); // three live elements left
    // The three live elements add to the earlier three frees: 3 + 3 = 6.
    EXPECT_EQ(g_freed, 6);
    EXPECT_EQ(a.count, 0u);
    EXPECT_EQ(a.capacity, 0u);
    EXPECT_EQ(a.items, nullptr);
}

TEST(Array, ResizeShrinksMemoryOnlyPastSixteenSpareSlots)
{
    kavoz_array a;
    g_freed = 0;
    // An initial capacity of 40 gives 40 zeroed slots. The first resize to 40 still succeeds, and
    // a second resize to the same count returns false.
    ASSERT_TRUE(kavoz_array_init(&a, count_free, 40));
    EXPECT_EQ(a.capacity, 40u);
    EXPECT_EQ(a.items[39], nullptr);
    ASSERT_TRUE(kavoz_array_resize(&a, 40));
    for (int i = 0; i < 40; i++) a.items[i] = new_int(i);
    EXPECT_FALSE(kavoz_array_resize(&a, 40)); // same count

    // Shrinking from 40 to 30 frees the 10 dropped elements but keeps capacity 40, because 10
    // spare slots do not exceed 16.
    ASSERT_TRUE(kavoz_array_resize(&a, 30));
    EXPECT_EQ(g_freed, 10);
    EXPECT_EQ(a.capacity, 40u);
    EXPECT_EQ(a.items[30], nullptr);

    // 30 to 10 frees 20 more elements. It would leave 30 spare slots, more than 16, so the storage
    // shrinks to capacity 10.
    ASSERT_TRUE(kavoz_array_resize(&a, 10));
    EXPECT_EQ(g_freed, 30);
    EXPECT_EQ(a.capacity, 10u);

    ASSERT_TRUE(kavoz_array_resize(&a, 12)); // grows to exactly the count
    EXPECT_EQ(a.capacity, 12u);
    EXPECT_EQ(a.items[11], nullptr);
    // The ten remaining elements are freed (the two new slots hold null), bringing the total to
    // 40.
    kavoz_array_clr(&a);
    EXPECT_EQ(g_freed, 40);
}

// ---------------------------------------------------------------- buffer

struct CbLog {
    std::vector<std::pair<uint64_t, uint64_t>> calls;
};
// The callback receives the old and new lengths, so each log entry reads (before, after).
void buf_cb(kavoz_buffer *, uint64_t o, uint64_t n, void *arg) { static_cast<CbLog *>(arg)->calls.push_back({o, n}); }

TEST(Buffer, GrowthAndCallbacks)
{
    kavoz_buffer b;
    kavoz_buffer_new(&b);
    CbLog log;
    kavoz_buffer_setcb(&b, buf_cb, &log);
    ASSERT_EQ(kavoz_buffer_add(&b, "x", 1), 0);
    // The first add allocates 256 bytes. Reserving 300 more needs 301, which doubles the capacity
    // to 512.
    EXPECT_EQ(b.capacity, 256u);
    ASSERT_EQ(kavoz_buffer_add(&b, nullptr, 300), 0); // reserves
    EXPECT_EQ(b.capacity, 512u);
    EXPECT_EQ(b.length, 301u);
    EXPECT_EQ(kavoz_buffer_add(&b, "y", 0), 0); // no change, no callback
    kavoz_buffer_drain(&b, 1);
    EXPECT_EQ(b.misalign, 1u);
    // Draining more than the length empties the buffer, resets misalign and points data back at
    // the start of the allocation.
    kavoz_buffer_drain(&b, 1000);
    EXPECT_EQ(b.misalign, 0u);
    EXPECT_EQ(b.data, b.alloc);
    EXPECT_EQ(log.calls, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 1}, {1, 301}, {301, 300}, {300, 0}}));
    EXPECT_EQ(kavoz_buffer_expand(&b, UINT64_MAX), -1); // hostile size
    // The second argument is 1 for a record the caller holds and 0 for the record allocated by
    // new(nullptr).
    kavoz_buffer_free(&b, 1);
    EXPECT_EQ(b.alloc, nullptr);
    EXPECT_EQ(b.cb, nullptr);
}

TEST(Buffer, ExpandReusesTheFrontBeforeGrowing)
{
    kavoz_buffer *b = kavoz_buffer_new(nullptr);
    std::string data(250, 'a');
    kavoz_buffer_add(b, data.data(), data.size());
    kavoz_buffer_drain(b, 200);
    ASSERT_EQ(kavoz_buffer_add(b, "0123456789", 10), 0); // misalign 200 >= 10: move to front
    // After the 50 live bytes move to the front, the 10 new bytes fit, so the capacity stays 256.
    EXPECT_EQ(b->capacity, 256u);
    EXPECT_EQ(b->misalign, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(b->data), b->length), std::string(50, 'a') + "0123456789");
    EXPECT_NE(kavoz_buffer_find(b, "345", 3), nullptr);
    EXPECT_EQ(kavoz_buffer_find(b, "346", 3), nullptr);
    // An empty needle finds nothing.
    EXPECT_EQ(kavoz_buffer_find(b, "a", 0), nullptr);
    char out[4];
    // remove copies 4 bytes out and drains them: 60 - 4 = 56.
    EXPECT_EQ(kavoz_buffer_remove(b, out, 4), 4u);
    EXPECT_EQ(b->length, 56u);
    kavoz_buffer_free(b, 0);
}

TEST(Buffer, ReadLineTerminators)
{
    kavoz_buffer b;
    kavoz_buffer_new(&b);
    // CRLF and LFCR each end one line. "\r\r" yields "c" and then an empty line. The final "d" has
    // no terminator, so it stays buffered and readline returns null.
    const char text[] = "a\r\nb\n\rc\r\rd";
    kavoz_buffer_add(&b, text, sizeof text - 1);
    const char *want[] = {"a", "b", "c", ""};
    for (const char *w : want) {
        uint64_t n = 99;
        // The length of the line goes to n, and the caller frees the returned copy.
        char *line = kavoz_buffer_readline(&b, &n);
        ASSERT_NE(line, nullptr);
        EXPECT_STREQ(line, w);
        EXPECT_EQ(n, strlen(w));
        free(line);
    }
    EXPECT_EQ(kavoz_buffer_readline(&b, nullptr), nullptr);
    EXPECT_EQ(b.length, 1u);
    EXPECT_EQ(b.data[0], 'd');
    kavoz_buffer_free(&b, 1);
}

TEST(Buffer, AddBufferSwapToStringIncRollback)
{
    kavoz_buffer a, b;
    kavoz_buffer_new(&a);
    kavoz_buffer_new(&b);
    CbLog la, lb;
    kavoz_buffer_setcb(&a, buf_cb, &la);
    kavoz_buffer_setcb(&b, buf_cb, &lb);
    kavoz_buffer_add(&b, "hello", 5);
    lb.calls.clear();
    // empty destination: storage exchanged, callbacks stay with records
    ASSERT_EQ(kavoz_buffer_add_buffer(&a, &b), 0);
    EXPECT_EQ(a.length, 5u);
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(a.cb, buf_cb);
    EXPECT_EQ(a.cbarg, &la);
    EXPECT_EQ(lb.calls, (std::vector<std::pair<uint64_t, uint64_t>>{{5, 0}}));
    EXPECT_EQ(la.calls, (std::vector<std::pair<uint64_t, uint64_t>>{{0, 5}}));
    // non-empty destination: appended and drained
    kavoz_buffer_add(&b, " you", 4);
    ASSERT_EQ(kavoz_buffer_add_buffer(&a, &b), 0);
    EXPECT_EQ(b.length, 0u);

    // 9 + 3 = 12. Growing by the whole capacity would pass the allocation, so it returns -1.
    ASSERT_EQ(kavoz_buffer_inc(&a, 3), 0); // bytes behind the data join it
    EXPECT_EQ(a.length, 12u);
    EXPECT_EQ(kavoz_buffer_inc(&a, a.capacity), -1);
    kavoz_buffer_rollback(&a, 9);
    EXPECT_EQ(a.length, 9u);
    kavoz_buffer_drain(&a, 1);
    uint64_t n = 0;
    // to_string hands out the storage (after the drain removed the leading 'h'), leaving the
    // buffer with no allocation and no callback. The caller frees s.
    char *s = kavoz_buffer_to_string(&a, &n);
    EXPECT_EQ(std::string(s, n), "ello you");
    EXPECT_EQ(a.alloc, nullptr);
    EXPECT_EQ(a.cb, nullptr);
    free(s);
    kavoz_buffer_free(&b, 1);
}

// ---------------------------------------------------------------- strings

TEST(String, CountedStringNewSetFree)
{
    // A length of 0 means the whole of the text.
    kavoz_string *s = kavoz_string_new(nullptr, "hello", 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->len, 5u);
    EXPECT_STREQ(s->str, "hello");
    char *old = s->str;
    kavoz_string_set(s, "world", 5);
    EXPECT_EQ(s->str, old); // same length: in place
    EXPECT_STREQ(s->str, "world");
    // The source may lie inside the string's own characters.
    kavoz_string_set(s, s->str + 1, 3); // text inside the old characters
    EXPECT_STREQ(s->str, "orl");
    // Null text with a nonzero length returns null. Null with length 0 makes an empty string in
    // the caller's record.
    EXPECT_EQ(kavoz_string_new(nullptr, nullptr, 3), nullptr);
    kavoz_string e;
    ASSERT_EQ(kavoz_string_new(&e, nullptr, 0), &e);
    EXPECT_EQ(e.len, 0u);
    EXPECT_STREQ(e.str, "");
    // Freeing with 1 clears the record's text but keeps the record; s was allocated by
    // new(nullptr), so it is freed with 0.
    kavoz_string_free(&e, 1);
    EXPECT_EQ(e.str, nullptr);
    kavoz_string_free(s, 0);
}

TEST(String, JoinStartEnd)
{
    // A length of 0 takes the whole first string, while 2 takes only "cd" from the second.
    char *s = kavoz_str_add("ab", 0, "cdef", 2);
    EXPECT_STREQ(s, "abcd");
    // add_free frees its first argument; length 3 cuts "abcd" to "abc". add2 below joins three
    // pieces and leaves s alive.
    s = kavoz_str_add_free(s, 3, nullptr, 0);
    EXPECT_STREQ(s, "abc");
    char *t = kavoz_str_add2(s, 0, "-", 0, "xyz", 1);
    EXPECT_STREQ(t, "abc-x");
    free(s);
    free(t);
    EXPECT_TRUE(kavoz_str_start_with("abc", "ab"));
    EXPECT_FALSE(kavoz_str_start_with("ab", "abc"));
    EXPECT_FALSE(kavoz_str_start_with(nullptr, "a"));
    EXPECT_TRUE(kavoz_str_end_with("pic.png", ".png"));
    // The suffix comparison is case-sensitive.
    EXPECT_FALSE(kavoz_str_end_with("PIC.PNG", ".png"));
    EXPECT_FALSE(kavoz_str_end_with("png", ".png"));
    EXPECT_FALSE(kavoz_str_end_with("a", nullptr));
}

TEST(String, WildMatch)
{
    struct {
        const char *pattern, *text;
        bool want;
    } cases[] = {
        {"a*c?", "abxcz", true},
        {"a*c?", "abc", false},
        {"*", "", true},
        {"", "", true},
        {"", "a", false},
        {"?", "", false},
        {"a**", "a", true},
        {"*b*b", "abcbxb", true},
        {"*.lua", "x.lua.bak", false},
        {"h?llo*", "hello world", true},
    };
    // '*' matches any run, empty included, '?' exactly one character, and the pattern must cover
    // the whole text, so "*.lua" rejects "x.lua.bak".
    for (const auto &c : cases)
        EXPECT_EQ(kavoz_str_wild_match(c.pattern, c.text), c.want) << c.pattern << " " << c.text;
    EXPECT_FALSE(kavoz_str_wild_match(nullptr, "a"));
    EXPECT_FALSE(kavoz_str_wild_match("a", nullptr));
}

// ---------------------------------------------------------------- geometry, time

TEST(Geometry, PointInPolygon)
{
    const int16_t xs[] = {0, 10, 10, 0}, ys[] = {0, 0, 10, 10};
    struct {
        int16_t x, y;
        bool in;
    } cases[] = {{5, 5, true},  {5, 0, true},   {10, 5, true}, {5, 10, false},
                 {0, 5, false}, {-1, 5, false}, {11, 5, false}};
    // Points on the bottom and right edges count as inside, while points on the top and left edges
    // do not.
    for (const auto &c : cases) EXPECT_EQ(kavoz_poly_check_pt_in(c.x, c.y, xs, ys, 4), c.in) << c.x << "," << c.y;
    // A polygon with zero vertices contains nothing.
    EXPECT_FALSE(kavoz_poly_check_pt_in(5, 5, xs, ys, 0));
    // a triangle spanning the whole 16-bit range: the edge crossing must not overflow
    const int16_t bx[] = {-32768, 32767, -32768}, by[] = {-32768, 32767, 32767};
    EXPECT_TRUE(kavoz_poly_check_pt_in(-30000, 30000, bx, by, 3));
    EXPECT_FALSE(kavoz_poly_check_pt_in(30000, -30000, bx, by, 3));
}

TEST(Time, MonotonicClocksAgree)
{
    uint64_t us = kavoz_time_us(), ms = kavoz_time_ms();
    EXPECT_GT(us, 0u);
    // ms is read after us, so us/1000 can never exceed it.
    EXPECT_LE(us / 1000, ms);
    EXPECT_GE(kavoz_time_us(), us);
}

} // namespace

// Service registry: paths, reads and stores, change numbers, events, request interfaces.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "svc/registry.h"

namespace {

// What a read callback saw.
struct Seen {
    // Number of times the callback ran for this read.
    int calls = 0;
    // Whether the path resolved to a value.
    bool hasValue = false;
    // Whether the top-level entry was found; this can be true even when the rest of the path
    // fails.
    bool hasEntry = false;
    // The entry's change number, or 0 when there was no entry.
    int32_t change = 0;
    // Owned copy of the value, freed by the destructor and before each new copy.
    kavoz_var value{};
    ~Seen() { kavoz_var_free(&value); }
};

// The earlier copy is freed before a new one is taken, so one Seen can serve several reads without
// leaking. The result 7 is distinct from kavoz_svc_get's own -1 (bad path) and -2 (unchanged), so
// a 7 proves the callback ran and its result was passed back.
int record(void *arg, const char *, const kavoz_var *value, const kavoz_svc_var *entry)
{
    Seen *s = (Seen *)arg;
    s->calls++;
    kavoz_var_free(&s->value);
    s->hasValue = value != nullptr;
    s->hasEntry = entry != nullptr;
    s->change = entry ? entry->change : 0;
    if (value) kavoz_var_copy(&s->value, value);
    return 7;
}

// The capacity of 16 bounds the event queue: FullQueueDropsTheNewestEvent fills it with 16 events
// and sees the 17th refused.
class SvcTest : public ::testing::Test {
protected:
    kavoz_svc reg{};
    void SetUp() override { kavoz_svc_init(&reg, 16); }
    void TearDown() override { kavoz_svc_deinit(&reg); }

    // Adds a top-level map entry with the given change number.
    void addMap(const char *name, int32_t change = 0)
    {
        // The entry starts zeroed, apart from the chosen change number, and holds an empty map.
        kavoz_svc_var e{};
        e.change = change;
        ASSERT_TRUE(kavoz_var_new_map(&e.value));
        ASSERT_EQ(kavoz_svc_add(&reg, name, &e), 0);
    }
    // Stores an integer under key inside the container at path; on failure the value stays with
    // the caller.
    int setInt(const char *path, const char *key, int32_t i)
    {
        kavoz_var v;
        kavoz_var_int(&v, i);
        return kavoz_svc_set(&reg, path, key, &v);
    }
    int setFloat(const char *path, const char *key, float f)
    {
        kavoz_var v;
        kavoz_var_float(&v, f);
        return kavoz_svc_set(&reg, path, key, &v);
    }
    // Reads an integer at a path; INT32_MIN when absent or not an integer.
    int32_t readInt(const char *path)
    {
        // The sentinel INT32_MIN covers a bad path (a result other than 7), an unresolved path and
        // a non-integer value alike.
        Seen s;
        if (kavoz_svc_get(&reg, path, 0, record, &s) != 7 || !s.hasValue || s.value.type != KAVOZ_VAR_INT)
            return INT32_MIN;
        return s.value.i;
    }
    // Returns -1 for a bad or unresolved path, otherwise the kavoz_var type code.
    int32_t readType(const char *path)
    {
        Seen s;
        if (kavoz_svc_get(&reg, path, 0, record, &s) != 7 || !s.hasValue) return -1;
        return s.value.type;
    }
};

// Builds a path of the given number of components: chain(3) is "s.k.k". It is used to probe the
// 14-component limit.
std::string chain(int components)
{
    std::string p = "s";
    for (int i = 1; i < components; i++) p += ".k";
    return p;
}

} // namespace

// ---- path splitting ----

struct SplitCase {
    // The path text, which may contain a zero byte.
    std::string path;
    // 0 means the text is read up to its zero byte; a nonzero value is an explicit length.
    size_t length;
    // The expected number of components, 0 when the path is refused.
    int expect;
};

TEST(SvcPath, SplitTable)
{
    // Five bytes "a.b", zero, "c". With the explicit length 5 the zero byte lies inside the path,
    // and the path is refused.
    std::string with_nul("a.b\0c", 5);
    const SplitCase cases[] = {
        {"a", 0, 1},
        {"a.b.c", 0, 3},
        {"$sys.vol", 0, 2},
        {"a.", 0, 1}, // trailing dot ignored
        {"a.b.", 0, 2},
        {"", 0, 0},
        {".", 0, 0},
        {".a", 0, 0},   // empty first component
        {"a..b", 0, 0}, // two dots in a row
        {"a..", 0, 0},
        {chain(14), 0, 14},
        {chain(15), 0, 0}, // too many components
        {std::string(127, 'x'), 0, 1},
        {std::string(128, 'x'), 0, 0}, // 128 characters
        {"a.b.c", 3, 2},               // explicit length cuts the text
        {with_nul, 5, 0},              // zero byte inside the length
    };
    for (const auto &c : cases) {
        char scratch[KAVOZ_SVC_PATH_MAX];
        char *comps[KAVOZ_SVC_PATH_SLOTS];
        int n = kavoz_svc_split_path(c.path.data(), c.length, scratch, sizeof(scratch), comps, KAVOZ_SVC_PATH_SLOTS);
        EXPECT_EQ(n, c.expect) << "path '" << c.path << "' length " << c.length;
        // On success the component list is ended by a null pointer, so the slots must hold n + 1
        // entries.
        if (n > 0) EXPECT_EQ(comps[n], nullptr);
    }
}

TEST(SvcPath, SplitComponentsAndCapacity)
{
    char scratch[KAVOZ_SVC_PATH_MAX];
    char *comps[KAVOZ_SVC_PATH_SLOTS];
    ASSERT_EQ(kavoz_svc_split_path("http.req.3.n", 0, scratch, sizeof(scratch), comps, KAVOZ_SVC_PATH_SLOTS), 4);
    EXPECT_STREQ(comps[0], "http");
    EXPECT_STREQ(comps[1], "req");
    EXPECT_STREQ(comps[2], "3");
    EXPECT_STREQ(comps[3], "n");
    // capacity - 2 components at most
    EXPECT_EQ(kavoz_svc_split_path("a.b", 0, scratch, sizeof(scratch), comps, 4), 2);
    // With 4 slots, "a.b" gives 2 components plus the null end. "a.b.c" is refused outright rather
    // than cut short.
    EXPECT_EQ(kavoz_svc_split_path("a.b.c", 0, scratch, sizeof(scratch), comps, 4), 0);
    // the scratch must hold the path
    EXPECT_EQ(kavoz_svc_split_path("abcdef", 0, scratch, 4, comps, KAVOZ_SVC_PATH_SLOTS), 0);
    // A null path is refused with 0.
    EXPECT_EQ(kavoz_svc_split_path(nullptr, 0, scratch, sizeof(scratch), comps, KAVOZ_SVC_PATH_SLOTS), 0);
}

TEST(SvcPath, SplitFuzz)
{
    // The fixed seed makes failures repeatable. The doubled '.', the space, '$' and the zero byte
    // in the alphabet make empty components and embedded zeros frequent.
    std::mt19937 rng(1234);
    const char alphabet[] = {'a', 'b', '.', '.', 'n', '1', '0', '$', ' ', '\0'};
    for (int iter = 0; iter < 5000; iter++) {
        size_t len = rng() % 140;
        std::string p;
        for (size_t i = 0; i < len; i++) p += alphabet[rng() % sizeof(alphabet)];
        char scratch[KAVOZ_SVC_PATH_MAX];
        char *comps[KAVOZ_SVC_PATH_SLOTS];
        // Odd iterations pass the full length, so an embedded zero must cause a refusal. Even
        // iterations pass 0, so only the text up to the first zero byte counts.
        size_t given = (iter & 1) ? p.size() : 0;
        int n = kavoz_svc_split_path(p.c_str(), given, scratch, sizeof(scratch), comps, KAVOZ_SVC_PATH_SLOTS);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, KAVOZ_SVC_PATH_COMPONENTS);
        if (n == 0) continue;
        // The components joined again give the path without a trailing dot.
        std::string text = given ? p : std::string(p.c_str());
        // Any accepted path is shorter than KAVOZ_SVC_PATH_MAX.
        ASSERT_LT(text.size(), (size_t)KAVOZ_SVC_PATH_MAX);
        if (!text.empty() && text.back() == '.') text.pop_back();
        std::string joined;
        for (int i = 0; i < n; i++) {
            // Every component is non-empty and contains no dot, so joining them with dots must
            // rebuild the text.
            ASSERT_NE(comps[i][0], 0);
            ASSERT_EQ(strchr(comps[i], '.'), nullptr);
            joined += (i ? "." : "") + std::string(comps[i]);
        }
        ASSERT_EQ(joined, text);
    }
}

// "s.a" is an array of length 2. The random paths mix empty, zero, negative and huge numeric
// components, so array bounds and index parsing are hit constantly. Reads may only ever yield 7 or
// -1, and the results of stores are ignored.
TEST_F(SvcTest, RandomPathsNeverBreakTheRegistry)
{
    addMap("s");
    kavoz_var arr;
    ASSERT_TRUE(kavoz_var_new_array(&arr, 2));
    ASSERT_EQ(kavoz_svc_set(&reg, "s", "a", &arr), 0);
    std::mt19937 rng(99);
    const char *parts[] = {"s", "a", "n", "1", "2", "3", "0", "x", "", "999999999999", "-1"};
    for (int iter = 0; iter < 3000; iter++) {
        std::string p;
        int k = 1 + rng() % 6;
        for (int i = 0; i < k; i++) p += (i ? "." : "") + std::string(parts[rng() % (sizeof(parts) / sizeof(*parts))]);
        const char *key = parts[rng() % (sizeof(parts) / sizeof(*parts))];
        if (rng() % 2) {
            Seen s;
            int r = kavoz_svc_get(&reg, p.c_str(), 0, record, &s);
            ASSERT_TRUE(r == 7 || r == -1);
        } else {
            kavoz_var v;
            kavoz_var_int(&v, iter % 5);
            kavoz_svc_set(&reg, p.c_str(), key, &v);
        }
    }
}

// ---- reads and change numbers ----

TEST_F(SvcTest, ReadsMissingEntriesAndKeys)
{
    // The entry's change number is 3; the later store does not change it.
    addMap("cart", 3);
    ASSERT_EQ(setInt("cart", "x", 5), 0);

    Seen s;
    EXPECT_EQ(kavoz_svc_get(&reg, "cart.x", 0, record, &s), 7);
    EXPECT_TRUE(s.hasValue && s.hasEntry);
    EXPECT_EQ(s.change, 3);

    Seen missingKey;
    EXPECT_EQ(kavoz_svc_get(&reg, "cart.y", 0, record, &missingKey), 7);
    EXPECT_FALSE(missingKey.hasValue);
    EXPECT_TRUE(missingKey.hasEntry); // the entry is reported even when the rest fails

    Seen missingEntry;
    EXPECT_EQ(kavoz_svc_get(&reg, "nobody.y", 0, record, &missingEntry), 7);
    EXPECT_FALSE(missingEntry.hasValue);
    EXPECT_FALSE(missingEntry.hasEntry);

    Seen bad;
    // Malformed, too-deep and too-long paths return -1 before any lookup, so the callback never
    // runs: calls stays 0.
    EXPECT_EQ(kavoz_svc_get(&reg, "cart..x", 0, record, &bad), -1);
    EXPECT_EQ(kavoz_svc_get(&reg, chain(15).c_str(), 0, record, &bad), -1);
    EXPECT_EQ(kavoz_svc_get(&reg, std::string(128, 'c').c_str(), 0, record, &bad), -1);
    EXPECT_EQ(bad.calls, 0);
}

struct ChangeCase {
    // The change number given to the entry.
    int32_t entryChange;
    const char *path;
    // The change number the caller passes to kavoz_svc_get.
    int32_t callerChange;
    int expect; // -2 or 7 (the callback's result)
};

// As the cases show, the callback is skipped (-2) only when the entry's number is nonzero, the
// path resolves, and the caller passes that same number. A different number, larger or not, means
// a call: entry 5 with caller 6 gives 7.
TEST_F(SvcTest, ChangeNumbersTable)
{
    addMap("zero", 0);
    addMap("five", 5);
    ASSERT_EQ(setInt("zero", "k", 1), 0);
    ASSERT_EQ(setInt("five", "k", 1), 0);
    const ChangeCase cases[] = {
        {0, "zero.k", 0, 7},                             // 0 always calls
        {5, "five.k", 0, 7},       {5, "five.k", 5, -2}, // unchanged
        {5, "five", 5, -2},        {5, "five.k", 6, 7},
        {5, "five.missing", 5, 7}, // path did not resolve: the callback hears of it
        {0, "zero.k", 5, 7},
    };
    for (const auto &c : cases) {
        Seen s;
        EXPECT_EQ(kavoz_svc_get(&reg, c.path, c.callerChange, record, &s), c.expect)
            << c.path << " with " << c.callerChange;
        // The callback runs exactly once unless the read was skipped with -2.
        EXPECT_EQ(s.calls, c.expect == -2 ? 0 : 1);
    }
    // Storing never changes a change number.
    ASSERT_EQ(setInt("five", "k", 2), 0);
    Seen s;
    EXPECT_EQ(kavoz_svc_get(&reg, "five.k", 5, record, &s), -2);
    // Re-adding replaces the entry and its number.
    addMap("five", 6);
    EXPECT_EQ(kavoz_svc_get(&reg, "five", 5, record, &s), 7);
    EXPECT_EQ(kavoz_svc_get(&reg, "five", 6, record, &s), -2);
}

// ---- stores ----

TEST_F(SvcTest, StoreCreatesEntriesAndMapsAlongThePath)
{
    // A store creates the missing entry "game" and the maps "save" and "slot1". The new entry's
    // change number is 0.
    ASSERT_EQ(setInt("game.save.slot1", "score", 42), 0);
    EXPECT_EQ(readInt("game.save.slot1.score"), 42);
    EXPECT_EQ(readType("game"), KAVOZ_VAR_MAP);
    Seen s;
    kavoz_svc_get(&reg, "game", 0, record, &s);
    EXPECT_EQ(s.change, 0);
    // replacing a value frees the older one (a string, checked by the leak detector)
    kavoz_var str;
    ASSERT_TRUE(kavoz_var_string(&str, "old", 0));
    // The registry took ownership of "old", so str can be refilled. The second store replaces
    // "old", and the registry must free it.
    ASSERT_EQ(kavoz_svc_set(&reg, "game", "name", &str), 0);
    ASSERT_TRUE(kavoz_var_string(&str, "new", 0));
    ASSERT_EQ(kavoz_svc_set(&reg, "game", "name", &str), 0);
    Seen name;
    kavoz_svc_get(&reg, "game.name", 0, record, &name);
    ASSERT_EQ(name.value.type, KAVOZ_VAR_STRING);
    EXPECT_STREQ(name.value.s.str, "new");
}

TEST_F(SvcTest, FailedStoreLeavesTheValueWithTheCaller)
{
    // "g.leaf" is an integer, so storing under it fails.
    ASSERT_EQ(setInt("g", "leaf", 1), 0);
    kavoz_var str;
    ASSERT_TRUE(kavoz_var_string(&str, "kept", 0));
    EXPECT_EQ(kavoz_svc_set(&reg, "g.leaf", "x", &str), -1); // an integer is no container
    EXPECT_EQ(kavoz_svc_set(&reg, "g", "", &str), -1);       // empty key
    EXPECT_EQ(kavoz_svc_set(&reg, "g", nullptr, &str), -1);
    EXPECT_EQ(kavoz_svc_set(&reg, "g..x", "k", &str), -1); // bad path
    // After each refused store the caller still owns str, which still reads "kept", and the test
    // frees it itself.
    EXPECT_STREQ(str.s.str, "kept");
    kavoz_var_free(&str);
}

TEST_F(SvcTest, ArraysGrowResizeAndReadLength)
{
    kavoz_var arr;
    ASSERT_TRUE(kavoz_var_new_array(&arr, 1));
    kavoz_var one;
    kavoz_var_int(&one, 11);
    // Array slots are 0-based here but 1-based in paths, so 11 is read back as "s.a.1".
    ASSERT_TRUE(kavoz_var_array_set(&arr.a, 0, &one));
    ASSERT_EQ(kavoz_svc_set(&reg, "s", "a", &arr), 0);

    // key "3" of a length-1 array grows it to 3, element 2 nil
    ASSERT_EQ(setInt("s.a", "3", 33), 0);
    EXPECT_EQ(readInt("s.a.n"), 3);
    EXPECT_EQ(readInt("s.a.1"), 11);
    EXPECT_EQ(readType("s.a.2"), KAVOZ_VAR_NIL);
    EXPECT_EQ(readInt("s.a.3"), 33);

    // indices outside 1..count and non-numbers do not resolve
    for (const char *p : {"s.a.0", "s.a.4", "s.a.x", "s.a.-1", "s.a.1x", "s.a.99999999999"})
        EXPECT_EQ(readType(p), -1) << p;

    // "n" takes integers and truncated floats, never negatives
    EXPECT_EQ(setInt("s.a", "n", -1), -1);
    EXPECT_EQ(readInt("s.a.n"), 3);
    EXPECT_EQ(setFloat("s.a", "n", 2.9f), 0);
    EXPECT_EQ(readInt("s.a.n"), 2);
    // Shrinking the length to 2 drops element 3, which then no longer resolves.
    EXPECT_EQ(readType("s.a.3"), -1);
    EXPECT_EQ(setFloat("s.a", "n", -0.5f), 0); // truncates to 0
    EXPECT_EQ(readInt("s.a.n"), 0);
    EXPECT_EQ(setInt("s.a", "n", 4), 0);
    EXPECT_EQ(readInt("s.a.n"), 4);
    EXPECT_EQ(setInt("s.a", "n", 4), 0); // same length: nothing to do
    kavoz_var str;
    ASSERT_TRUE(kavoz_var_string(&str, "4", 0));
    // A string is not accepted as a length, even when it holds a number.
    EXPECT_EQ(kavoz_svc_set(&reg, "s.a", "n", &str), -1);
    kavoz_var_free(&str);

    // stepping through arrays needs an existing element; a nil element is no container
    EXPECT_EQ(setInt("s.a.1", "k", 1), -1);
    kavoz_var m;
    ASSERT_TRUE(kavoz_var_new_map(&m));
    ASSERT_EQ(kavoz_svc_set(&reg, "s.a", "1", &m), 0);
    // Once a map sits at element 1, the path can step through it.
    EXPECT_EQ(setInt("s.a.1", "k", 5), 0);
    EXPECT_EQ(readInt("s.a.1.k"), 5);
    // Element 9 lies beyond the length of 4, so stepping into it fails.
    EXPECT_EQ(setInt("s.a.9", "k", 5), -1);
}

// Huge indices and lengths fail instead of overflowing or allocating without bound.
TEST_F(SvcTest, HugeArrayIndexIsRefused)
{
    kavoz_var arr;
    ASSERT_TRUE(kavoz_var_new_array(&arr, 2));
    ASSERT_EQ(kavoz_svc_set(&reg, "s", "a", &arr), 0);
    // These indices cover the int32 maximum and values that overflow 32 bits and 64 bits.
    for (const char *k : {"2147483647", "2147483648", "4294967297", "99999999999999999999"})
        EXPECT_EQ(setInt("s.a", k, 1), -1) << k;
    EXPECT_EQ(setInt("s.a", std::to_string(KAVOZ_VAR_ARRAY_MAX + 1).c_str(), 1), -1);
    EXPECT_EQ(setInt("s.a", "n", INT32_MAX), -1);
    EXPECT_EQ(setInt("s.a", "n", KAVOZ_VAR_ARRAY_MAX + 1), -1);
    EXPECT_EQ(setFloat("s.a", "n", 1e30f), -1);
    EXPECT_EQ(setFloat("s.a", "n", __builtin_nanf("")), -1);
    EXPECT_EQ(setFloat("s.a", "n", __builtin_inff()), -1);
    // After all the refusals the length is still the original 2.
    EXPECT_EQ(readInt("s.a.n"), 2);
    // the limit itself is still a valid length
    EXPECT_EQ(setInt("s.a", "n", 1000), 0);
    EXPECT_EQ(readInt("s.a.n"), 1000);
}

// ---- the lock ----

TEST_F(SvcTest, ExceptionFromReadCallbackReleasesTheLock)
{
    addMap("s");
    // The throw passes out through kavoz_svc_get; the reads that follow show that unwinding
    // released the lock.
    auto thrower = [](void *, const char *, const kavoz_var *, const kavoz_svc_var *) -> int {
        throw std::runtime_error("lua error");
    };
    EXPECT_THROW(kavoz_svc_get(&reg, "s", 0, thrower, nullptr), std::runtime_error);

    // The same thread can take the lock again ...
    Seen s;
    EXPECT_EQ(kavoz_svc_get(&reg, "s", 0, record, &s), 7);
    // ... and so can another thread.
    std::thread other([&] { EXPECT_EQ(setInt("s", "k", 1), 0); });
    other.join();
    EXPECT_EQ(readInt("s.k"), 1);
}

TEST_F(SvcTest, RegistryCallFromInsideReadCallbackFailsInsteadOfDeadlocking)
{
    addMap("s");
    struct Ctx {
        kavoz_svc *reg;
        int nested;
    } ctx{&reg, 0};
    // Stores while kavoz_svc_get is still running its callback. The store must return -1 rather
    // than block on the lock already held, and nothing may be stored.
    auto nested = [](void *arg, const char *, const kavoz_var *, const kavoz_svc_var *) -> int {
        Ctx *c = (Ctx *)arg;
        kavoz_var v;
        kavoz_var_int(&v, 1);
        c->nested = kavoz_svc_set(c->reg, "s", "k", &v);
        return 0;
    };
    // kavoz_svc_get passes back the callback's 0.
    EXPECT_EQ(kavoz_svc_get(&reg, "s", 0, nested, &ctx), 0);
    EXPECT_EQ(ctx.nested, -1);
    EXPECT_EQ(readType("s.k"), -1);
}

TEST_F(SvcTest, LockedSequences)
{
    {
        // The guard holds the lock for this block. The _l_ calls inside take components that were
        // already split (set, get) or path text (pathget). The lock is released at the closing
        // brace, so readInt can lock again.
        kavoz_svc_guard g(&reg);
        ASSERT_TRUE(g.held());
        char scratch[KAVOZ_SVC_PATH_MAX];
        char *comps[KAVOZ_SVC_PATH_SLOTS];
        ASSERT_EQ(kavoz_svc_split_path("http.req", 0, scratch, sizeof(scratch), comps, KAVOZ_SVC_PATH_SLOTS), 2);
        kavoz_var v;
        kavoz_var_int(&v, 3);
        // Like kavoz_svc_set, this creates the entry "http" and the map "req" along the path.
        EXPECT_EQ(_l_kavoz_svc_set(&reg, comps, "stat", &v), 0);
        kavoz_var *got = _l_kavoz_svc_pathget(&reg, "http.req.stat");
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(got->i, 3);
        kavoz_svc_var *entry = nullptr;
        // The entry found for the path is reported through the out parameter.
        EXPECT_NE(_l_kavoz_svc_get(&reg, &entry, comps), nullptr);
        EXPECT_NE(entry, nullptr);
    }
    EXPECT_EQ(readInt("http.req.stat"), 3);
    // A zero-initialised registry that was never set up cannot be locked, and a store on it fails
    // with -1.
    kavoz_svc none{};
    EXPECT_FALSE(kavoz_svc_lock(&none));
    EXPECT_FALSE(kavoz_svc_lock(nullptr));
    EXPECT_EQ(setInt("x", "k", 1), 0);
    EXPECT_EQ(kavoz_svc_set(&none, "x", "k", nullptr), -1);
}

TEST_F(SvcTest, ConcurrentWritersAndReaders)
{
    // Four threads each store, push an event and read 300 times, while the main thread drains
    // events at the same time. Push and take results are ignored because the queue may be full or
    // empty. Each thread writes only its own key, so each key must end at its last value, 299.
    addMap("c");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([this, t] {
            std::string key = "k" + std::to_string(t);
            for (int i = 0; i < 300; i++) {
                kavoz_var v;
                kavoz_var_int(&v, i);
                kavoz_svc_set(&reg, "c", key.c_str(), &v);
                kavoz_svc_event e;
                kavoz_svc_event_init(&e, (uint32_t)i, "tick", key.c_str());
                kavoz_svc_push_event(&reg, &e);
                Seen s;
                kavoz_svc_get(&reg, ("c." + key).c_str(), 0, record, &s);
            }
        });
    }
    kavoz_svc_event e;
    for (int i = 0; i < 2000; i++) kavoz_svc_get_event(&reg, &e);
    for (auto &th : threads) th.join();
    for (int t = 0; t < 4; t++) EXPECT_EQ(readInt(("c.k" + std::to_string(t)).c_str()), 299);
}

// ---- events ----

TEST_F(SvcTest, FullQueueDropsTheNewestEvent)
{
    // The 16 events fill the queue, and the 17th is refused. The events already queued stay and
    // come back in order 0 to 15.
    for (uint32_t i = 0; i < 16; i++) {
        kavoz_svc_event e;
        kavoz_svc_event_init(&e, i, "http", ("req." + std::to_string(i)).c_str());
        ASSERT_TRUE(kavoz_svc_push_event(&reg, &e));
    }
    kavoz_svc_event extra;
    kavoz_svc_event_init(&extra, 16, "http", "req.16");
    EXPECT_FALSE(kavoz_svc_push_event(&reg, &extra));

    kavoz_svc_event got;
    for (uint32_t i = 0; i < 16; i++) {
        ASSERT_TRUE(kavoz_svc_get_event(&reg, &got));
        EXPECT_EQ(got.id, i);
        EXPECT_STREQ(got.path, ("req." + std::to_string(i)).c_str());
    }
    EXPECT_FALSE(kavoz_svc_get_event(&reg, &got));

    // the ring wraps: push and take across the end
    for (uint32_t round = 0; round < 40; round++) {
        kavoz_svc_event e;
        kavoz_svc_event_init(&e, round, "w", nullptr);
        ASSERT_TRUE(_l_kavoz_svc_push_event(&reg, &e));
        ASSERT_TRUE(_l_kavoz_svc_get_event(&reg, &got));
        EXPECT_EQ(got.id, round);
    }
}

TEST_F(SvcTest, ClearedRegistryDropsEverything)
{
    addMap("s");
    kavoz_svc_event e;
    kavoz_svc_event_init(&e, 1, "a", "b");
    ASSERT_TRUE(kavoz_svc_push_event(&reg, &e));
    // Clearing drops both entries and queued events, and the cleared registry refuses new events
    // as well.
    kavoz_svc_clr(&reg);
    EXPECT_EQ(readType("s"), -1);
    EXPECT_FALSE(kavoz_svc_get_event(&reg, &e));
    EXPECT_FALSE(kavoz_svc_push_event(&reg, &e));
}

TEST(SvcEvent, InitCutsNamesAndPaths)
{
    kavoz_svc_event e;
    // Filling the event with 0x55 exposes any byte that init leaves untouched.
    memset(&e, 0x55, sizeof(e));
    std::string longName(40, 'n'), longPath(100, 'p');
    // A 40-character name keeps 31 characters, and a 100-character path keeps 91.
    kavoz_svc_event_init(&e, 9, longName.c_str(), longPath.c_str());
    EXPECT_EQ(e.id, 9u);
    EXPECT_EQ(std::string(e.name), std::string(31, 'n'));
    EXPECT_EQ(std::string(e.path), std::string(91, 'p'));
    // Null name and path become empty strings, and the whole path buffer is zeroed.
    kavoz_svc_event_init(&e, 1, nullptr, nullptr);
    EXPECT_STREQ(e.name, "");
    EXPECT_STREQ(e.path, "");
    for (size_t i = 0; i < sizeof(e.path); i++) ASSERT_EQ(e.path[i], 0); // no stale bytes travel with the event
}

struct MatchCase {
    const char *subscribed;
    const char *path;
    bool match;
};

TEST(SvcEvent, SubscribedPathMatching)
{
    // A subscribed path matches the same path or one that goes on after a dot: "A.B" matches
    // "A.B.C" but not "A.BC" or "A". A null subscription matches every path.
    const MatchCase cases[] = {
        {nullptr, "A.B", true}, // no path: every event of the name
        {"A.B", "A.B", true},   {"A.B", "A.B.C", true}, {"A.B", "A.BC", false},
        {"A.B", "A", false},    {"A.B", "", false},     {"", "", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kavoz_svc_path_match(c.subscribed, c.path), c.match)
            << (c.subscribed ? c.subscribed : "(none)") << " vs " << c.path;
}

// ---- request interfaces ----

namespace {
// inf must stay the first member, because echo_DoReq casts the kavoz_inf pointer back to EchoInf.
struct EchoInf {
    kavoz_inf inf;
    std::string lastReq;
    int calls = 0;
    int result = 0;
};

// Records the request, then uses the registry twice: a store and a lock/unlock pair. Both would
// fail if the registry were still locked during the request, so success shows the request runs
// outside the lock. It returns the configured result.
int32_t echo_DoReq(kavoz_inf *inf, kavoz_svc *registry, const char *req, int len)
{
    EchoInf *e = reinterpret_cast<EchoInf *>(inf);
    e->calls++;
    e->lastReq.assign(req, (size_t)len);
    // Called outside the lock: the interface may use the registry itself.
    kavoz_var v;
    kavoz_var_int(&v, 1);
    // The request text becomes the key, so "ping" is stored as "reqs.ping" = 1.
    if (kavoz_svc_set(registry, "reqs", e->lastReq.c_str(), &v) != 0) return -1;
    if (!kavoz_svc_lock(registry)) return -1;
    kavoz_svc_unlock(registry);
    return e->result;
}
const kavoz_inf_ops k_echoOps = {echo_DoReq};
} // namespace

TEST_F(SvcTest, RequestInterfaceRunsOutsideTheLock)
{
    EchoInf echo{{&k_echoOps, "echo"}};
    ASSERT_EQ(kavoz_svc_add_inf(&reg, &echo.inf), 0);
    EXPECT_EQ(kavoz_svc_DoReq(&reg, "echo", "ping", 4), 0);
    EXPECT_EQ(echo.lastReq, "ping");
    EXPECT_EQ(readInt("reqs.ping"), 1);
    echo.result = -1;
    EXPECT_EQ(kavoz_svc_DoReq(&reg, "echo", "pong", 4), -1);
    // Unknown and null interface names fail with -1 without calling anything, so calls stays at 2.
    EXPECT_EQ(kavoz_svc_DoReq(&reg, "nobody", "ping", 4), -1);
    EXPECT_EQ(kavoz_svc_DoReq(&reg, nullptr, "ping", 4), -1);
    EXPECT_EQ(echo.calls, 2);
}

TEST_F(SvcTest, DuplicateInterfaceIsLoggedAndReplaced)
{
    // Adding a second interface named "ex" succeeds, prints the "exist!" message and replaces the
    // first, so only the second is called.
    EchoInf first{{&k_echoOps, "ex"}}, second{{&k_echoOps, "ex"}};
    ASSERT_EQ(kavoz_svc_add_inf(&reg, &first.inf), 0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(kavoz_svc_add_inf(&reg, &second.inf), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("kavoz_svc_add_inf(ex) exist!"), std::string::npos) << out;
    EXPECT_EQ(kavoz_svc_DoReq(&reg, "ex", "a", 1), 0);
    EXPECT_EQ(first.calls, 0);
    EXPECT_EQ(second.calls, 1);

    // An empty or null interface name is refused.
    EchoInf unnamed{{&k_echoOps, ""}};
    EXPECT_EQ(kavoz_svc_add_inf(&reg, &unnamed.inf), -1);
    EXPECT_EQ(kavoz_svc_add_inf(&reg, nullptr), -1);
}

TEST_F(SvcTest, AddRefusesMissingNames)
{
    kavoz_svc_var e{};
    kavoz_var_int(&e.value, 1);
    // Null and empty names are refused. e keeps its integer value, which needs no freeing.
    EXPECT_EQ(kavoz_svc_add(&reg, nullptr, &e), -1);
    EXPECT_EQ(kavoz_svc_add(&reg, "", &e), -1);
    EXPECT_EQ(kavoz_svc_add(&reg, "plain", &e), 0);
    EXPECT_EQ(readInt("plain"), 1);
}

TEST(SvcMon, SubscriptionListsAreFreedWithTheMap)
{
    // The destructor is set before anything is stored. deinit relies on it to free the stored path
    // list together with its strdup'd text.
    kavoz_hashmap subs{};
    subs.dtor = kavoz_svc_mon_free;
    kavoz_array paths;
    ASSERT_TRUE(kavoz_array_init(&paths, free, 0));
    ASSERT_TRUE(kavoz_array_add(&paths, strdup("A.B")));
    // The array is passed together with its size; it is read back below as a kavoz_array holding
    // one path.
    ASSERT_NE(kavoz_hashmap_set_(&subs, "http", &paths, sizeof(paths)), nullptr);
    kavoz_array *stored = (kavoz_array *)kavoz_hashmap_get_(&subs, "http");
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->count, 1u);
    kavoz_hashmap_deinit_(&subs); // the leak checker sees the path text freed
}

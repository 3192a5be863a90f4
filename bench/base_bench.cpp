/*
 * Times a fast sine against libm's sinf over one shared argument sweep, MD5 over a 64 KiB buffer,
 * and lookups in a string-keyed hash map of 1000 entries.
 */
#include <benchmark/benchmark.h>
#include <math.h>

#include <vector>

#include "base/containers.h"
#include "base/digest.h"
#include "base/fastmath.h"

static void BM_FastSinf(benchmark::State &st)
{
    float x = 0.1f, acc = 0;
    for (auto _ : st) {
        acc += kavoz_fast_sinf(x);
        x += 0.37f;
        // The argument climbs by 0.37 and wraps to -100 once past 100, so both sine benchmarks
        // cycle through the same inputs.
        if (x > 100.0f) x = -100.0f;
    }
    benchmark::DoNotOptimize(acc);
}
BENCHMARK(BM_FastSinf);

static void BM_LibmSinf(benchmark::State &st)
{
    float x = 0.1f, acc = 0;
    for (auto _ : st) {
        acc += sinf(x);
        x += 0.37f;
        if (x > 100.0f) x = -100.0f;
    }
    benchmark::DoNotOptimize(acc);
}
BENCHMARK(BM_LibmSinf);

static void BM_Md5_64K(benchmark::State &st)
{
    std::vector<uint8_t> data(65536, 0x5a);
    uint8_t d[16];
    for (auto _ : st) kavoz_md5(data.data(), data.size(), d);
    st.SetBytesProcessed(int64_t(st.iterations()) * 65536);
}
BENCHMARK(BM_Md5_64K);

static void BM_HashMapGet(benchmark::State &st)
{
    kavoz_hashmap m = {};
    char key[32];
    for (int i = 0; i < 1000; i++) {
        snprintf(key, sizeof key, "$svc/key%d", i);
        kavoz_hashmap_set_(&m, key, &i, sizeof i);
    }
    int i = 0;
    for (auto _ : st) {
        // Key formatting sits inside the timed loop, so each lookup's time includes it.
        snprintf(key, sizeof key, "$svc/key%d", i++ % 1000);
        benchmark::DoNotOptimize(kavoz_hashmap_get_(&m, key));
    }
    kavoz_hashmap_deinit_(&m);
}
BENCHMARK(BM_HashMapGet);

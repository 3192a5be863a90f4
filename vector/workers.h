#pragma once
// The engine's worker threads. They start with the engine (as many as
// tvg_engine_init asks for) and stop with it. A job is cut into parts that
// the workers and the calling thread take one at a time, so a worker that
// is slow to wake (a busy machine) leaves its parts to the others.

#include <functional>

namespace tvg {

void startWorkers(unsigned count);
void stopWorkers();
unsigned workerCount();

// Runs part(i) for every i in 0..parts-1 and returns when all are done.
// Parts run at once on different threads; the calling thread takes parts
// too (and runs all of them when there are no workers or another job is
// running). Parts 0..shared-1 are taken in turn by every thread; the rest
// are cut into one run of neighbouring parts per thread, which each thread
// takes first (the same run from call to call, so a part's data tends to
// be in the cache of the thread that had it the time before) before it
// helps with what is left of the others'.
void runParts(int parts, const std::function<void(int)> &part, int shared);

} // namespace tvg

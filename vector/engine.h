#pragma once
// Engine start and stop. Starts are counted: the engine runs from the first
// tvg_engine_init until as many tvg_engine_term calls. The worker count is
// recorded and as many worker threads run (workers.h); a draw is complete
// when tvg_canvas_draw returns, so tvg_canvas_sync only closes the frame.

namespace tvg {

bool engineStart(unsigned threads); // tvg_engine_init
bool engineStop();                  // tvg_engine_term; false when not running
bool engineRunning();
unsigned engineThreads();

// Parts of the engine that keep process-wide state (the loader registry)
// get a call at the first start and the last stop.
struct EngineHooks {
    void (*init)();
    void (*term)();
};
void addEngineHooks(const EngineHooks *hooks);

} // namespace tvg

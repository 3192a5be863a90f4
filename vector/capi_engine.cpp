// C interface: engine start and stop.

#include "vector/engine.h"
#include "vector/outline_room.h"
#include "vector/render_process.h"
#include "vector/tvg.h"

extern "C" {

Tvg_Result tvg_engine_init(unsigned threads)
{
    // Any failure to start is reported as UNKNOWN.
    return tvg::engineStart(threads) ? TVG_RESULT_SUCCESS : TVG_RESULT_UNKNOWN;
}

// A false result from engineStop gives INSUFFICIENT_CONDITION.
Tvg_Result tvg_engine_term(void) { return tvg::engineStop() ? TVG_RESULT_SUCCESS : TVG_RESULT_INSUFFICIENT_CONDITION; }

Tvg_Result tvg_renderer_set_program(const char *path)
{
    tvg::setRendererProgram(path);
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_renderer_set_memory(size_t bytes)
{
    tvg::setRendererMemory(bytes);
    return TVG_RESULT_SUCCESS;
}

void tvg_renderer_end(void) { tvg::askRenderersToEnd(); }

Tvg_Result tvg_engine_set_outline_room(size_t bytes)
{
    tvg::setOutlineRoom(bytes);
    return TVG_RESULT_SUCCESS;
}

// Either output may be null; only the non-null ones are written.
Tvg_Result tvg_engine_get_outline_use(size_t *held, uint64_t *refused)
{
    if (held) *held = tvg::outlineBytesHeld();
    if (refused) *refused = tvg::outlineRefusals();
    return TVG_RESULT_SUCCESS;
}

Tvg_Result tvg_engine_version(uint32_t *major, uint32_t *minor, uint32_t *micro, const char **version)
{
    // The version is fixed in this code: 1.0.0.
    if (major) *major = 1;
    if (minor) *minor = 0;
    if (micro) *micro = 0;
    if (version) *version = "1.0.0";
    return TVG_RESULT_SUCCESS;
}

} // extern "C"

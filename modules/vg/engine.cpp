// The engine's start, failure logging and the walk guard.
#include "vg/engine.h"

#include "base/io.h"
#include "base/log.h"
#include "script/binding.h"
#include "vm/host.h"
#include "vm/vm.h"

using namespace XLUA;

namespace {

// Passed to tvg_engine_init as the worker count and logged by kavoz_thorvg_init.
constexpr unsigned kWorkers = 2;
// The largest canvas or player: as many pixels as the biggest image.
constexpr uint64_t kMaxPixels = 16u * 1024u * 1024u;

// Makes init run once per process; kavoz_thorvg_term clears it, so a later init starts the engine
// again.
bool s_tvg_inited = false;
// A depth, not a flag: with nested walks the tree stays locked until the outermost walk leaves.
int s_walk_depth = 0;

} // namespace

void kavoz_thorvg_init(void)
{
    if (s_tvg_inited) return;
    s_tvg_inited = true;
    tvg_engine_init(kWorkers);
    // A document may make its renderer hold as much as a cart may hold.
    tvg_renderer_set_memory(kavoz_lua_mem_ceiling());
    kavoz_Info("KAVOZ_THORVG_THREAD_CNT:%d", (int)kWorkers);
}

void kavoz_thorvg_term(void)
{
    if (!s_tvg_inited) return;
    // The flag is cleared only after the engine stops, so a term without a started engine does
    // nothing.
    tvg_engine_term();
    s_tvg_inited = false;
}

bool kavoz_vg_ok(Tvg_Result result, const char *label, int line)
{
    if (result == TVG_RESULT_SUCCESS) return true;
    kavoz_Info("%s failed: %s (L:%d)", label, kavoz_vg_result_word(result), line);
    return false;
}

const char *kavoz_vg_result_word(Tvg_Result result)
{
    switch (result) {
    case TVG_RESULT_SUCCESS: return "success";
    case TVG_RESULT_INVALID_ARGUMENT: return "invalid argument";
    case TVG_RESULT_INSUFFICIENT_CONDITION: return "insufficient condition";
    case TVG_RESULT_FAILED_ALLOCATION: return "out of memory";
    case TVG_RESULT_MEMORY_CORRUPTION: return "memory corruption";
    case TVG_RESULT_NOT_SUPPORTED: return "not supported";
    default: return "unknown error";
    }
}

bool kavoz_vg_walking(void) { return s_walk_depth > 0; }
void kavoz_vg_walk_enter(void) { s_walk_depth++; }
void kavoz_vg_walk_leave(void)
{
    // An unmatched leave cannot push the depth below zero and unlock a later walk early.
    if (s_walk_depth > 0) s_walk_depth--;
}

Tvg_Result kavoz_vg_tree_lock(void)
{
    return s_walk_depth > 0 ? TVG_RESULT_INSUFFICIENT_CONDITION : TVG_RESULT_SUCCESS;
}

bool kavoz_vg_buffer_size(int64_t w, int64_t h, uint32_t *bytes)
{
    // A width of 16383 still fits the 16-bit pitch (65532 bytes); 16384 would need 65536 and is
    // refused.
    if (w <= 0 || h <= 0 || w > UINT16_MAX / 4 || h > UINT16_MAX) return false;
    uint64_t n = (uint64_t)w * (uint64_t)h;
    // 4096 x 4096 is exactly kMaxPixels and passes; 4097 x 4096 is refused.
    if (n > kMaxPixels || n * 4 > UINT32_MAX) return false;
    *bytes = (uint32_t)(n * 4);
    return true;
}

// Only the low byte is kept: 300 gives 44, and -1 gives 255.
uint8_t kavoz_vg_byte(lua_State *L, int idx) { return (uint8_t)(luaL_checkinteger(L, idx) & 0xFF); }

lua_Integer kavoz_vg_trunc(float v)
{
    // Only NaN compares unequal to itself.
    if (!(v == v)) return 0;
    // Saturates to the 32-bit range: 3e9 gives INT32_MAX, and -1.5 truncates to -1.
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return (lua_Integer)v;
}

void kavoz_vg_push_markers(lua_State *L, Tvg_Animation animation, uint32_t n, const char *fail_fmt)
{
    lua_createtable(L, (int)n, 0);
    for (uint32_t i = 0; i < n; i++) {
        const char *name = nullptr;
        float b = 0, e = 0;
        Tvg_Result r = tvg_lottie_animation_get_marker_info(animation, i, &name, &b, &e);
        // A marker that cannot be read keeps its slot, so the table indices stay 1..n.
        if (r != TVG_RESULT_SUCCESS) {
            kavoz_Info(fail_fmt, i, kavoz_vg_result_word(r));
            name = nullptr;
            b = e = 0;
        }
        lua_createtable(L, 3, 0);
        lua_pushstring(L, name ? name : "");
        lua_rawseti(L, -2, 1);
        lua_pushinteger(L, kavoz_vg_trunc(b));
        lua_rawseti(L, -2, 2);
        lua_pushinteger(L, kavoz_vg_trunc(e));
        lua_rawseti(L, -2, 3);
        // Stores the inner table at the 1-based index i + 1 and pops it, leaving the outer table
        // on top.
        lua_rawseti(L, -2, (lua_Integer)i + 1);
    }
}

const char *kavoz_vg_load_failure(Tvg_Result result)
{
    const char *why = tvg_picture_load_reason();
    // An empty reason string counts as no reason.
    return why && *why ? why : kavoz_vg_result_word(result);
}

bool kavoz_vg_cart_path(kavoz_vm *vm, const char *name, std::string *out)
{
    if (!name || !*name || !kavoz_io_checkfilename(name, nullptr)) return false;
    *out = kavoz_vm_cart_path(vm, name);
    return true;
}

bool kavoz_vg_load_lottie(lua_State *L, Tvg_Animation animation, const char *json, size_t len, bool copy, size_t *held)
{
    *held = 0;
    Tvg_Paint pic = tvg_animation_get_picture(animation);
    // The engine takes a 32-bit length.
    if (!pic || len > UINT32_MAX) return false;
    size_t used = kavoz_lua_mem_used(L), ceiling = kavoz_lua_mem_ceiling();
    // The room is what is left under the ceiling, or 0 when the state is already at or over it; it
    // is reset to SIZE_MAX after the load, so it limits only this load.
    tvg_lottie_set_asset_room(used < ceiling ? ceiling - used : 0);
    Tvg_Result r = tvg_picture_load_data(pic, json, (uint32_t)len, "lottie+json", "", copy);
    if (r != TVG_RESULT_SUCCESS) {
        kavoz_Info("tvg_picture_load_data failed: %s (len=%zu)", kavoz_vg_load_failure(r), len);
        // An empty mime lets the engine pick the loader by the content.
        r = tvg_picture_load_data(pic, json, (uint32_t)len, "", "", copy);
    }
    tvg_lottie_set_asset_room(SIZE_MAX);
    if (r != TVG_RESULT_SUCCESS) return false;
    size_t assets = 0;
    tvg_lottie_animation_get_asset_bytes(animation, &assets);
    // The assets are counted only after a successful load; when they are refused, *held stays 0.
    if (!kavoz_lua_mem_hold(L, assets)) {
        kavoz_Info("lottie: %zu bytes of image assets refused: the cart's memory is full", assets);
        return false;
    }
    *held = assets;
    return true;
}

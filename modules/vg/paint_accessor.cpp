// The accessor walk: a paint and its descendants handed one by one to a Lua
// function. The function runs in protected mode; while it runs, the tree
// cannot be changed (scene children, clips, masks, canvas contents and
// animation frames are refused), so the engine's walk stays valid whatever
// the function does.
#include "vg/paint.h"
#include "vg/paint_methods.h"

using namespace XLUA;

namespace {

// The getter's upvalue: a full userdata, so a getter kept past the walk
// finds it ended instead of a record that is gone.
struct WalkState {
    Tvg_Paint visited; // the paint being visited; null between visits and after the walk
};

struct Walk {
    lua_State *L;
    int fn_ref;
    int getter_ref;
    WalkState *state;
};

// The getter: a new paint userdata for the visited paint, or nil.
int get_paint_obj(lua_State *L)
{
    WalkState *s = static_cast<WalkState *>(lua_touserdata(L, lua_upvalueindex(1)));
    kavoz_vg_push_ref(L, s ? s->visited : nullptr);
    return 1;
}

bool iter_cb(Tvg_Paint paint, void *data)
{
    Walk *w = static_cast<Walk *>(data);
    lua_State *L = w->L;
    Tvg_Type type = kavoz_vg_type(paint);
    uint32_t id = tvg_paint_get_id(paint);
    if (!lua_checkstack(L, 4)) return false;
    int top = lua_gettop(L);
    w->state->visited = paint;
    lua_rawgeti(L, LUA_REGISTRYINDEX, w->fn_ref);
    lua_pushinteger(L, (lua_Integer)type);
    lua_pushinteger(L, (lua_Integer)(int32_t)id);
    lua_rawgeti(L, LUA_REGISTRYINDEX, w->getter_ref);
    kavoz_vg_walk_enter();
    bool go = lua_pcall(L, 3, 1, 0) == LUA_OK && lua_toboolean(L, -1);
    kavoz_vg_walk_leave();
    lua_settop(L, top);
    w->state->visited = nullptr;
    return go;
}

} // namespace

VGP_METHOD(accessor)
{
    kavoz_vg_paint *p = kavoz_vg_check_paint(L, 1);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    if (!p->paint) return kavoz_vg_self(L);

    // The Lua side first: nothing of the engine's is held while it may raise.
    Walk w;
    w.L = L;
    w.state = static_cast<WalkState *>(lua_newuserdatauv(L, sizeof(WalkState), 0));
    w.state->visited = nullptr;
    lua_pushcclosure(L, get_paint_obj, 1);
    w.getter_ref = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, 2);
    w.fn_ref = luaL_ref(L, LUA_REGISTRYINDEX);

    Tvg_Accessor acc = tvg_accessor_new();
    if (acc) {
        VG_OK(tvg_accessor_set(acc, p->paint, iter_cb, &w), "accessor");
        tvg_accessor_del(acc);
    }
    w.state->visited = nullptr;
    luaL_unref(L, LUA_REGISTRYINDEX, w.fn_ref);
    luaL_unref(L, LUA_REGISTRYINDEX, w.getter_ref);
    return kavoz_vg_self(L);
}

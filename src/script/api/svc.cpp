// The service bridge: reading, adding and storing service values, requests
// to request interfaces, subscriptions, and the front end's foreground and
// idle requests.
#include "script/api/svc.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "script/api/api.h"
#include "script/binding.h"
#include "vm/vm.h"

using namespace XLUA;

namespace {

// Owns a value while it is built, so a Lua error unwinding through the
// conversion frees what was made so far.
struct var_holder {
    kavoz_var v;
    var_holder() { kavoz_var_nil(&v); }
    ~var_holder() { kavoz_var_free(&v); }
    var_holder(const var_holder &) = delete;
    var_holder &operator=(const var_holder &) = delete;
    kavoz_var release()
    {
        kavoz_var out = v;
        kavoz_var_nil(&v);
        return out;
    }
};

// What a conversion has walked: the tables on the way down (a table met
// again among them contains itself), how many tables were walked, and the
// bytes the copy has taken. A string or table met in many places is copied
// for each of them, so a copy can be many times what the cart holds: it may
// take no more than a cart's memory may.
struct conv_ctx {
    const void *path[KAVOZ_SVC_LUA_DEPTH];
    int depth = 0;
    long tables = 0;
    size_t bytes = 0;
    size_t budget = kavoz_lua_mem_ceiling();
    const char *fault = nullptr; // why the conversion stopped
};

// Counts `n` more bytes of the copy; false (and the fault) past the budget.
bool weigh(conv_ctx *cx, size_t n)
{
    cx->bytes += n;
    if (cx->bytes <= cx->budget) return true;
    cx->fault = "service value too large";
    return false;
}

bool to_var(lua_State *L, int idx, kavoz_var *out, conv_ctx *cx);

// The map key text of a Lua key: strings as they are, numbers in their
// string form; other keys and texts longer than the limit give false.
bool key_text(lua_State *L, int idx, char *buf, size_t size)
{
    int t = lua_type(L, idx);
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return false;
    // A copy, so a number key is turned into its text without changing the key itself.
    lua_pushvalue(L, idx);
    size_t len = 0;
    const char *s = lua_tolstring(L, -1, &len);
    bool fits = len <= KAVOZ_SVC_KEY_MAX && len < size && strlen(s) == len;
    if (fits) memcpy(buf, s, len + 1);
    lua_pop(L, 1);
    return fits;
}

bool table_body(lua_State *L, int idx, kavoz_var *out, conv_ctx *cx)
{
    luaL_checkstack(L, 4, "service value");
    var_holder h;
    lua_pushliteral(L, "__ia");
    lua_rawget(L, idx);
    bool isArray = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (isArray) {
        lua_Integer n = luaL_len(L, idx);
        if (n < 0) n = 0;
        if (n > KAVOZ_VAR_ARRAY_MAX) n = KAVOZ_VAR_ARRAY_MAX;
        if (!weigh(cx, static_cast<size_t>(n) * sizeof(kavoz_var))) return false;
        // Room for every element at once; out of memory leaves an empty array.
        if (!kavoz_var_new_array(&h.v, (int32_t)n) && !kavoz_var_new_array(&h.v, 0)) {
            *out = h.release();
            return true;
        }
        if (h.v.a.count != (int32_t)n) n = 0;
        for (lua_Integer i = 1; i <= n; i++) {
            lua_rawgeti(L, idx, i);
            var_holder e;
            bool ok = to_var(L, -1, &e.v, cx);
            lua_pop(L, 1);
            if (!ok) return false;
            if (kavoz_var_array_set(&h.v.a, (int32_t)(i - 1), &e.v)) kavoz_var_nil(&e.v);
        }
    } else {
        if (!kavoz_var_new_map(&h.v)) {
            *out = h.release();
            return true;
        }
        lua_pushnil(L);
        while (lua_next(L, idx)) {
            char key[KAVOZ_SVC_KEY_MAX + 32];
            if (key_text(L, -2, key, sizeof(key))) {
                if (!weigh(cx, sizeof(kavoz_var) + strlen(key) + 1)) {
                    lua_pop(L, 2);
                    return false;
                }
                var_holder e;
                if (!to_var(L, -1, &e.v, cx)) {
                    lua_pop(L, 2);
                    return false;
                }
                if (kavoz_var_map_set(h.v.m, key, &e.v)) kavoz_var_nil(&e.v);
            }
            lua_pop(L, 1);
        }
    }
    *out = h.release();
    return true;
}

bool table_to_var(lua_State *L, int idx, kavoz_var *out, conv_ctx *cx)
{
    const void *self = lua_topointer(L, idx);
    for (int i = 0; i < cx->depth; i++) {
        if (cx->path[i] == self) {
            cx->fault = "service value contains itself";
            return false;
        }
    }
    if (++cx->tables > KAVOZ_SVC_LUA_TABLES) {
        cx->fault = "service value too large";
        return false;
    }
    if (cx->depth >= KAVOZ_SVC_LUA_DEPTH) {
        cx->fault = "service value nests too deep";
        return false;
    }
    cx->path[cx->depth++] = self;
    bool ok = table_body(L, idx, out, cx);
    cx->depth--;
    return ok;
}

bool to_var(lua_State *L, int idx, kavoz_var *out, conv_ctx *cx)
{
    idx = lua_absindex(L, idx);
    kavoz_var_nil(out);
    switch (lua_type(L, idx)) {
    case LUA_TBOOLEAN: kavoz_var_bool(out, lua_toboolean(L, idx) != 0); return true;
    case LUA_TNUMBER:
        if (lua_isinteger(L, idx))
            kavoz_var_int(out, (int32_t)lua_tointeger(L, idx));
        else
            kavoz_var_float(out, (float)lua_tonumber(L, idx));
        return true;
    case LUA_TSTRING: {
        size_t len = 0;
        const char *s = lua_tolstring(L, idx, &len);
        if (len == 0) s = "";
        if (!weigh(cx, len + 1)) return false;
        kavoz_var_string(out, s, len);
        return true;
    }
    case LUA_TTABLE: return table_to_var(L, idx, out, cx);
    default: return true;
    }
}

void push_var(lua_State *L, const kavoz_var *v, int depth);

bool push_map_entry(void *arg, const char *key, kavoz_var *value)
{
    auto *p = static_cast<std::pair<lua_State *, int> *>(arg);
    push_var(p->first, value, p->second);
    lua_setfield(p->first, -2, key);
    return true;
}

void push_var(lua_State *L, const kavoz_var *v, int depth)
{
    luaL_checkstack(L, 4, "service value");
    if (!v || depth > 2 * KAVOZ_SVC_LUA_DEPTH) {
        lua_pushnil(L);
        return;
    }
    switch (v->type) {
    case KAVOZ_VAR_FLOAT: lua_pushnumber(L, (lua_Number)v->f); break;
    case KAVOZ_VAR_BOOL: lua_pushboolean(L, v->b != 0); break;
    case KAVOZ_VAR_INT: lua_pushinteger(L, v->i); break;
    case KAVOZ_VAR_STRING:
        if (v->s.str)
            lua_pushlstring(L, v->s.str, v->s.len);
        else
            lua_pushliteral(L, "");
        break;
    case KAVOZ_VAR_MAP: {
        lua_newtable(L);
        if (v->m) {
            std::pair<lua_State *, int> arg(L, depth + 1);
            kavoz_var_map_foreach(v->m, push_map_entry, &arg);
        }
        break;
    }
    case KAVOZ_VAR_ARRAY: {
        int32_t n = v->a.items ? v->a.count : 0;
        lua_createtable(L, n, 2);
        for (int32_t i = 0; i < n; i++) {
            push_var(L, kavoz_var_array_get(&v->a, i), depth + 1);
            lua_rawseti(L, -2, i + 1);
        }
        lua_pushinteger(L, n);
        lua_setfield(L, -2, "n");
        lua_pushinteger(L, n);
        lua_setfield(L, -2, "__ia");
        break;
    }
    default: lua_pushnil(L); break;
    }
}

// A path argument: a string, or null.
const char *path_arg(lua_State *L, int idx) { return lua_type(L, idx) == LUA_TSTRING ? lua_tostring(L, idx) : nullptr; }

} // namespace

// The conversion; on failure `out` is nil and the reason is returned.
static const char *convert(lua_State *L, int idx, kavoz_var *out)
{
    var_holder h;
    conv_ctx cx;
    if (!to_var(L, idx, &h.v, &cx)) {
        kavoz_var_nil(out);
        return cx.fault ? cx.fault : "bad service value";
    }
    *out = h.release();
    return nullptr;
}

bool lua2svcdata(lua_State *L, int idx, kavoz_var *out) { return convert(L, idx, out) == nullptr; }

int svcdata2lua(lua_State *L, const char *, const kavoz_var *value, const kavoz_svc_var *entry)
{
    push_var(L, value, 0);
    if (!entry) return 1;
    lua_pushinteger(L, entry->change);
    lua_pushinteger(L, entry->second);
    return 3;
}

// The converted value at `idx`; a table too deep, too large or containing
// itself is a Lua error and nothing is kept.
static void checked_var(lua_State *L, int idx, var_holder *h)
{
    if (const char *fault = convert(L, idx, &h->v)) luaL_error(L, "%s", fault);
}

int kavoz_lua_svcget(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    const char *path = path_arg(L, 1);
    int32_t change = (int32_t)kavoz_lua_intdef(L, 2, 0);
    if (!vm || !vm->registry || !path) return 0;
    int top = lua_gettop(L);
    int r = kavoz_svc_get(
        vm->registry, path, change,
        [](void *arg, const char *p, const kavoz_var *value, const kavoz_svc_var *entry) -> int {
            return svcdata2lua(static_cast<lua_State *>(arg), p, value, entry);
        },
        L);
    if (r == -2) {
        lua_settop(L, top);
        lua_pushnil(L);
        lua_pushinteger(L, change);
        return 2;
    }
    if (r < 0) {
        lua_settop(L, top);
        return 0;
    }
    return lua_gettop(L) - top;
}

int kavoz_lua_svcadd(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    const char *name = path_arg(L, 1);
    if (!name || !*name || name[0] == '$') return luaL_error(L, "ENP");
    int32_t change = (int32_t)kavoz_lua_intdef(L, 2, 0);
    var_holder h;
    checked_var(L, 3, &h);
    if (!vm || !vm->registry) return 0;
    kavoz_svc_var entry{};
    entry.change = change;
    entry.second = 0;
    entry.value = h.v;
    if (kavoz_svc_add(vm->registry, name, &entry, KAVOZ_SVC_CART_BYTES) != 0) return 0;
    kavoz_var_nil(&h.v); // the registry owns it now
    lua_pushboolean(L, 1);
    return 1;
}

int kavoz_lua_svcset(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    const char *path = path_arg(L, 1);
    if (!path || !*path || path[0] == '$') return luaL_error(L, "ENP");
    char key[KAVOZ_SVC_KEY_MAX + 32];
    if (lua_isnoneornil(L, 2) || !key_text(L, 2, key, sizeof(key)) || !key[0]) return luaL_error(L, "EBA");
    var_holder h;
    checked_var(L, 3, &h);
    if (!vm || !vm->registry) return 0;
    if (kavoz_svc_set(vm->registry, path, key, &h.v, KAVOZ_SVC_CART_BYTES) != 0) return 0; // the holder frees it
    kavoz_var_nil(&h.v);
    lua_pushboolean(L, 1);
    return 1;
}

int kavoz_lua_svcreq(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    const char *name = path_arg(L, 1);
    size_t len = 0;
    const char *req = luaL_tolstring(L, 2, &len);
    if (!vm || !vm->registry || !name) return 0;
    if (kavoz_svc_DoReq(vm->registry, name, req, (int)len) < 0) return 0;
    lua_pushboolean(L, 1);
    return 1;
}

// What one subscription keeps beside its texts: its list slot, the copy's
// allocation and, for a new event name, the name's list.
static constexpr size_t kMonEntryBytes = 64;

int kavoz_lua_svcmon(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    const char *name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    size_t pathLen = 0;
    const char *path = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &pathLen) : nullptr;
    if (!vm || !name) return 0;
    // A new subscription counts toward the cart's memory before it is made;
    // the VM keeps it as long as the cart's state lives.
    size_t bytes = 0;
    if (!kavoz_vm_SvcMonHas(vm, name, path)) {
        bytes = kMonEntryBytes + strlen(name) + pathLen;
        if (!kavoz_lua_mem_hold(L, bytes)) return 0;
    }
    if (!kavoz_vm_SvcMon(vm, name, path)) {
        kavoz_lua_mem_release(L, bytes);
        return 0;
    }
    lua_pushboolean(L, 1);
    return 1;
}

static const G_BIOS_S *bios_ops(kavoz_vm *vm)
{
    if (!vm || !vm->bios) return nullptr;
    return *static_cast<const G_BIOS_S *const *>(vm->bios);
}

int kavoz_lua_toidle(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    const G_BIOS_S *ops = bios_ops(vm);
    if (ops && ops->EnterIdle) ops->EnterIdle(vm->bios, vm, lua_tostring(L, 1));
    return 0;
}

int kavoz_lua_tofg(lua_State *L)
{
    kavoz_vm *vm = kavoz_lua_vm(L);
    const G_BIOS_S *ops = bios_ops(vm);
    bool r = false;
    if (ops && ops->ReqFG)
        r = ops->ReqFG(vm->bios, vm, static_cast<int>(kavoz_lua_optint(L, 1, 0)), lua_toboolean(L, 2) != 0);
    lua_pushboolean(L, r);
    return 1;
}

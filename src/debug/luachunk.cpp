// The debugger's own Lua functions, run once in each cart's Lua state: they
// read, write and print the locals and upvalues of a stack frame.
#include <string.h>

#include "base/log.h"
#include "debug/debugger.h"
#include "script/sandbox.h"

using namespace XLUA;

// The chunk runs once per state and takes the debug library as its one argument; it defines five
// global functions and keeps its helpers local. __xlua_getvarvalue keeps scanning after a match,
// so the last local with that name wins, and it searches upvalues only when no local matches.
// __xlua_setvarvalue sets every matching local. Both printers stop adding text once it passes
// 1024*1024 bytes and then append "...".
static const char s_xdbg_chunk[] = R"LUA(
-- The debug library the state was made with, handed over by the runtime:
-- whatever a cart did to its globals since does not reach here.
local debug = ...

function __xlua_getvarvalue(name, frame)
  local level = frame + 2
  local found, value = false, nil
  local i = 1
  while true do
    local n, v = debug.getlocal(level, i)
    if n == nil then break end
    if n == name then found, value = true, v end
    i = i + 1
  end
  if found then return value, true end
  local info = debug.getinfo(level, 'f')
  if info and info.func then
    i = 1
    while true do
      local n, v = debug.getupvalue(info.func, i)
      if n == nil then break end
      if n == name then return v, true end
      i = i + 1
    end
  end
  return nil, false
end

function __xlua_setvarvalue(name, frame, val, level)
  local lv = frame + level
  -- No such frame (nothing runs): no local or upvalue to set.
  if not debug.getinfo(lv, 'f') then return false end
  local any = false
  local i = 1
  while true do
    local n = debug.getlocal(lv, i)
    if n == nil then break end
    if n == name then debug.setlocal(lv, i, val); any = true end
    i = i + 1
  end
  if any then return true end
  local info = debug.getinfo(lv, 'f')
  if info and info.func then
    i = 1
    while true do
      local n = debug.getupvalue(info.func, i)
      if n == nil then break end
      if n == name then debug.setupvalue(info.func, i, val); return true end
      i = i + 1
    end
  end
  return false
end

local function __xlua_unprintable_cb(s)
  return string.format('\\x%02x', string.byte(s))
end

local function __xlua_tostring(value)
  local t = type(value)
  if t == 'table' or t == 'function' or t == 'userdata' then
    return string.format('[%s]', tostring(value))
  elseif t == 'string' then
    if #value > 256 then value = string.sub(value, 1, 250) .. '...' end
    value = string.gsub(value, '\r', '\\r')
    value = string.gsub(value, '\n', '\\n')
    value = string.gsub(value, '%c', __xlua_unprintable_cb)
    return '"' .. value .. '"'
  end
  return tostring(value)
end

-- The listing of tbl: one text built once, however deep the tables nest;
-- the walk stops, at every depth, once the text is longer than max bytes.
local function __xlua_tprint(tbl, indent, visit, path, max)
  local parts, size = {}, 0
  local function add(s) parts[#parts + 1] = s; size = size + #s end
  local function walk(t, indent, path)
    for k, v in pairs(t) do
      if size > max then return end
      local kind = type(v)
      if kind ~= 'function' and kind ~= 'userdata' and kind ~= 'thread' then
        local prefix = string.rep('  ', indent) .. __xlua_tostring(k) .. ': '
        if kind == 'table' then
          if visit[v] then
            add(prefix .. '*Recursion at ' .. visit[v] .. '*\n')
          else
            local p = path .. '/' .. __xlua_tostring(k)
            visit[v] = p
            add(prefix .. '\n')
            walk(v, indent + 1, p)
          end
        elseif kind == 'string' then
          add(prefix .. "'" .. __xlua_tostring(v) .. "'\n")
        else
          add(prefix .. __xlua_tostring(v) .. '\n')
        end
      end
    end
  end
  walk(tbl, indent, path)
  return table.concat(parts)
end

function __xlua_pprint(value)
  if type(value) ~= 'table' then return __xlua_tostring(value) end
  local max = 1024 * 1024
  local text = __xlua_tprint(value, 0, {[value] = '/'}, '', max)
  if #text > max then text = text .. '...' end
  return text
end

function __xlua_getstackvarvalue(frame)
  local level = frame + 3
  local locs, ups = {}, {}
  local i = 1
  while true do
    local n, v = debug.getlocal(level, i)
    if n == nil then break end
    if string.sub(n, 1, 1) ~= '(' then locs[n] = v end
    i = i + 1
  end
  local info = debug.getinfo(level, 'f')
  if info and info.func then
    i = 1
    while true do
      local n, v = debug.getupvalue(info.func, i)
      if n == nil then break end
      -- _G and _ENV hold every global: listing them would bury the rest.
      if n ~= '_G' and n ~= '_ENV' then ups[n] = v end
      i = i + 1
    end
  end
  return locs, ups
end

-- The locals under "loc", then the upvalues under "up", each by name in
-- byte-wise order.
function __xlua_printstackvar(frame)
  local locs, ups = __xlua_getstackvarvalue(frame)
  local max = 1024 * 1024
  local visit, parts, size = {}, {}, 0
  for _, list in ipairs({{'loc', locs}, {'up', ups}}) do
    local key, vars = __xlua_tostring(list[1]), list[2]
    local path = '/' .. key
    visit[vars] = path
    parts[#parts + 1] = key .. ': \n'
    local names = {}
    for n in pairs(vars) do names[#names + 1] = n end
    table.sort(names)
    for _, n in ipairs(names) do
      local text = __xlua_tprint({[n] = vars[n]}, 1, visit, path, max - size)
      parts[#parts + 1] = text
      size = size + #text
      if size > max then break end
    end
  end
  local text = table.concat(parts)
  if #text > max then text = text .. '...' end
  return text
end

return true
)LUA";

int kavoz_dbg_load_text(lua_State *L, const char *text)
{
    // Passing "t" makes Lua refuse precompiled binary chunks, so only source text compiles; the
    // text itself also serves as the chunk name.
    return luaL_loadbufferx(L, text, strlen(text), text, "t");
}

void sure_load_xdbg_src(lua_State *L, kavoz_dbg_stat *stat)
{
    // This runs at most once per record: chunkLoaded is set even when compiling or running the
    // chunk fails, so a failure is not retried. A null stat loads nothing.
    if (!stat || stat->chunkLoaded) return;
    int top = lua_gettop(L);
    if (kavoz_dbg_load_text(L, s_xdbg_chunk) == LUA_OK) {
        // The table from kavoz_lua_push_cart_debug becomes the chunk's `...`, which the chunk
        // keeps as its local `debug`.
        kavoz_lua_push_cart_debug(L);
        lua_pcall(L, 1, LUA_MULTRET, 0);
    }
    // Whatever the chunk returned, or its error message, is dropped here, so the stack is back at
    // its entry height.
    lua_settop(L, top);
    kavoz_Info("_load_xdbg_string=1");
    stat->chunkLoaded = 1;
}

// A cart reaches this function too (debug.getinfo from its __index): it
// takes its table and key as any Lua function would.
static int get_field_body(lua_State *L)
{
    // settop(2) gives exactly a table and a key whatever the caller passed: missing arguments
    // become nil and extras are dropped.
    lua_settop(L, 2);
    // lua_gettable runs __index metamethods, which may raise an error; this is why the function
    // runs inside lua_pcall.
    lua_gettable(L, 1);
    return 1;
}

bool kavoz_dbg_get_field(lua_State *L, int index, const char *key, std::string *error)
{
    // The index is made absolute first because the pushes below shift relative indices: with index
    // -1, the pushed function would otherwise be read as the table.
    index = lua_absindex(L, index);
    lua_pushcfunction(L, get_field_body);
    lua_pushvalue(L, index);
    lua_pushstring(L, key);
    if (lua_pcall(L, 2, 1, 0) == LUA_OK) return true;
    if (error) *error = safe_lua_tostring(lua_tostring(L, -1));
    // On failure the error message is replaced by nil, so the stack grows by exactly one slot
    // either way.
    lua_pop(L, 1);
    lua_pushnil(L);
    return false;
}

bool kavoz_dbg_get_global(lua_State *L, const char *name, std::string *error)
{
    // The state's globals table comes from the registry, and lua_remove drops it afterwards,
    // leaving only the looked-up value.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_GLOBALS);
    bool ok = kavoz_dbg_get_field(L, -1, name, error);
    lua_remove(L, -2);
    return ok;
}

bool find_and_push_val(lua_State *L, kavoz_dbg_stat *stat, const char *name, int frame)
{
    // The helper functions are defined on first use.
    sure_load_xdbg_src(L, stat);
    int top = lua_gettop(L);
    kavoz_Info("find_and_push_val oldn %d", top);
    kavoz_dbg_get_global(L, "__xlua_getvarvalue");
    if (lua_isfunction(L, -1)) {
        lua_pushstring(L, name);
        lua_pushinteger(L, frame);
        // __xlua_getvarvalue returns the value and a found flag. When the flag is true, only the
        // flag is popped, leaving the value as the one new slot. A name that is neither a local
        // nor an upvalue returns nil and false, and nothing stays pushed.
        if (lua_pcall(L, 2, 2, 0) == LUA_OK && lua_toboolean(L, -1)) {
            lua_pop(L, 1);
            return true;
        }
    }
    // Any failure (a missing function, a Lua error, or a name not found) restores the entry top,
    // so nothing is pushed.
    lua_settop(L, top);
    return false;
}

// The built-in Lua prelude every cart runs first (chunk "GLF").
#include "script/prelude.h"

// Lua source held as one raw string literal. `all` remembers the value it last returned: if that
// slot no longer holds it, the loop returns the slot's new value rather than skipping it. For
// example, over {a,b,c}, deleting a after it is returned shifts b to slot 1, and b comes next.
// `add` floors and clamps its index to 1..n+1, and `deli` to 1..n. Menu slot 0 continues, slots 1
// to 5 belong to `menuitem`, 6 and 7 are built in, and 8 holds a breadcrumb. Navigation skips
// slots with no label for LANG. A slot 1-5 callback run by button 2 that returns false closes the
// menu.
const char kavoz_GlobalLuaFunctions[] = R"LUA(
local __floor = math.floor
local function __clamp(v, lo, hi)
  if v < lo then return lo end
  if v > hi then return hi end
  return v
end

-- Iterates a sequence; deleting the current element during the loop is safe.
function all(c)
  if c == nil or #c == 0 then return function() end end
  local i, li = 1, nil
  return function()
    if c[i] == li then i = i + 1 end
    while c[i] == nil and i <= #c do i = i + 1 end
    li = c[i]
    return li
  end
end

function foreach(c, f)
  for v in all(c) do f(v) end
end

function count(c)
  if c == nil then return 0 end
  local n = 0
  for i = 1, #c do
    if c[i] ~= nil then n = n + 1 end
  end
  return n
end

function add(c, x, i)
  if c == nil then return end
  local n = #c
  if i == nil then i = n + 1 else i = __clamp(__floor(i), 1, n + 1) end
  for j = n, i, -1 do c[j + 1] = c[j] end
  c[i] = x
  return x
end

function del(c, v)
  if c == nil then return end
  local n = #c
  for i = 1, n do
    if c[i] == v then
      for j = i, n - 1 do c[j] = c[j + 1] end
      c[n] = nil
      return v
    end
  end
end

function deli(c, i)
  if c == nil then return end
  local n = #c
  if n == 0 then return end
  if i == nil then i = n else i = __clamp(__floor(i), 1, n) end
  local v = c[i]
  for j = i, n - 1 do c[j] = c[j + 1] end
  c[n] = nil
  return v
end

yield = coroutine.yield
cocreate = coroutine.create
coresume = coroutine.resume
costatus = coroutine.status
trace = debug.traceback
sub = string.sub
pack = table.pack
unpack = table.unpack

-- Pause menu ---------------------------------------------------------------
LANG = 1
__kavoz_menu_items = {
  [0] = {{"continue", "继续"}, function() __togglepausemenu() end},
  {}, {}, {}, {}, {},
  {{"reload UI", "重载界面"}, __resetcart},
  {{"exit to settings", "系统设置"}, function()
    __kavoz_menu_selected = 0
    __loadsettingscart()
  end},
}
__kavoz_menu_selected = 0

function menuitem(index, label, callback)
  if type(index) ~= "number" or index < 1 or index > 5 then return end
  index = __floor(index)
  if label == nil or callback == nil then
    label, callback = nil, nil
  elseif type(label) == "string" then
    label = {label}
  end
  __kavoz_menu_items[index] = {label, callback}
end

function __addbreadcrumb(label, cart)
  __kavoz_menu_items[8] = {label, function() load(cart) end}
end

local function __menu_label(e)
  if e == nil or type(e[1]) ~= "table" then return nil end
  return e[1][LANG]
end

local function __menu_last()
  local last = 0
  for i = 0, 8 do
    if __kavoz_menu_items[i] ~= nil then last = i end
  end
  return last
end

function __kavoz_menu_update()
  local items = __kavoz_menu_items
  local sel = __kavoz_menu_selected
  local last = __menu_last()
  if (btnp(3) or btnp(6)) and sel < last then
    local j = sel + 1
    while j <= last and __menu_label(items[j]) == nil do j = j + 1 end
    if j <= last then sel = j end
  end
  if (btnp(1) or btnp(5)) and sel >= 1 then
    local j = sel - 1
    while j > 0 and __menu_label(items[j]) == nil do j = j - 1 end
    sel = j
  end
  __kavoz_menu_selected = sel
  if btnp(0) or btnp(2) or btnp(4) then
    local arg = 0
    if btnp(2) then
      arg = 3
    elseif btnp(4) and btnp(1) then
      arg = 1
    end
    local e = items[sel]
    if e ~= nil and e[2] ~= nil then
      local r = e[2](arg)
      if sel >= 1 and sel <= 5 and arg == 3 and not r then
        __kavoz_menu_selected = 0
        __togglepausemenu()
      end
    end
  end
end

function __kavoz_menu_draw()
  __vm_menu_draw = true
  local bg, fg = black, white
  if __vm_bpp == 16 then bg = dark_blue end
  local fs, small = 16, __vm_width <= 128
  if small then
    fs = 4
    LANG = 1
  else
    LANG = svcget("$sys.lang") or 1
  end
  local w = 170 * __vm_width // 240
  local n = 0
  for i = 0, 8 do
    local e = __kavoz_menu_items[i]
    if __menu_label(e) ~= nil and e[2] ~= nil then n = n + 1 end
  end
  local h, step = 20 + 16 * n, 20
  if small then h, step = 8 + 10 * n, 10 end
  local x0 = (__vm_width - w) // 2
  local y0 = (__vm_height - h) // 2
  rectfill(x0, y0, x0 + w - 1, y0 + h - 1, bg)
  rect(x0 + 1, y0 + 1, x0 + w - 2, y0 + h - 2, fg)
  local y = y0 + 6
  for i = 0, 8 do
    local e = __kavoz_menu_items[i]
    local label = __menu_label(e)
    if label ~= nil and e[2] ~= nil then
      print(label, x0 + 8, y, fg, nil, fs)
      if i == __kavoz_menu_selected then
        line(x0 + 3, y + 1, x0 + 3, y + 5, fg)
        line(x0 + 4, y + 2, x0 + 4, y + 4, fg)
        pset(x0 + 5, y + 3, fg)
      end
      y = y + step
    end
  end
end
)LUA";

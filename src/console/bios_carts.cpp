// The two built-in BIOS carts, written in Lua and served as in-memory files.
#include "console/bios_carts.h"

// The default BIOS cart. _init builds the message once: the BIOS error (or nothing) after a wrap
// control. wrapctl clamps its count to 0..168 and writes it as one digit below 10, else as the
// single character with code 87 + count. On screens 128 wide or less the font size is 4 and the
// count 27; otherwise the count is width / 8 - 8, so 320 wide gives 32. Button 4 asks for the
// previous cart, and the cursor blinks 15 frames on and 15 off.
const char kavoz_PLAYBIOSLUASTR[] = R"LUA(-- kavoz default BIOS: error screen and relauncher
local fs = 8
local msg = ""
local frame = 0

local function wrapctl(chars)
  if chars > 168 then chars = 168 end
  if chars < 0 then chars = 0 end
  if chars < 10 then return "\6r" .. tostring(chars) end
  return "\6r" .. string.char(87 + chars)
end

function _init()
  local chars = __vm_width // 8 - 8
  if __vm_width <= 128 then
    fs = 4
    chars = 27
  end
  msg = wrapctl(chars) .. (__getbioserror() or "")
end

function _update()
  frame = frame + 1
  if btn(4) then
    if not __loadprevcart() then msg = "EIE: load app" end
  end
end

function _draw()
  cls()
  print("  Kavoz", __vm_width // 3, 24, white, nil, fs)
  print(">" .. msg, __vm_width // 6, 40, white, nil, fs)
  if frame % 30 < 15 then
    local x = 20 + (#msg + 2) * fs
    rectfill(x, 40, x + 3, 48, fs)
  end
  if __vm_auto_gen_rom then
    circ(__vm_width // 2, __vm_height // 2, __vm_height // 2 + 1, orange)
  end
end
)LUA";

// The cart browser. The menustyle setting is reduced modulo the style count, and with one style
// that always gives 1. Buttons 3/6 and 2/5 move the selection, clamped to 1..n, and button 0
// clears the message. Once 1 or 4 is pressed, started stays set and every later _update calls load
// with the selected cart. sel starts at 0, so that is an empty name until a cart is chosen.
const char kavoz_BIOSLUASTR[] = R"LUA(-- kavoz cart browser
versionstr = "1.0a"
local bg, fg, accent
local fs = 8
local styles = {"list"}
local style = 1
local carts = {}
local sel = 0
local msg = ""
local started = false
local frame = 0

local function basename(name)
  return (string.match(name, "([^/]*)$")) or name
end

local function selectcart(i)
  sel = i
  if carts[sel] ~= nil then msg = "load " .. basename(carts[sel]) end
end

function _init()
  bg, fg, accent = dark_blue, white, red
  if __vm_width <= 128 then fs = 4 end
  if type(__getsetting) == "function" then
    local s = tonumber(__getsetting("menustyle")) or 0
    style = (math.floor(s) % #styles) + 1
  end
  carts = __listcarts() or {}
  local err = __getbioserror()
  if err ~= nil and err ~= "" then msg = "\6rr" .. err end
end

function _update()
  frame = frame + 1
  local n = #carts
  if (btnp(3) or btnp(6)) and n > 0 then
    selectcart(sel < n and sel + 1 or n)
  end
  if (btnp(2) or btnp(5)) and n > 0 then
    selectcart(sel > 1 and sel - 1 or 1)
  end
  if btnp(0) then msg = "" end
  if btnp(1) or btnp(4) then
    msg = ""
    started = true
  end
  if started then load(carts[sel] or "") end
end

function _draw()
  cls(bg)
  spr(128, 1, 5, 6, 1)
  print("    kavoz", 20, 96, fg, nil, fs)
  if #carts == 0 then
    print("--no carts found--", fg)
  else
    print("left/right to select carts", fg)
  end
  print("", fg)
  local y = 128 * __vm_height // 240
  rectfill(0, y, __vm_width - 1, y + 5, bg)
  print("> " .. msg, 20, y, fg, nil, fs)
  if frame % 30 < 15 then
    local x = 20 + (#msg + 2) * 8
    rectfill(x, y, x + 3, y + 8, accent)
  end
  if __vm_auto_gen_rom then
    circ(__vm_width // 2, __vm_height // 2, __vm_height // 2 + 1, red)
  end
end
)LUA";

-- A plain Lua cart: a bouncing dot on the default 240x240 screen.
local x, y, dx, dy = 120, 120, 2, 1
function _update()
  x = x + dx; y = y + dy
  if x < 4 or x > 236 then dx = -dx end
  if y < 4 or y > 236 then dy = -dy end
end
function _draw()
  cls(1)
  circfill(x, y, 4, 8)
  print("kavoztool", 8, 8, 7)
end

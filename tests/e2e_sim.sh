#!/bin/sh
# End-to-end: a cart of the workspace plays a ROM on the test emulator core
# (a sim_*.so library copied beside it): the core starts, runs in step with
# the console, its frame is drawn centred on the screen and its sound is
# queued; a library outside the workspace is never loaded.
# Usage: e2e_sim.sh path/to/kavoztool path/to/test-core.so
set -u
[ $# -ge 2 ] || { echo "usage: $0 path/to/kavoztool path/to/core.so"; exit 2; }
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/support/e2e.sh"
e2e_tool "$1"
CORE="$2"
ROOT="$(mktemp -d /tmp/kavoz_sim_XXXXXX)"
trap 'rm -rf "$ROOT"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

mkdir -p "$ROOT/ws" "$ROOT/elsewhere"
cp "$CORE" "$ROOT/ws/sim_test.so"
cp "$CORE" "$ROOT/elsewhere/sim_other.so"
printf 'w=256 h=240 fmt=1 rate=32000 n=1066' > "$ROOT/ws/game.tst"
cat > "$ROOT/ws/simcart.kvz" <<CART
X-480x480_16
__lua__
usemod('sim')
local e, err = sim_eng_load('$ROOT/elsewhere/sim_other.so')
printh('outside: ' .. tostring(e) .. ' ' .. tostring(err))
printh('start: ' .. tostring(sim_start('game.tst')))
n = 0
function _update() sim_run() n = n + 1 end
function _draw()
  cls(0)
  sim_draw()
  if n == 20 then
    local i = sim_info()
    printh('core ' .. i.core .. ' ' .. i.width .. 'x' .. i.height .. ' ' .. i.fmt .. ' frames>=20 ' .. tostring(i.frames >= 20))
    printh('pixels ' .. pget(112, 120) .. ' ' .. pget(117, 122) .. ' ' .. pget(111, 120) .. ' ' .. pget(368, 360))
    printh('queued ' .. tostring(wave('L') > 0))
  end
end
CART

e2e_start "$ROOT" "$ROOT/out.txt" "$ROOT/out.txt" "$TOOL" -d "$ROOT/ws/" -r simcart.kvz
e2e_wait "$ROOT/out.txt" "queued " || { cat "$ROOT/out.txt"; fail "the cart did not reach frame 20"; }
e2e_stop "sim cart"
check() {
    grep -q -F -e "$1" "$ROOT/out.txt" || { cat "$ROOT/out.txt"; fail "missing: $1"; }
}
check "outside: nil bad engine file name (sim_*.so in the cart directory)"
check "start: true"
check "core tcore 256x240 rgb565 frames>=20 true"
# (0, 0) of the frame is 0x8000, (5, 2) is 0x8000 + 5 + 3 x 2; around it the cleared screen
check "pixels 32768 32779 0 0"
check "queued true"
e2e_no_sanitizer "sim cart" "$ROOT/out.txt"
echo "e2e sim ok"

#!/bin/sh
# End-to-end: a cart that asks for more memory than -m allows gets Lua's
# "not enough memory" error and the BIOS screen; the program stays up and
# ends cleanly on SIGTERM.
# Usage: e2e_memory.sh path/to/kavoztool
set -u
[ $# -ge 1 ] || { echo "usage: $0 path/to/kavoztool"; exit 2; }
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/support/e2e.sh"
e2e_tool "$1"
WS="$(mktemp -d /tmp/kavoz_memory_XXXXXX)"
trap 'rm -rf "$WS"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

cat > "$WS/hog.lua" <<'CART'
function _update()
  printh("hoarding")
  hoard = hoard or {}
  for i = 1, 200000 do hoard[#hoard + 1] = {i} end
end
function _draw() end
CART

log="$WS/log.txt"
e2e_start / "$log" "$log" "$TOOL" -d "$WS" -r hog.lua -m 32
e2e_wait "$log" "use Lua memory:\[32 MiB\]" || { cat "$log"; fail "-m 32 not taken"; }
e2e_wait "$log" "ERROR: Kavoz: not enough memory" || { cat "$log"; fail "no memory error"; }
e2e_wait "$log" "load cart .*__play_bios.lua" || { cat "$log"; fail "no BIOS after the memory error"; }
e2e_stop "hog.lua" TERM
grep -q "INFO: Kavoz: quit\.\.\." "$log" || { cat "$log"; fail "no orderly end"; }
e2e_no_sanitizer "hog.lua" "$log"
echo "e2e memory ok"

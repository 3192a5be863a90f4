#!/bin/sh
# End-to-end: a cart that never returns from its callback is ended cleanly by
# SIGTERM and by SIGINT (status 0, the orderly end logged), also when it
# catches the error it is stopped with and carries on.
# Usage: e2e_stuck.sh path/to/kavoztool
set -u
[ $# -ge 1 ] || { echo "usage: $0 path/to/kavoztool"; exit 2; }
case "$1" in
/*) TOOL="$1" ;;
*) TOOL="$(pwd)/$1" ;;
esac
[ -x "$TOOL" ] || { echo "FAIL: no program at $TOOL"; exit 1; }
HERE="$(cd "$(dirname "$0")" && pwd)"
WS="$(mktemp -d /tmp/kavoz_stuck_XXXXXX)"
trap 'rm -rf "$WS"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
. "$HERE/support/e2e.sh"

cat > "$WS/loop.lua" <<'CART'
function _update() printh("looping") while true do end end
function _draw() end
CART
cat > "$WS/stubborn.lua" <<'CART'
function _update()
  printh("looping")
  while true do pcall(function() while true do end end) end
end
function _draw() end
CART

# $1 cart, $2 signal, $3 what the log must show besides status 0.
stop_stuck() {
    log="$WS/$1.$2.txt"
    e2e_start / "$log" "$log" "$TOOL" -d "$WS" -r "$1"
    e2e_wait "$log" "looping" || { cat "$log"; fail "$1 never started"; }
    e2e_stop "$1 (SIG$2)" "$2"
    grep -q "$3" "$log" || { cat "$log"; fail "$1: no '$3' after SIG$2"; }
    e2e_no_sanitizer "$1" "$log"
}

stop_stuck loop.lua TERM "INFO: Kavoz: quit\.\.\."
stop_stuck loop.lua INT "INFO: Kavoz: quit\.\.\."
stop_stuck stubborn.lua TERM "quit inside a frame"
echo "e2e stuck ok"

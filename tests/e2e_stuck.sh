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
WS="$(mktemp -d /tmp/kavoz_stuck_XXXXXX)"
trap 'rm -rf "$WS"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
fail() { echo "FAIL: $*"; exit 1; }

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

# $1 cart, $2 signal, $3 what the log must show besides the orderly end.
stop_stuck() {
    log="$WS/$1.$2.txt"
    (cd / && exec timeout -k 5 120 "$TOOL" -d "$WS" -r "$1") > "$log" 2>&1 &
    pid=$!
    i=0
    while ! grep -q "looping" "$log" 2>/dev/null && [ $i -lt 600 ]; do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
        i=$((i + 1))
    done
    grep -q "looping" "$log" || { cat "$log"; fail "$1 never started"; }
    sleep 0.5
    kill -"$2" $pid
    # Ended within about ten seconds even on a slow, sanitized build.
    i=0
    while kill -0 $pid 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    if kill -0 $pid 2>/dev/null; then kill -KILL $pid; cat "$log"; fail "$1 still running after SIG$2"; fi
    wait $pid
    st=$?
    [ $st -eq 0 ] || { cat "$log"; fail "$1: status $st after SIG$2"; }
    grep -q "$3" "$log" || { cat "$log"; fail "$1: no '$3' after SIG$2"; }
    if grep -q "Sanitizer\|runtime error" "$log"; then cat "$log"; fail "sanitizer report ($1)"; fi
}

stop_stuck loop.lua TERM "INFO: Kavoz: quit\.\.\."
stop_stuck loop.lua INT "INFO: Kavoz: quit\.\.\."
stop_stuck stubborn.lua TERM "quit inside a frame"
echo "e2e stuck ok"

#!/bin/sh
# End-to-end run of the real program, headless: the command line echo, the
# ROM build mode and its exit statuses, and an interactive run ended by SIGTERM.
# Usage: e2e_kavoztool.sh path/to/kavoztool
set -u
TOOL="$1"
WS="$(mktemp -d /tmp/kavoz_e2e_XXXXXX)"
trap 'rm -rf "$WS"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
fail() { echo "FAIL: $*"; exit 1; }

cat > "$WS/game.kvz" <<'CART'
kavoz-PICO8
__lua__
function _draw() cls(1) end
CART
printf 'function _draw() cls(2) end\n' > "$WS/plain.lua"

# ROM build mode: beside the cart, into a given path, and the failures.
"$TOOL" -d "$WS/" -r game.kvz -b > "$WS/out.txt" 2>&1; st=$?
[ $st -eq 0 ] || { cat "$WS/out.txt"; fail "build beside the cart: status $st"; }
[ -s "$WS/game.kvz.rom" ] || fail "no game.kvz.rom"
grep -q '^0:' "$WS/out.txt" || fail "no argument echo"
grep -q 'use rom file:\[game.kvz\]' "$WS/out.txt" || fail "no rom file line"

"$TOOL" -d"$WS/" -Rgame.kvz -B"$WS/other.rom" -r plain.lua > /dev/null 2>&1; st=$?
[ $st -eq 0 ] || fail "build into a path: status $st"
cmp -s "$WS/other.rom" "$WS/game.kvz.rom" || fail "options after -b were read"

"$TOOL" -d "$WS/" -r plain.lua -b > /dev/null 2>&1; st=$?
[ $st -eq 255 ] || fail "plain Lua cart builds: status $st"
"$TOOL" -d "$WS/" -r missing.kvz -b > /dev/null 2>&1; st=$?
[ $st -eq 255 ] || fail "missing cart builds: status $st"

# Interactive: runs until SIGTERM, then ends with status 0.
"$TOOL" -d "$WS/" -r plain.lua -f > "$WS/run.txt" 2>&1 &
pid=$!
# Wait for start-up (slow under the sanitizers and a busy machine), then run ~1 s.
i=0
while ! grep -q "load plain.lua" "$WS/run.txt" 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
sleep 1
kill -0 $pid 2>/dev/null || { cat "$WS/run.txt"; fail "the program ended early"; }
kill -TERM $pid
i=0
while kill -0 $pid 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; fail "no end after SIGTERM"; fi
wait $pid; st=$?
[ $st -eq 0 ] || { cat "$WS/run.txt"; fail "SIGTERM status $st"; }
grep -q "use dir $WS/" "$WS/run.txt" || { cat "$WS/run.txt"; fail "no 'use dir' line"; }
grep -q "load plain.lua" "$WS/run.txt" || fail "no 'load' line"
echo "e2e ok"

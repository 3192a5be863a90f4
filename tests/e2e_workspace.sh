#!/bin/sh
# End-to-end: the program placed as build/kavoztool finds the Resources/
# workspace beside build/ by itself, whatever directory it is started from
# and whatever path it is started by (also through a symbolic link), and a
# ROM build of a cart without a ROM form says why it failed.
# Usage: e2e_workspace.sh path/to/kavoztool
set -u
[ $# -ge 1 ] || { echo "usage: $0 path/to/kavoztool"; exit 2; }
case "$1" in
/*) TOOL="$1" ;;
*) TOOL="$(pwd)/$1" ;;
esac
[ -x "$TOOL" ] || { echo "FAIL: no program at $TOOL"; exit 1; }
ROOT="$(mktemp -d /tmp/kavoz_ws_XXXXXX)"
trap 'rm -rf "$ROOT"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
LIMIT=120
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$ROOT/checkout/build" "$ROOT/checkout/Resources" "$ROOT/links"
cp "$TOOL" "$ROOT/checkout/build/kavoztool"
ln -s "$ROOT/checkout/build/kavoztool" "$ROOT/links/kt"
cat > "$ROOT/checkout/Resources/codetest.kvz" <<'CART'
kavoz-PICO8
__lua__
function _init() printh("found " .. 6 * 7) end
function _draw() cls(2) end
CART

# $1 log, then the program path: runs it from / for about a second and ends
# it with SIGTERM (status 0 expected).
run_from_root() {
    log="$1"
    (cd / && exec timeout -k 5 "$LIMIT" "$2") > "$log" 2>&1 &
    pid=$!
    i=0
    while ! grep -q "found 42" "$log" 2>/dev/null && [ $i -lt 600 ]; do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
        i=$((i + 1))
    done
    kill -TERM $pid 2>/dev/null
    i=0
    while kill -0 $pid 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
    if kill -0 $pid 2>/dev/null; then kill -KILL $pid; fail "no end after SIGTERM ($2)"; fi
    wait $pid
    st=$?
    grep -q "found 42" "$log" || { cat "$log"; fail "the workspace cart did not run ($2)"; }
    grep -q "use dir $ROOT/checkout/Resources/" "$log" || { cat "$log"; fail "wrong workspace ($2)"; }
    [ $st -eq 0 ] || { cat "$log"; fail "status $st ($2)"; }
}

run_from_root "$ROOT/direct.txt" "$ROOT/checkout/build/kavoztool"
run_from_root "$ROOT/link.txt" "$ROOT/links/kt"
[ -s "$ROOT/checkout/Resources/codetest.kvz.rom" ] || fail "no ROM beside the default cart"

# A plain Lua cart has no ROM form: the build fails and says why.
printf 'function _draw() end\n' > "$ROOT/checkout/Resources/plain.lua"
(cd / && timeout -k 5 "$LIMIT" "$ROOT/checkout/build/kavoztool" -r plain.lua -b) > "$ROOT/plain.txt" 2>&1
st=$?
[ $st -eq 255 ] || { cat "$ROOT/plain.txt"; fail "ROM build of a plain Lua cart: status $st"; }
grep -q "names no display spec" "$ROOT/plain.txt" || { cat "$ROOT/plain.txt"; fail "no reason for the failed build"; }

# A cart whose code does not compile: the reason names the section and line.
printf 'kavoz-PICO8\n__lua__\nx = 1\n\nfunction f( return end\n' > "$ROOT/checkout/Resources/bad.kvz"
(cd / && timeout -k 5 "$LIMIT" "$ROOT/checkout/build/kavoztool" -r bad.kvz -b) > "$ROOT/bad.txt" 2>&1
[ $? -eq 255 ] || { cat "$ROOT/bad.txt"; fail "ROM build of a broken cart did not fail"; }
grep -q "compile error in __lua__ at line 3" "$ROOT/bad.txt" || { cat "$ROOT/bad.txt"; fail "no compile reason"; }
echo "e2e workspace ok"

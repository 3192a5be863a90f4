#!/bin/sh
# End-to-end runs of the real program, headless: the command line echo, the
# ROM build mode and its exit statuses, ROMs that load and run, and
# interactive runs (a plain Lua cart and the shipped workspace with its
# default cart) ended by SIGTERM.
# Usage: e2e_kavoztool.sh path/to/kavoztool
# Every run is bounded in time, and the result does not depend on the
# directory the script is started from.
set -u
[ $# -ge 1 ] || { echo "usage: $0 path/to/kavoztool"; exit 2; }
case "$1" in
/*) TOOL="$1" ;;
*) TOOL="$(pwd)/$1" ;;
esac
[ -x "$TOOL" ] || { echo "FAIL: no program at $TOOL"; exit 1; }
HERE="$(cd "$(dirname "$0")" && pwd)"
SHIPPED="$HERE/../Resources"
WS="$(mktemp -d /tmp/kavoz_e2e_XXXXXX)"
trap 'rm -rf "$WS"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# Slow under the sanitizers and on a busy machine, but never endless.
LIMIT=120
fail() { echo "FAIL: $*"; exit 1; }

# The program, started from another directory, with a time limit.
tool() { (cd / && timeout -k 5 "$LIMIT" "$TOOL" "$@"); }

# Starts the program in the background, waits for the line "load <cart>",
# lets it run about a second, ends it with SIGTERM and expects status 0.
# $1 log file, then the program's arguments.
run_a_second() {
    log="$1"
    shift
    (cd / && exec timeout -k 5 "$LIMIT" "$TOOL" "$@") > "$log" 2>&1 &
    pid=$!
    i=0
    while ! grep -q "INFO: Kavoz: load " "$log" 2>/dev/null && [ $i -lt 600 ]; do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
        i=$((i + 1))
    done
    sleep 1
    kill -0 $pid 2>/dev/null || { cat "$log"; fail "the program ended early ($*)"; }
    # timeout hands SIGTERM on to the program.
    kill -TERM $pid
    i=0
    while kill -0 $pid 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
    if kill -0 $pid 2>/dev/null; then kill -KILL $pid; fail "no end after SIGTERM ($*)"; fi
    wait $pid
    st=$?
    [ $st -eq 0 ] || { cat "$log"; fail "SIGTERM status $st ($*)"; }
    if grep -q "Sanitizer\|runtime error" "$log"; then cat "$log"; fail "sanitizer report ($*)"; fi
    grep -q "INFO: Kavoz: quit\.\.\." "$log" || { cat "$log"; fail "no orderly end ($*)"; }
}

# The log of a run shows that the cart ran and the VM never went to the BIOS cart.
no_bios_fallback() {
    grep -q "__play_bios.lua\|__Kavoz-BIOS.lua" "$1" && { cat "$1"; fail "$2 fell back to the BIOS cart"; }
    grep -q "cart load Lua exec code error\|LoadBiosCart Err" "$1" && { cat "$1"; fail "$2 raised an error"; }
    return 0
}

cat > "$WS/game.kvz" <<'CART'
kavoz-PICO8
__lua__
function _init() printh("game init " .. 6 * 7) end
function _draw() cls(1) end
CART
cat > "$WS/broken.kvz" <<'CART'
kavoz-PICO8
__lua__
function _init( end
CART
printf 'function _draw() cls(2) end\n' > "$WS/plain.lua"

# ROM build mode: beside the cart, into a given path, and the failures.
tool -d "$WS/" -r game.kvz -b > "$WS/out.txt" 2>&1; st=$?
[ $st -eq 0 ] || { cat "$WS/out.txt"; fail "build beside the cart: status $st"; }
[ -s "$WS/game.kvz.rom" ] || fail "no game.kvz.rom"
grep -q '^0:' "$WS/out.txt" || fail "no argument echo"
grep -q 'use rom file:\[game.kvz\]' "$WS/out.txt" || fail "no rom file line"

tool -d"$WS/" -Rgame.kvz -B"$WS/other.rom" -r plain.lua > /dev/null 2>&1; st=$?
[ $st -eq 0 ] || fail "build into a path: status $st"
cmp -s "$WS/other.rom" "$WS/game.kvz.rom" || fail "options after -b were read"

tool -d "$WS/" -r plain.lua -b > /dev/null 2>&1; st=$?
[ $st -eq 255 ] || fail "plain Lua cart builds: status $st"
tool -d "$WS/" -r missing.kvz -b > /dev/null 2>&1; st=$?
[ $st -eq 255 ] || fail "missing cart builds: status $st"

# Code that does not compile: status 255 and no ROM anywhere.
tool -d "$WS/" -r broken.kvz -b "$WS/broken.rom" > "$WS/broken.txt" 2>&1; st=$?
[ $st -eq 255 ] || { cat "$WS/broken.txt"; fail "broken cart builds: status $st"; }
for f in broken.rom broken.rom.tmp broken.kvz.rom broken.kvz.rom.tmp; do
    [ -e "$WS/$f" ] && fail "broken cart left $f"
done
grep -q 'ROM GEN FAIL' "$WS/broken.txt" || { cat "$WS/broken.txt"; fail "no ROM GEN FAIL line"; }

# The built ROM loads and runs.
run_a_second "$WS/rom.txt" -d "$WS/" -r game.kvz.rom
grep -q "game init 42" "$WS/rom.txt" || { cat "$WS/rom.txt"; fail "the ROM's code did not run"; }
no_bios_fallback "$WS/rom.txt" "game.kvz.rom"

# Interactive: a plain Lua cart runs until SIGTERM, then ends with status 0.
run_a_second "$WS/run.txt" -d "$WS/" -r plain.lua -f
grep -q "use dir $WS/" "$WS/run.txt" || { cat "$WS/run.txt"; fail "no 'use dir' line"; }
grep -q "load plain.lua" "$WS/run.txt" || fail "no 'load' line"
no_bios_fallback "$WS/run.txt" "plain.lua"

# The shipped workspace with the default cart (a copy: the run writes its ROM).
mkdir "$WS/shipped"
cp -R "$SHIPPED/." "$WS/shipped/"
rm -f "$WS/shipped/"*.rom
run_a_second "$WS/default.txt" -d "$WS/shipped/"
grep -q "load codetest.kvz" "$WS/default.txt" || { cat "$WS/default.txt"; fail "codetest.kvz is not the default cart"; }
[ -s "$WS/shipped/codetest.kvz.rom" ] || { cat "$WS/default.txt"; fail "no codetest.kvz.rom beside the cart"; }
grep -q "codetest: {" "$WS/default.txt" || { cat "$WS/default.txt"; fail "codetest.kvz did not start"; }
no_bios_fallback "$WS/default.txt" "codetest.kvz"
echo "e2e ok"

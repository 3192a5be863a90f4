#!/bin/sh
# End-to-end runs of the real program, headless: the command line echo, the
# ROM build mode and its exit statuses, ROMs that load and run, and
# interactive runs (a plain Lua cart and the shipped workspace with its
# default cart) ended by SIGTERM, and the run that waits for a debugger (-x).
# A part may be named to run it alone: "build" (ROM build mode and the built
# ROM), "runs" (the interactive runs) or "wait" (the -x run, which needs the
# debugger's port to itself).
# Usage: e2e_kavoztool.sh path/to/kavoztool [build|runs|wait]
# Every run is bounded in time, and the result does not depend on the
# directory the script is started from.
set -u
[ $# -ge 1 ] || { echo "usage: $0 path/to/kavoztool"; exit 2; }
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/support/e2e.sh"
e2e_tool "$1"
PART="${2:-all}"
part() { [ "$PART" = all ] || [ "$PART" = "$1" ]; }
SHIPPED="$HERE/../Resources"
WS="$(mktemp -d /tmp/kavoz_e2e_XXXXXX)"
trap 'rm -rf "$WS"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# Slow under the sanitizers and on a busy machine, but never endless.
E2E_LIMIT=120

# The program, started from another directory, with a time limit.
tool() { (cd / && timeout -k 5 "$E2E_LIMIT" "$TOOL" "$@"); }

# Starts the program in the background, waits for the log line $2 (a cart
# prints it once it has run some frames), ends it with SIGTERM and expects
# status 0 and an orderly end. $1 log file, $2 the line, then the program's
# arguments.
run_until() {
    log="$1"
    line="$2"
    shift 2
    e2e_start / "$log" "$log" "$TOOL" "$@"
    e2e_wait "$log" "$line" || { cat "$log"; fail "no line '$line' ($*)"; }
    e2e_stop "$*"
    e2e_no_sanitizer "$*" "$log"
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
n = 0
function _update() n = n + 1 if n == 30 then printh("frame " .. n) end end
function _draw() cls(1) end
CART
cat > "$WS/broken.kvz" <<'CART'
kavoz-PICO8
__lua__
function _init( end
CART
cat > "$WS/plain.lua" <<'CART'
n = 0
function _update() n = n + 1 if n == 30 then printh("frame " .. n) end end
function _draw() cls(2) end
CART
# What it was started with (-a) and its first frames.
cat > "$WS/arg.lua" <<'CART'
printh("arg [" .. stat(6) .. "]")
n = 0
function _update() n = n + 1 if n == 30 then printh("frame " .. n) end end
function _draw() cls(3) end
CART

if part wait; then
    # -x: the cart stops before its first line and waits for the debugger;
    # the end still comes in order.
    e2e_start / "$WS/debug.txt" "$WS/debug.txt" "$TOOL" -d "$WS/" -r arg.lua -x -a dbg
    e2e_wait "$WS/debug.txt" "waiting for client's request on TCPPORT:3563" || { cat "$WS/debug.txt"; fail "-x: no wait"; }
    grep -q "^use XLUADBG wait$" "$WS/debug.txt" || { cat "$WS/debug.txt"; fail "-x: no 'use XLUADBG wait' line"; }
    grep -q "^arg \[" "$WS/debug.txt" && { cat "$WS/debug.txt"; fail "-x: the cart ran before a debugger came"; }
    # A second program finds the debugger's port taken: it warns (a WARN
    # line) and runs its cart without a debugger.
    first=$E2E_PID
    e2e_start / "$WS/second.txt" "$WS/second.txt" "$TOOL" -d "$WS/" -r plain.lua
    second=$E2E_PID
    e2e_wait "$WS/second.txt" "frame 30" || { cat "$WS/second.txt"; kill -TERM "$first"; fail "second program: no frames"; }
    grep -q "WARN: .*bind socket error: .*no debugger for this program on port 3563" "$WS/second.txt" ||
        { cat "$WS/second.txt"; kill -TERM "$first"; fail "second program: no warning about the debugger's port"; }
    e2e_stop "second program"
    e2e_no_sanitizer "second program" "$WS/second.txt"
    E2E_PID=$first e2e_out="$WS/debug.txt" e2e_err="$WS/debug.txt"
    e2e_stop "-x"
    e2e_no_sanitizer "-x" "$WS/debug.txt"
    grep -q "INFO: Kavoz: quit\.\.\." "$WS/debug.txt" || { cat "$WS/debug.txt"; fail "no orderly end (-x)"; }
fi

if part build; then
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

    # -h prints the usage text and echoes the arguments again, and start-up
    # goes on with the options after it: here a ROM build.
    tool -h -d "$WS/" -r game.kvz -b "$WS/help.rom" > "$WS/help.txt" 2>&1; st=$?
    [ $st -eq 0 ] || { cat "$WS/help.txt"; fail "-h then -b: status $st"; }
    [ -s "$WS/help.rom" ] || { cat "$WS/help.txt"; fail "-h: the options after it were not read"; }
    [ "$(grep -c -x "usage: kavoz \[options\]" "$WS/help.txt")" -eq 1 ] || { cat "$WS/help.txt"; fail "-h: usage text not printed once"; }
    for opt in "-d romdir" "-r kvz" "-a arg" "-b outfile" "-x"; do
        grep -q "^  $opt " "$WS/help.txt" || { cat "$WS/help.txt"; fail "-h: usage text lacks $opt"; }
    done
    [ "$(grep -c -F -x "0:$TOOL" "$WS/help.txt")" -eq 2 ] || { cat "$WS/help.txt"; fail "-h: the arguments are not echoed twice"; }
    [ "$(grep -c -F -x "7:$WS/help.rom" "$WS/help.txt")" -eq 2 ] || { cat "$WS/help.txt"; fail "-h: the last argument is not echoed twice"; }
    # A size -m cannot use is an error naming the option: status 2, nothing runs.
    for v in 0 12x 2000000 -3; do
        tool -d "$WS/" -r arg.lua -m "$v" > "$WS/mem.txt" 2> "$WS/mem.err"; st=$?
        [ $st -eq 2 ] || { cat "$WS/mem.txt" "$WS/mem.err"; fail "-m $v: status $st"; }
        grep -q -F "bad value \"$v\" for -m" "$WS/mem.err" || { cat "$WS/mem.err"; fail "-m $v: no error naming -m"; }
        grep -q "^arg \[\|use dir" "$WS/mem.txt" && { cat "$WS/mem.txt"; fail "-m $v: the program went on"; }
    done

    # The built ROM loads and runs.
    run_until "$WS/rom.txt" "frame 30" -d "$WS/" -r game.kvz.rom
    grep -q "game init 42" "$WS/rom.txt" || { cat "$WS/rom.txt"; fail "the ROM's code did not run"; }
    no_bios_fallback "$WS/rom.txt" "game.kvz.rom"
fi

if part runs; then

    # Interactive: a plain Lua cart runs until SIGTERM, then ends with status 0.
    run_until "$WS/run.txt" "frame 30" -d "$WS/" -r plain.lua -f
    grep -q "use dir $WS/" "$WS/run.txt" || { cat "$WS/run.txt"; fail "no 'use dir' line"; }
    grep -q "load plain.lua" "$WS/run.txt" || fail "no 'load' line"
    no_bios_fallback "$WS/run.txt" "plain.lua"
    # -h does not end the program: the cart named after it runs.
    run_until "$WS/help_run.txt" "frame 30" -h -d "$WS/" -r plain.lua
    grep -q -x "usage: kavoz \[options\]" "$WS/help_run.txt" || { cat "$WS/help_run.txt"; fail "-h run: no usage text"; }
    no_bios_fallback "$WS/help_run.txt" "plain.lua after -h"

    # A cart whose code does not compile: its error is logged once, naming the
    # file and the file's line, and the BIOS cart takes over.
    e2e_start / "$WS/broken_run.txt" "$WS/broken_run.txt" "$TOOL" -d "$WS/" -r broken.kvz
    e2e_wait "$WS/broken_run.txt" "__play_bios.lua" || { cat "$WS/broken_run.txt"; fail "broken.kvz: no BIOS"; }
    e2e_stop "broken.kvz"
    e2e_no_sanitizer "broken.kvz" "$WS/broken_run.txt"
    [ "$(grep -c "cart load Lua exec code error: broken.kvz:3: <name> or '...' expected near 'end'" "$WS/broken_run.txt")" -eq 1 ] ||
        { cat "$WS/broken_run.txt"; fail "broken.kvz: the error is not logged once with its file line"; }
    grep -q '\[string "' "$WS/broken_run.txt" && { cat "$WS/broken_run.txt"; fail "broken.kvz: a chunk name in a message"; }

    # The shipped workspace with the default cart (a copy: the run writes its ROM).
    mkdir "$WS/shipped"
    cp -R "$SHIPPED/." "$WS/shipped/"
    rm -f "$WS/shipped/"*.rom
    run_until "$WS/default.txt" "codetest: {" -d "$WS/shipped/"
    grep -q "load codetest.kvz" "$WS/default.txt" || { cat "$WS/default.txt"; fail "codetest.kvz is not the default cart"; }
    [ -s "$WS/shipped/codetest.kvz.rom" ] || { cat "$WS/default.txt"; fail "no codetest.kvz.rom beside the cart"; }
    grep -q "codetest: {" "$WS/default.txt" || { cat "$WS/default.txt"; fail "codetest.kvz did not start"; }
    no_bios_fallback "$WS/default.txt" "codetest.kvz"
    # -a hands the cart its argument.
    run_until "$WS/arg.txt" "frame 30" -d "$WS/" -r arg.lua -a "two words"
    grep -q "^arg \[two words\]$" "$WS/arg.txt" || { cat "$WS/arg.txt"; fail "-a: the cart did not get its argument"; }
    grep -q "^use rom arg:\[two words\]$" "$WS/arg.txt" || { cat "$WS/arg.txt"; fail "-a: no 'use rom arg' line"; }
    no_bios_fallback "$WS/arg.txt" "arg.lua"
fi
echo "e2e $PART ok"

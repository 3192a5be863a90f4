#!/bin/sh
# End-to-end frames of the real program, headless: SDL's dummy video driver
# saves every presented window frame as SDL_window<id>-<8-digit count>.bmp in
# the current directory. For each picture the checker writes a cart; the
# program runs it for a while and is ended by SIGTERM. The end must be orderly
# (status 0, the VM and the host closed, nothing from the sanitizers on
# standard error) and the last saved frame must show the picture.
# Usage: e2e_frame.sh path/to/kavoztool path/to/kavoz_frame_check
set -u
[ $# -ge 2 ] || { echo "usage: $0 path/to/kavoztool path/to/kavoz_frame_check"; exit 2; }
TOOL="$1"
CHECK="$2"
WS="$(mktemp -d /tmp/kavoz_e2e_frame_XXXXXX)"
trap 'rm -rf "$WS"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy SDL_VIDEO_DUMMY_SAVE_FRAMES=1

# $1 picture name, $2 cart file name.
run_picture() {
    pic="$1"
    cart="$2"
    dir="$WS/$pic"
    mkdir "$dir" || fail "no directory $dir"
    "$CHECK" cart "$pic" "$dir/$cart" || fail "cart $cart not written"
    (cd "$dir" && exec timeout -k 5 120 "$TOOL" -d "$dir/" -r "$cart") > "$dir/out.txt" 2> "$dir/err.txt" &
    pid=$!
    i=0
    while ! grep -q "INFO: Kavoz: load $cart" "$dir/out.txt" 2>/dev/null && [ $i -lt 600 ]; do
        kill -0 $pid 2>/dev/null || break
        sleep 0.1
        i=$((i + 1))
    done
    # Long enough for the cart's frames to reach the window a good many times.
    sleep 1.5
    kill -0 $pid 2>/dev/null || { cat "$dir/out.txt" "$dir/err.txt"; fail "$pic: the program ended early"; }
    kill -TERM $pid
    i=0
    while kill -0 $pid 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
    if kill -0 $pid 2>/dev/null; then kill -KILL $pid; fail "$pic: no end after SIGTERM"; fi
    wait $pid
    st=$?
    [ $st -eq 0 ] || { cat "$dir/out.txt" "$dir/err.txt"; fail "$pic: SIGTERM status $st"; }
    if grep -q "Sanitizer\|runtime error\|^==[0-9]*==" "$dir/err.txt"; then
        cat "$dir/err.txt"
        fail "$pic: sanitizer report"
    fi
    grep -q "__play_bios.lua\|__Kavoz-BIOS.lua\|Lua exec code error" "$dir/out.txt" &&
        { cat "$dir/out.txt"; fail "$pic: the cart did not run"; }
    # The orderly end, in this order: the VM and its cart, the host's sound, SDL.
    ends="$(sed -n 's/.*INFO: Kavoz: \(single_kavoz_del\|resetting state\|close audio\|SDL quit\.\.\.\|quit\.\.\.\).*/\1/p' \
        "$dir/out.txt" | sed -n '/single_kavoz_del/,$p' | tr '\n' '|')"
    [ "$ends" = "single_kavoz_del|resetting state|close audio|SDL quit...|quit...|" ] ||
        { cat "$dir/out.txt"; fail "$pic: no orderly end ($ends)"; }
    last="$(ls "$dir" | grep '^SDL_window[0-9]*-[0-9]*\.bmp$' | sort | tail -n 1)"
    [ -n "$last" ] || { ls "$dir"; fail "$pic: no saved frame"; }
    "$CHECK" verify "$pic" "$dir/$last" || fail "$pic: the window frame $last"
}

run_picture grid grid.lua
run_picture pico8 pico8.kvz
run_picture gifgrid gifgrid.lua

# A cart that never returns from its frame, flipping forever: SIGTERM still
# ends it with status 0, sound closed and no sanitizer report.
mkdir "$WS/loop"
printf 'function _draw()\n  while true do cls(3) flip() end\nend\n' > "$WS/loop/loop.lua"
(cd "$WS/loop" && SDL_VIDEO_DUMMY_SAVE_FRAMES=0 exec timeout -k 5 120 "$TOOL" -d "$WS/loop/" -r loop.lua) \
    > "$WS/loop/out.txt" 2> "$WS/loop/err.txt" &
pid=$!
i=0
while ! grep -q "INFO: Kavoz: load loop.lua" "$WS/loop/out.txt" 2>/dev/null && [ $i -lt 600 ]; do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
    i=$((i + 1))
done
sleep 1
kill -TERM $pid
i=0
while kill -0 $pid 2>/dev/null && [ $i -lt 300 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; fail "loop: no end after SIGTERM"; fi
wait $pid
st=$?
[ $st -eq 0 ] || { cat "$WS/loop/out.txt" "$WS/loop/err.txt"; fail "loop: SIGTERM status $st"; }
grep -q "Sanitizer\|runtime error\|^==[0-9]*==" "$WS/loop/err.txt" && { cat "$WS/loop/err.txt"; fail "loop: sanitizer report"; }
# The cart is stopped inside its frame (its Lua state gets an error) and the
# program ends in order; or, failing that, the host ends it inside the frame.
grep -q "INFO: Kavoz: quit\.\.\.\|INFO: Kavoz: quit inside a frame" "$WS/loop/out.txt" ||
    { cat "$WS/loop/out.txt"; fail "loop: no end"; }
grep -q "INFO: Kavoz: close audio" "$WS/loop/out.txt" || { cat "$WS/loop/out.txt"; fail "loop: sound not closed"; }
echo "e2e frame ok"

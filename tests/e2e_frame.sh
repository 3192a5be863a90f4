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
HERE="$(cd "$(dirname "$0")" && pwd)"
WS="$(mktemp -d /tmp/kavoz_e2e_frame_XXXXXX)"
trap 'rm -rf "$WS"' EXIT
. "$HERE/support/e2e.sh"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy SDL_VIDEO_DUMMY_SAVE_FRAMES=1

# $1 picture name, $2 cart file name.
run_picture() {
    pic="$1"
    cart="$2"
    dir="$WS/$pic"
    mkdir "$dir" || fail "no directory $dir"
    "$CHECK" cart "$pic" "$dir/$cart" || fail "cart $cart not written"
    e2e_start "$dir" "$dir/out.txt" "$dir/err.txt" "$TOOL" -d "$dir/" -r "$cart"
    # The cart says when 30 frames ran; the window has shown them by then.
    e2e_wait "$dir/out.txt" "^frame 30$" || { cat "$dir/out.txt" "$dir/err.txt"; fail "$pic: 30 frames never ran"; }
    e2e_wait_files "$dir" '^SDL_window[0-9]*-[0-9]*\.bmp$' 1 || { ls "$dir"; fail "$pic: no saved frame"; }
    e2e_stop "$pic"
    e2e_no_sanitizer "$pic" "$dir/err.txt"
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
printf 'function _draw()\n  printh("in the loop")\n  while true do cls(3) flip() end\nend\n' > "$WS/loop/loop.lua"
export SDL_VIDEO_DUMMY_SAVE_FRAMES=0
e2e_start "$WS/loop" "$WS/loop/out.txt" "$WS/loop/err.txt" "$TOOL" -d "$WS/loop/" -r loop.lua
e2e_wait "$WS/loop/out.txt" "^in the loop$" || { cat "$WS/loop/out.txt"; fail "loop: the cart never reached its loop"; }
e2e_stop loop
e2e_no_sanitizer loop "$WS/loop/err.txt"
# The cart is stopped inside its frame (its Lua state gets an error) and the
# program ends in order; or, failing that, the host ends it inside the frame.
grep -q "INFO: Kavoz: quit\.\.\.\|INFO: Kavoz: quit inside a frame" "$WS/loop/out.txt" ||
    { cat "$WS/loop/out.txt"; fail "loop: no end"; }
grep -q "INFO: Kavoz: close audio" "$WS/loop/out.txt" || { cat "$WS/loop/out.txt"; fail "loop: sound not closed"; }
echo "e2e frame ok"

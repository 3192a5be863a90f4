#!/bin/sh
# A vector scene in the real program, headless: the checker writes a 32-bpp
# cart that draws with the vg module straight into the screen; the program
# runs it until it has shown 30 frames and is ended by SIGTERM. The end must
# be orderly and the last window frame that SDL's dummy driver saved must
# show the scene the checker works out.
# Usage: e2e_vg.sh path/to/kavoztool path/to/kavoz_vg_frame_check
set -u
[ $# -ge 2 ] || { echo "usage: $0 path/to/kavoztool path/to/kavoz_vg_frame_check"; exit 2; }
TOOL="$1"
CHECK="$2"
HERE="$(cd "$(dirname "$0")" && pwd)"
WS="$(mktemp -d /tmp/kavoz_e2e_vg_XXXXXX)"
trap 'rm -rf "$WS"' EXIT
. "$HERE/support/e2e.sh"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy SDL_VIDEO_DUMMY_SAVE_FRAMES=1

"$CHECK" cart "$WS/scene.kvz" || fail "cart not written"
e2e_start "$WS" "$WS/out.txt" "$WS/err.txt" "$TOOL" -d "$WS/" -r scene.kvz
e2e_wait "$WS/out.txt" "^frame 30$" || { cat "$WS/out.txt" "$WS/err.txt"; fail "30 frames never ran"; }
e2e_wait_files "$WS" '^SDL_window[0-9]*-[0-9]*\.bmp$' 1 || { ls "$WS"; fail "no saved frame"; }
e2e_stop vg
e2e_no_sanitizer vg "$WS/err.txt"
grep -q "__play_bios.lua\|__Kavoz-BIOS.lua\|Lua exec code error" "$WS/out.txt" &&
    { cat "$WS/out.txt"; fail "the cart did not run"; }
grep -q "KAVOZ_THORVG_THREAD_CNT:2" "$WS/out.txt" || { cat "$WS/out.txt"; fail "the engine did not start"; }
last="$(ls "$WS" | grep '^SDL_window[0-9]*-[0-9]*\.bmp$' | sort | tail -n 1)"
"$CHECK" verify "$WS/$last" || fail "the window frame $last"
echo "e2e vg ok"

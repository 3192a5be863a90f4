#!/bin/sh
# Documents that break the vector renderer, in the real program, headless:
# an SVG on which librsvg panics (an feTile whose input has an empty
# region: a Rust panic aborts the process that draws it), a Lottie
# animation whose frame never comes and an SVG whose drawing takes memory
# without end (the renderer's fault switch stands for such documents). Each
# cart draws a plain shape, two good SVGs loaded before the bad document
# (the renderers are shared: one of them is in the bad document's), the bad
# document and, once that has failed, a third good SVG; it moves the first
# two then, so that they are drawn anew, writes cart data before the bad
# document and saves it 40 frames later. The renderer must be ended with the
# reason in a WARN line, the program go on drawing (the cart reads the green
# of the three good SVGs back from the screen), the cart data be saved and
# the program end in order on SIGTERM. A document fails once its faults
# come three times in a row, and the WARN line names it.
# The program runs from the test's folder with the tests' renderer beside
# it (the program starts the renderer it finds there); each case is a row
# of its own, bounded, that names itself when it fails.
# Usage: e2e_renderer.sh path/to/kavoztool path/to/kavoz_faulty_renderer fetile|hang|hog|term
set -u
[ $# -ge 3 ] || { echo "usage: $0 path/to/kavoztool path/to/kavoz_faulty_renderer fetile|hang|hog|term"; exit 2; }
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/support/e2e.sh"
# The program ends (and the row fails, named) well before the test's own limit.
E2E_LIMIT=80
WS="$(mktemp -d /tmp/kavoz_renderer_XXXXXX)"
trap 'rm -rf "$WS"' EXIT
cp "$1" "$WS/kavoztool" && cp "$2" "$WS/kavoz_renderer" || fail "$3: cannot copy the program"
e2e_tool "$WS/kavoztool"
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

FETILE='<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><filter id="f"><feFlood x="0" y="0" width="10" height="10"/><feOffset dx="5"/><feTile/></filter><rect x="20" y="20" width="50" height="50" filter="url(#f)"/></svg>'
# A plain square; "kavoz-renderer-fault" marks it for the fault switch.
LOTTIE='{"v":"5.7.4","fr":30,"ip":0,"op":30,"w":100,"h":100,"nm":"kavoz-renderer-fault","ddd":0,"assets":[],"layers":[{"ddd":0,"ind":1,"ty":4,"nm":"box","sr":1,"ks":{"o":{"a":0,"k":100},"r":{"a":0,"k":0},"p":{"a":0,"k":[50,50,0]},"a":{"a":0,"k":[0,0,0]},"s":{"a":0,"k":[100,100,100]}},"ao":0,"shapes":[{"ty":"gr","nm":"g","it":[{"ty":"rc","d":1,"s":{"a":0,"k":[20,20]},"p":{"a":0,"k":[0,0]},"r":{"a":0,"k":0},"nm":"r"},{"ty":"fl","c":{"a":0,"k":[1,0,0,1]},"o":{"a":0,"k":100},"r":1,"nm":"f"},{"ty":"tr","p":{"a":0,"k":[0,0]},"a":{"a":0,"k":[0,0]},"s":{"a":0,"k":[100,100]},"r":{"a":0,"k":0},"o":{"a":0,"k":100}}]}],"ip":0,"op":30,"st":0,"bm":0}]}'
HOG='<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100"><!-- kavoz-renderer-fault --><rect width="50" height="50"/></svg>'
GREEN=ff00ff00 # opaque green as pget reads it on a 32-bit screen
GOOD='<svg xmlns="http://www.w3.org/2000/svg" width="40" height="40"><rect width="40" height="40" fill="#00ff00"/></svg>'

# cart NAME LOAD DRAW: LOAD makes the bad document `bad` (given the text
# BAD), DRAW draws it each frame.
cart() {
    cat > "$WS/$1.kvz" <<CART
kavoz-32C
__lua__
usemod("vg")
cartdata("r52")
dset(0, 4321)
BAD = [==[$4]==]
cv = vg_new(0, 0, 0, "SCR")
cv:add(vg_rect(0, 0, 20, 20):fill(255, 0, 255))
early = {}
for i = 1, 2 do
  early[i] = vg_load_picture_data([==[$GOOD]==], "svg")
  early[i]:translate(60 * i, 20)
  cv:add(early[i])
end
$2
frames = 0
function _update()
  frames = frames + 1
  if frames == 2 then
    good = vg_load_picture_data([==[$GOOD]==], "svg")
    good:translate(200, 200)
    cv:add(good)
    for i = 1, 2 do early[i]:translate(60 * i, 100) end
  end
  if frames == 40 then dflush() printh("saved at frame 40") end
end
function _draw()
  cls(0)
  $3
  cv:draw()
  if good and not shown and pget(220, 220) ~= 0 and pget(80, 120) ~= 0 and pget(140, 120) ~= 0 then
    shown = true
    printh(string.format("good drawn %x %x %x", pget(80, 120), pget(140, 120), pget(220, 220)))
  end
end
CART
}

# run NAME REASON [FAULT]: runs the cart (with 16 MiB for it, which is
# what the renderers may take too) until the good SVGs show after the
# failure and the data are saved, then ends it.
run() {
    log="$WS/$1.txt"
    rm -f "$WS/r52.rec"
    e2e_start "$WS" "$log" "$log" env KAVOZ_RENDERER_FAULT="${3:-}" "$TOOL" -d "$WS/" -r "$1.kvz" -m 16
    e2e_wait "$log" "picture failed: $2 (data of [0-9]* bytes)" || { cat "$log"; fail "$1: no WARN line with \"$2\""; }
    e2e_wait "$log" "saved at frame 40" || { cat "$log"; fail "$1: the cart did not go on"; }
    e2e_wait "$log" "good drawn $GREEN $GREEN $GREEN\$" || { cat "$log"; fail "$1: good SVGs not drawn after the failure"; }
    [ "$(grep -c "picture failed" "$log")" = 1 ] || { cat "$log"; fail "$1: not one failed picture alone"; }
    grep -q "load cart .*__play_bios.lua\|Lua exec code error" "$log" && { cat "$log"; fail "$1: the cart failed"; }
    [ "$(od -An -tu4 -N4 "$WS/r52.rec" 2>/dev/null | tr -d ' ')" = 4321 ] || fail "$1: cart data not saved"
    e2e_stop "$1" TERM
    grep -q "INFO: Kavoz: quit\.\.\." "$log" || { cat "$log"; fail "$1: no orderly end"; }
    # The renderer's own last words when librsvg panics are no sanitizer's.
    grep -v "^fatal runtime error: failed to initiate panic" "$log" > "$log.checked"
    e2e_no_sanitizer "$1" "$log.checked"
}

case "$3" in
fetile)
    cart fetile 'bad = vg_load_picture_data(BAD, "svg") bad:translate(100, 100) cv:add(bad)' '' "$FETILE"
    run fetile "the renderer failed" ;;
hang)
    cart hang 'player = rlottie_load("bad", BAD, 100, 100)' 'rlottie_draw(player, frames, 100, 100)' "$LOTTIE"
    run hang "took too long to draw" hang ;;
hog)
    cart hog 'bad = vg_load_picture_data(BAD, "svg") cv:add(bad)' '' "$HOG"
    run hog "ran out of memory" hog ;;
term)
    # SIGTERM while a frame waits for a renderer that never answers: the
    # wait gives up at once and the program ends in order, status 0 (the
    # forced end, 1.5 s after the signal, would be 143).
    cart term 'player = rlottie_load("bad", BAD, 100, 100)' \
        'if frames == 1 then printh("waiting for the renderer") end rlottie_draw(player, frames, 100, 100)' "$LOTTIE"
    log="$WS/term.txt"
    e2e_start "$WS" "$log" "$log" env KAVOZ_RENDERER_FAULT=hang "$TOOL" -d "$WS/" -r term.kvz -m 16
    e2e_wait "$log" "waiting for the renderer" || { cat "$log"; fail "term: the cart did not draw"; }
    e2e_stop term TERM
    grep -q "INFO: Kavoz: quit\.\.\." "$log" || { cat "$log"; fail "term: no orderly end"; }
    grep -q "picture failed" "$log" && { cat "$log"; fail "term: a picture failed at the end"; }
    e2e_no_sanitizer term "$log" ;;
*) fail "no row $3" ;;
esac
echo "e2e renderer $3 ok"

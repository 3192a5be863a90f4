#!/bin/sh
# End-to-end sound and microphone of the real program, headless: SDL's disk
# audio driver records the output to a file and plays a raw file into the
# microphone. A cart loops a 440 Hz sound effect for 30 frames, then queues a
# 1 kHz tone with `wave`, and reports the microphone's spectrum peak. The
# recording must be loud, with 440 Hz dominant in some stretch and 1 kHz in
# another; the microphone (1 kHz) must peak at bin 16.
# Usage: e2e_audio.sh path/to/kavoztool path/to/kavoz_audio_check
set -u
[ $# -ge 2 ] || { echo "usage: $0 path/to/kavoztool path/to/kavoz_audio_check"; exit 2; }
TOOL="$1"
CHECK="$2"
HERE="$(cd "$(dirname "$0")" && pwd)"
WS="$(mktemp -d /tmp/kavoz_e2e_audio_XXXXXX)"
trap 'rm -rf "$WS"' EXIT
. "$HERE/support/e2e.sh"

# One looping effect: speed 16, loop 0..32, every note pitch 33 (440 Hz), waveform 0, volume 7.
notes=""
i=0
while [ $i -lt 32 ]; do notes="${notes}21070"; i=$((i + 1)); done

cat > "$WS/game.kvz" <<CART
kavoz-PICO8
__lua__
f = 0
function _init()
  usemod("mic")
  sfx(0)
  local t = {}
  for i = 0, 15 do t[#t + 1] = string.pack("<i2", math.floor(12000 * math.sin(2 * math.pi * i / 16))) end
  tone = string.rep(table.concat(t), 100)
end
function _update()
  f = f + 1
  if f == 30 then sfx(-1, 0) sfx(-2, -2) end
  if f >= 30 then wave(tone) end
  if f % 10 == 0 then
    local mean, bin, peak = micpoll(4, 1)
    printh("mic peak " .. tostring(bin))
  end
  if f == 75 then printh("tone playing") end
  if f == 90 then printh("tone played") end
end
function _draw() cls(1) end
__sfx__
00100020${notes}
CART

# Ten seconds of a 1 kHz tone for the microphone.
"$CHECK" micin "$WS/micin.raw" || fail "no microphone input file"

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk
export SDL_DISKAUDIOFILE="$WS/out.raw" SDL_DISKAUDIOFILEIN="$WS/micin.raw"
e2e_start "$WS" "$WS/run.txt" "$WS/err.txt" "$TOOL" -d "$WS/" -r game.kvz
# Half a second of the tone after it was first heard: 15 frames more.
e2e_wait "$WS/run.txt" "^tone played$" || { cat "$WS/run.txt" "$WS/err.txt"; fail "the cart did not run 90 frames"; }
e2e_stop audio
e2e_no_sanitizer audio "$WS/err.txt"
grep -q "AUDIO_DRV:disk" "$WS/run.txt" || { cat "$WS/run.txt"; fail "no AUDIO_DRV line"; }
grep -q "tone playing" "$WS/run.txt" || { cat "$WS/run.txt"; fail "the cart did not run 75 frames"; }
grep -q "mic peak 16" "$WS/run.txt" || { cat "$WS/run.txt"; fail "microphone spectrum did not peak at bin 16"; }

# Per 100 ms stretch of the recording: the dominant frequency.
"$CHECK" verify "$WS/out.raw" || fail "recorded sound"
echo "e2e audio ok"

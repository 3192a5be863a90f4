#!/bin/sh
# End-to-end sound and microphone of the real program, headless: SDL's disk
# audio driver records the output to a file and plays a raw file into the
# microphone. A cart loops a 440 Hz sound effect for 30 frames, then queues a
# 1 kHz tone with `wave`, and reports the microphone's spectrum peak. The
# recording must be loud, with 440 Hz dominant in some stretch and 1 kHz in
# another; the microphone (1 kHz) must peak at bin 16.
# Usage: e2e_audio.sh path/to/kavoztool
set -u
TOOL="$1"
WS="$(mktemp -d /tmp/kavoz_e2e_audio_XXXXXX)"
trap 'rm -rf "$WS"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v lua5.4 > /dev/null || fail "lua5.4 missing"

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
end
function _draw() cls(1) end
__sfx__
00100020${notes}
CART

# Ten seconds of a 1 kHz tone for the microphone.
lua5.4 - "$WS/micin.raw" <<'LUA' || fail "no microphone input file"
local f = assert(io.open(arg[1], "wb"))
local t = {}
for i = 0, 15 do t[#t + 1] = string.pack("<i2", math.floor(10000 * math.sin(2 * math.pi * i / 16))) end
f:write(string.rep(table.concat(t), 10000))
f:close()
LUA

export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=disk
export SDL_DISKAUDIOFILE="$WS/out.raw" SDL_DISKAUDIOFILEIN="$WS/micin.raw"
"$TOOL" -d "$WS/" -r game.kvz > "$WS/run.txt" 2>&1 &
pid=$!
i=0
while ! grep -q "tone playing" "$WS/run.txt" 2>/dev/null && [ $i -lt 600 ]; do
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
    i=$((i + 1))
done
sleep 0.5
kill -TERM $pid 2>/dev/null
i=0
while kill -0 $pid 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
if kill -0 $pid 2>/dev/null; then kill -KILL $pid; fail "no end after SIGTERM"; fi
wait $pid; st=$?
[ $st -eq 0 ] || { cat "$WS/run.txt"; fail "status $st"; }
grep -q "AUDIO_DRV:disk" "$WS/run.txt" || { cat "$WS/run.txt"; fail "no AUDIO_DRV line"; }
grep -q "tone playing" "$WS/run.txt" || { cat "$WS/run.txt"; fail "the cart did not run 75 frames"; }
grep -q "mic peak 16" "$WS/run.txt" || { cat "$WS/run.txt"; fail "microphone spectrum did not peak at bin 16"; }

# Per 100 ms stretch: the dominant frequency (Goertzel, 100 .. 2000 Hz in 10 Hz steps).
lua5.4 - "$WS/out.raw" <<'LUA' || fail "recorded sound"
local f = assert(io.open(arg[1], "rb"))
local data = f:read("a")
f:close()
local n = #data // 2
if n < 16000 then print("only " .. n .. " samples") os.exit(1) end
local s = {}
for i = 1, n do s[i] = string.unpack("<i2", data, 2 * i - 1) end
local W, sum = 1600, 0
for i = 1, n do sum = sum + s[i] * s[i] end
local rms = math.sqrt(sum / n)
local seen = {}
for w = 0, n - W, W do
  local best, bestF = -1, 0
  for hz = 100, 2000, 10 do
    local c = 2 * math.cos(2 * math.pi * hz / 16000)
    local a, b = 0.0, 0.0
    for i = w + 1, w + W do a, b = s[i] + c * a - b, a end
    local p = a * a + b * b - c * a * b
    if p > best then best, bestF = p, hz end
  end
  seen[bestF] = (seen[bestF] or 0) + 1
end
local list = {}
for hz, k in pairs(seen) do list[#list + 1] = hz .. "Hz x" .. k end
print(string.format("rms %.0f, dominant: %s", rms, table.concat(list, ", ")))
if rms < 1000 then print("recording is (nearly) silent") os.exit(1) end
if (seen[440] or 0) < 2 then print("no 440 Hz stretch (sound effect)") os.exit(1) end
if (seen[1000] or 0) < 2 then print("no 1 kHz stretch (wave)") os.exit(1) end
LUA
echo "e2e audio ok"

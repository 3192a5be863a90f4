#!/bin/sh
# End-to-end: with -m 64, a cart that keeps making items of one store
# (service values, subscriptions, HTTP answers, vector texts, fonts and font
# files, physics bodies, SVG pictures, long paths, gradient stops, dashes,
# scenes, Lottie players, GIF strips) is stopped with "not enough memory" or a
# refused call, and a cart that draws the built-in fonts ever larger finishes
# its run (their glyph caches have a cap of their own); the program's peak
# resident memory stays within the ceiling above what an idle cart takes,
# plus the service values' own cap and a margin for the allocator. A few
# carts run at a time, each bounded by the CPU time it may use (not by the
# clock: a busy machine slows a cart down without failing it); one that
# never stops uses it up and is ended by the system. Rows that cannot run
# here (no TrueType font file) are reported as skipped, and the script then
# ends with status 77 (skipped).
set -u
[ $# -ge 2 ] || { echo "usage: $0 path/to/kavoztool path/to/kavoz_http_e2e"; exit 2; }
HERE="$(cd "$(dirname "$0")" && pwd)"
# Carts run at a time, and the CPU seconds each may use (ulimit -t): far
# more than the slowest store takes under the sanitizers.
AT_ONCE=${E2E_STORES_AT_ONCE:-4}
CPU_LIMIT=${E2E_STORES_CPU:-120}
. "$HERE/support/e2e.sh"
e2e_tool "$1"
WS="$(mktemp -d /tmp/kavoz_stores_XXXXXX)"
PIDS=""
SERVER=""
cleanup() {
    for p in $PIDS; do kill -TERM "$p" 2>/dev/null && kill -CONT "$p" 2>/dev/null; done
    [ -n "$SERVER" ] && kill -TERM "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null
    rm -rf "$WS"
}
trap cleanup EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
# Under the address sanitizer freed memory waits in a quarantine (256 MiB
# by default), which would hide what the program itself holds.
export ASAN_OPTIONS="${ASAN_OPTIONS:-}${ASAN_OPTIONS:+:}quarantine_size_mb=4:thread_local_quarantine_size_kb=256"
MIB=1048576
CEILING=64
# The cap of service values carts store, and room for what the allocator
# keeps beyond the bytes counted (size classes, freed pages not yet returned,
# under the sanitizers their red zones and shadow).
SVC_CAP=16
MARGIN=${E2E_MEMORY_MARGIN:-64}

# A server on 127.0.0.1 for the HTTP answers: "/len/N" sends N bytes.
"$2" --serve "$WS/port" &
SERVER=$!
i=0
while [ ! -s "$WS/port" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
PORT=$(cat "$WS/port" 2>/dev/null)
[ -n "$PORT" ] || fail "no HTTP server"

FONT=""
for f in /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/*/*.ttf; do
    [ -f "$f" ] && { FONT="$f"; break; }
done

# cart NAME SETUP MAKE STEP: a cart that runs SETUP once, then calls make(n)
# STEP times a frame, keeping each result; a nil result is a refusal.
cart() {
    cat > "$WS/$1.lua" <<CART
keep = {}
n = 0
$2
function make(n) $3 end
function _update()
  if done then return end
  for k = 1, $4 do
    n = n + 1
    local v = make(n)
    if v == nil then done = true printh("REFUSED after " .. n) return end
    keep[#keep + 1] = v
  end
end
function _draw() end
CART
}

cat > "$WS/idle.lua" <<'CART'
frames = 0
function _update()
  frames = frames + 1
  if frames == 30 then printh("IDLE") end
end
function _draw() end
CART
cart svc 'svcadd("web", 0, {}) S = string.rep("x", 1 << 20)' 'return svcset("web", "k" .. n, S)' 4
cart texts 'usemod("vg") S = string.rep("x", 1 << 20)' 'return vg_text(S, 0, 0, "default", 10)' 4
cart paths 'usemod("vg") P = {} for k = 1, 200000 do P[k] = k % 97 end' 'return vg_poly(P)' 1
cart stops 'usemod("vg") G = {} for k = 0, 40000 * 5 - 1 do G[k + 1] = k % 5 == 0 and (k / 5) / 40000 or 255 end' \
    'return vg_rect(0, 0, 4, 4):gradient_linear(0, 0, 4, 4, G)' 1
cart dashes 'usemod("vg") D = {} for k = 1, 200000 do D[k] = 1 + k % 3 end' \
    'return vg_rect(0, 0, 4, 4):stroke_dash(D)' 1
cart scenes 'usemod("vg")' \
    'local s = vg_scene() for k = 1, 20000 do s:scene_add(vg_rect(k, 0, 1, 1)) end return s' 1
cart svg 'usemod("vg") local d = {"M0 0"} for k = 1, 120000 do d[#d + 1] = "L" .. k .. " " .. (k % 7) end
SVG = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"64\" height=\"64\"><path d=\"" .. table.concat(d, " ") .. "\"/></svg>"' \
    'return vg_load_picture_data(SVG, "svg")' 1
cart physics 'usemod("b2d") w = b2d.newWorld(0, 10)' \
    'for k = 1, 1000 do w:createBody({type = 2, position = {x = k, y = n}}):createFixture({density = 1, shape = {type = 0, radius = 1}}) end return true' 1
cart lottie 'usemod("vg") local s = {}
for k = 1, 20000 do s[k] = "{\"ty\":\"rc\",\"s\":{\"a\":0,\"k\":[4,4]},\"p\":{\"a\":0,\"k\":[" .. (k % 64) .. ",8]},\"r\":{\"a\":0,\"k\":0}}" end
J = "{\"v\":\"5.7.4\",\"fr\":30,\"ip\":0,\"op\":30,\"w\":64,\"h\":64,\"layers\":[{\"ty\":4,\"ind\":1,\"ip\":0,\"op\":30,\"st\":0,\"ks\":{},\"shapes\":[{\"ty\":\"gr\",\"it\":[" .. table.concat(s, ",") .. ",{\"ty\":\"fl\",\"c\":{\"a\":0,\"k\":[1,0,0,1]},\"o\":{\"a\":0,\"k\":100}},{\"ty\":\"tr\"}]}]}]}"' \
    'local p = rlottie_load("k", J, 64, 64) if select(5, rlottie_info(p)) ~= 64 then return nil end return p' 1
cart subs 'P = string.rep("p", 1 << 20)' 'return svcmon("http", P .. n)' 1
# A 35-byte GIF whose screen is 4096x4096 pixels, decoded as a strip.
cart gifstrip 'usemod("img") D = "GIF89a\0\16\0\16\128\0\0\0\0\0\255\255\255,\0\0\0\0\1\0\1\0\0\2\2D\1\0;" assert(#D == 35)' \
    'return img_load(D, 32, 1, true)' 1
# Every built-in font drawn ever larger, 32 sizes each: a run that ends.
cat > "$WS/glyphs.lua" <<'CART'
FONTS = {"ascii", "mascii", "wascii", "DIN_VELDAR_Bold", "dig", "gp", "vampire", "default"}
n = 0
function _update()
  if n >= 256 then return end
  for k = 1, 4 do
    n = n + 1
    print("W", 0, 0, 7, 0, 1200 + n % 256, FONTS[n % 8 + 1])
  end
  if n >= 256 then printh("DONE after " .. n) end
end
function _draw() end
CART
# Ten answers of 60 MB asked for with limitlen 64 MiB, one after another.
cat > "$WS/http.lua" <<CART
URL = "http://127.0.0.1:$PORT/len/60000000"
sent, answered = 0, 0
function _init() svcadd("h", 0, {}) svcmon("http", "h") end
function _svcind(id, name, path)
  local t = svcget(path)
  printh("answer " .. path .. " " .. tostring(t and t.ret) .. " " .. tostring(t and t.rdata and #t.rdata))
  answered = answered + 1
  if answered == 10 then printh("REFUSED after " .. answered) end
end
function _update()
  if sent < 10 and sent == answered then
    sent = sent + 1
    svcset("h", "r" .. sent, {url = URL, sn = sent, limitlen = 64 << 20})
    if not svcreq("http", "h.r" .. sent) then printh("REFUSED after " .. sent) sent = 10 end
  end
end
function _draw() end
CART
STORES="svc subs http texts paths stops dashes scenes svg physics lottie gifstrip glyphs"
SKIPPED=""
if [ -n "$FONT" ]; then
    cp "$FONT" "$WS/font.cfg"
    cart fonts 'FD = assert(__cfgread("font.cfg"))' 'return font_add("f" .. n, 12, FD)' 4
    cart vgfonts 'usemod("vg") FD = assert(__cfgread("font.cfg"))' 'return vg_font_load_data("f" .. n, FD)' 4
    # 300 font files (links to one), each loaded once
    i=1
    while [ $i -le 300 ]; do ln "$WS/font.cfg" "$WS/f$i.ttf"; i=$((i + 1)); done
    cart fontfiles 'usemod("vg")' 'if n > 300 then return nil end return vg_font_load("f" .. n .. ".ttf")' 4
    STORES="$STORES fonts vgfonts fontfiles"
else
    SKIPPED="fonts vgfonts fontfiles"
    echo "SKIPPED: $SKIPPED (no TrueType font file on this machine)"
fi

hwm_kib() {
    awk '/^VmHWM:/ { print $2 }' "/proc/$1/status" 2>/dev/null
}
# CPU seconds the process has used (user and system).
cpu_s() {
    awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); print int(($12 + $13) / hz) }' "/proc/$1/stat" 2>/dev/null
}

# start NAME: the program on NAME.lua, bounded by its CPU time.
start() {
    (cd "$WS" && ulimit -t "$CPU_LIMIT" && exec "$TOOL" -d "$WS" -r "$1.lua" -m "$CEILING") > "$WS/$1.log" 2>&1 &
    eval "PID_$1=$!"
    PIDS="$PIDS $!"
}
# finish NAME: SIGTERM, and only an orderly end counts: 143 is the
# program's forced end (2 s after SIGTERM), never a store that stopped.
# The other carts of this test wait (SIGSTOP) meanwhile, so that the one
# ending tears its full heap down without them beside it.
failed=""
running=""
finish() {
    eval "p=\$PID_$1"
    paused=""
    for o in $running; do
        [ "$o" = "$1" ] && continue
        eval "q=\$PID_$o"
        kill -STOP "$q" 2>/dev/null && paused="$paused $q"
    done
    kill -TERM "$p" 2>/dev/null
    wait "$p"
    st=$?
    for q in $paused; do kill -CONT "$q" 2>/dev/null; done
    [ $st -eq 0 ] || failed="$failed $1(status:$st)"
}

# wait_for NAME PATTERN: true once the log of NAME matches, false once the
# program has ended without it.
wait_for() {
    while ! grep -q -e "$2" "$WS/$1.log"; do
        eval "kill -0 \$PID_$1" 2>/dev/null || return 1
        sleep 0.1
    done
}

START=$(date +%s)
start idle
wait_for idle "IDLE" || { cat "$WS/idle.log"; fail "idle cart did not run"; }
BASE=$(hwm_kib "$PID_idle")
[ -n "$BASE" ] || fail "no peak memory of the idle cart"
finish idle
LIMIT_KIB=$((BASE + (CEILING + SVC_CAP + MARGIN) * 1024))
echo "idle cart: peak $((BASE / 1024)) MiB; allowed: $((LIMIT_KIB / 1024)) MiB"

# AT_ONCE stores run; each is watched, its peak read as soon as it stopped,
# and it is ended before the next one starts. A cart that ended by itself
# (its CPU time used up among others) fails its row.
STOPPED="not enough memory\|REFUSED\|DONE after"
waiting="$STORES"
while [ -n "$waiting$running" ]; do
    while [ -n "$waiting" ] && [ "$(echo $running | wc -w)" -lt "$AT_ONCE" ]; do
        set -- $waiting
        start "$1"
        running="$running $1"
        shift
        waiting="$*"
    done
    still=""
    for s in $running; do
        eval "p=\$PID_$s"
        if grep -q -e "$STOPPED" "$WS/$s.log"; then
            hwm=$(hwm_kib "$p")
            how=$(grep -o -m 1 -e "not enough memory" -e "REFUSED" -e "DONE" "$WS/$s.log")
            echo "$s: stopped by $how after $(($(date +%s) - START)) s, $(cpu_s "$p") s of CPU, peak $((${hwm:-0} / 1024)) MiB"
            [ -n "$hwm" ] && [ "$hwm" -le "$LIMIT_KIB" ] || failed="$failed $s(peak)"
            finish "$s"
        elif ! kill -0 "$p" 2>/dev/null; then
            tail -n 20 "$WS/$s.log"
            wait "$p"
            echo "$s: ended by itself with status $? (the CPU limit is $CPU_LIMIT s)"
            failed="$failed $s(ended)"
        else
            still="$still $s"
        fi
    done
    running="$still"
    sleep 0.1
done
PIDS=""
e2e_no_sanitizer "stores" "$WS"/*.log
[ -z "$failed" ] || fail "stores:$failed"
if [ -n "$SKIPPED" ]; then
    echo "e2e memory stores ok, SKIPPED: $SKIPPED"
    exit 77
fi
echo "e2e memory stores ok"

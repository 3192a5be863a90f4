#!/bin/sh
# Idle CPU use of the running program: an empty cart on SDL's dummy video and
# audio drivers, measured over a few seconds after the cart has loaded, from
# the process's user and system time in /proc/<pid>/stat. Goal: under 3% of
# one core.
# Usage: idle_cpu.sh path/to/kavoztool [seconds]
set -u
[ $# -ge 1 ] || { echo "usage: $0 path/to/kavoztool [seconds]"; exit 2; }
case "$1" in
/*) TOOL="$1" ;;
*) TOOL="$(pwd)/$1" ;;
esac
SECS="${2:-5}"
WS="$(mktemp -d /tmp/kavoz_idle_XXXXXX)"
pid=""
trap '[ -n "$pid" ] && kill -TERM $pid 2>/dev/null; rm -rf "$WS"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
unset SDL_VIDEO_DUMMY_SAVE_FRAMES
printf 'function _update() end\nfunction _draw() end\n' > "$WS/empty.lua"

(cd "$WS" && exec "$TOOL" -d "$WS/" -r empty.lua) > "$WS/out.txt" 2>&1 &
pid=$!
i=0
while ! grep -q "INFO: Kavoz: load empty.lua" "$WS/out.txt" 2>/dev/null && [ $i -lt 300 ]; do
    kill -0 $pid 2>/dev/null || { cat "$WS/out.txt"; echo "the program ended"; exit 1; }
    sleep 0.1
    i=$((i + 1))
done
sleep 1   # past the start-up
if grep -q "__play_bios.lua" "$WS/out.txt"; then cat "$WS/out.txt"; echo "the cart did not load"; exit 1; fi

# utime + stime in clock ticks (fields 14 and 15; the command name in field 2
# has no spaces here), and the run time of all threads in nanoseconds from
# schedstat, which is finer than the ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$pid/stat"; }
cpu_ns() { cat /proc/$pid/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
t0="$(date +%s%N)"
c0="$(cpu_ticks)"
n0="$(cpu_ns)"
sleep "$SECS"
n1="$(cpu_ns)"
c1="$(cpu_ticks)"
t1="$(date +%s%N)"
hz="$(getconf CLK_TCK)"
kill -TERM $pid
wait $pid
st=$?
pid=""
awk -v c="$((c1 - c0))" -v hz="$hz" -v ns="$((t1 - t0))" -v run="$((n1 - n0))" -v st="$st" 'BEGIN {
    pct = 100 * run / ns
    printf "idle CPU: %.2f%% of one core (run time %.1f ms in %.2f s; utime+stime %d ticks = %.2f%%), exit status %d\n",
        pct, run / 1e6, ns / 1e9, c, 100 * (c / hz) / (ns / 1e9), st
    exit (pct < 3 && st == 0) ? 0 : 1
}'

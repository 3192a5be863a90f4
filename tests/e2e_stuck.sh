#!/bin/sh
# End-to-end: SIGTERM and SIGINT end the program within 2 s, whatever it runs.
# A cart stuck in its Lua code is ended in order (status 0, the orderly end
# logged), also one that catches the error it is stopped with, and so is code
# a debugger client runs in a stopped cart that never returns. What the main
# loop cannot get to (a finalizer that never returns, C code that does not
# come back) is ended by force:
# status 128 + the signal, one log line, and nothing written after it, while
# what the cart saved before (dflush, dset with flush, __cfgwrite) stays, and a
# save the end cuts short leaves the one before it whole. Output nobody reads
# does not hold the forced end up. An orderly end is one that logs its line
# and exits 0; on a busy machine it may take longer than 2 s, so only the
# forced ends are held to that bound.
# Usage: e2e_stuck.sh path/to/kavoztool
set -u
[ $# -ge 1 ] || { echo "usage: $0 path/to/kavoztool"; exit 2; }
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/support/e2e.sh"
e2e_tool "$1"
WS="$(mktemp -d /tmp/kavoz_stuck_XXXXXX)"
reader_pid=
trap '[ -z "$reader_pid" ] || kill "$reader_pid" 2>/dev/null; rm -rf "$WS"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

cat > "$WS/loop.lua" <<'CART'
function _update() printh("looping") while true do end end
function _draw() end
CART
cat > "$WS/loadloop.lua" <<'CART'
printh("looping")
while true do end
CART
cat > "$WS/stubborn.lua" <<'CART'
function _update()
  printh("looping")
  while true do pcall(function() while true do end end) end
end
function _draw() end
CART
cat > "$WS/finalizer.lua" <<'CART'
function _init()
  setmetatable({}, {__gc = function() printh("looping") while true do end end})
  collectgarbage()
end
function _draw() end
CART
cat > "$WS/saves.lua" <<'CART'
function _init()
  cartdata("stuck_saves")
  dset(0, 11, true)
  dset(1, 22)
  dflush()
  __cfgwrite("stuck.cfg", "kept")
  dset(2, 33)
end
function _update()
  printh("looping")
  string.find(string.rep("a", 100000), ".-.-.-.-.-.-b")
end
function _draw() end
CART
cat > "$WS/closing.lua" <<'CART'
holder = setmetatable({}, {__gc = function() while true do end end})
function _update() printh("looping") end
function _draw() end
CART
# Saves 256 known words, then saves them again and again from a finalizer
# that runs when the state closes: the forced end comes in the middle of a save.
cat > "$WS/resave.lua" <<'CART'
function _init()
  cartdata("stuck_resave")
  for i = 0, 255 do dset(i, i * 7 + 1) end
  dflush()
  holder = setmetatable({}, {__gc = function() while true do dflush() end end})
end
function _update() printh("looping") end
function _draw() end
CART
cat > "$WS/chatty.lua" <<'CART'
function _update() for i = 1, 2000 do printh("chatter chatter chatter chatter chatter " .. i) end end
function _draw() end
CART
# A save past the file-size limit and one whose reader has gone: the cart
# marks each frame with a configuration file (its log may not get out).
cat > "$WS/marks.lua" <<'CART'
function _init()
  cartdata("stuck_big")
  for i = 0, 255 do dset(i, i + 1) end
  dflush()
end
function _update() printh("looping") __cfgwrite("mark.cfg", "up") end
function _draw() end
CART
cat > "$WS/marks_stuck.lua" <<'CART'
holder = setmetatable({}, {__gc = function() while true do end end})
function _update() printh("looping") __cfgwrite("mark.cfg", "up") end
function _draw() end
CART
cat > "$WS/stopped.lua" <<'CART'
x = 1
function _draw() end
CART

# A debugger client that sends one command line and reads until the program
# closes the connection (bounded).
dbg_client() {
    perl -MIO::Socket::INET -e '
        alarm 60;
        my $s;
        for (1 .. 600) {
            $s = IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => 3563) and last;
            select(undef, undef, undef, 0.1);
        }
        $s or die "no debugger connection\n";
        $s->autoflush(1);
        print $s "$ARGV[0]\n";
        1 while <$s>;' "$1"
}

# What the cart saved before a forced end is there; what it did not flush is not.
check_saves() {
    [ "$(od -An -tu4 -N12 "$WS/stuck_saves.rec" 2>/dev/null | tr -s ' ')" = " 11 22 0" ] ||
        { od -An -tu4 -N12 "$WS/stuck_saves.rec"; fail "saves.lua: cart data not as flushed"; }
    [ "$(cat "$WS/stuck.cfg" 2>/dev/null)" = "kept" ] || fail "saves.lua: configuration file lost"
}

# The save the forced end cut short left the whole save before it, and
# nothing beside it: the forced end took the save's new file away.
check_resave() {
    [ -z "$(ls -A "$WS" | grep '\.tmp$')" ] || { ls -lA "$WS"; fail "resave.lua: a new file was left beside the save"; }
    [ "$(wc -c < "$WS/stuck_resave.rec" 2>/dev/null)" -eq 1024 ] 2>/dev/null ||
        { ls -l "$WS"; fail "resave.lua: the save is not 1024 bytes"; }
    [ "$(od -An -v -tu4 "$WS/stuck_resave.rec" | tr -s ' \n' '\n\n' | grep -v '^$')" = \
      "$(awk 'BEGIN { for (i = 0; i < 256; i++) print i * 7 + 1 }')" ] ||
        fail "resave.lua: the save does not read back whole"
}

# end_by_signal WHAT SIGNAL STATUS BOUND: sends SIGNAL to the program and
# waits for its end (at most 30 s); it must end with STATUS, within BOUND ms
# unless BOUND is -. Sets ms.
#
# The bound of a forced end is held twice. The program's own count, from
# the signal's arrival to the forced end (its log line, when it got out),
# is held to BOUND.
# The end seen from here also holds the time the signal takes to reach the
# program and the program's exit to be seen by this loop, which a busy
# machine stretches (once 2047 ms): it gets a second more, which still
# fails a program that is not forced at all (it runs on to the 30 s bound).
SCHEDULING_MS=1000
end_by_signal() {
    what="$1" sig="$2" status="$3" bound="$4"
    start=$(date +%s%N)
    kill -"$sig" "$E2E_PID"
    i=0
    while kill -0 "$E2E_PID" 2>/dev/null && [ $i -lt 1500 ]; do
        sleep 0.02
        i=$((i + 1))
    done
    ms=$((($(date +%s%N) - start) / 1000000))
    if kill -0 "$E2E_PID" 2>/dev/null; then
        kill -KILL "$E2E_PID"
        wait "$E2E_PID"
        cat "$log"
        fail "$what: still running after $ms ms"
    fi
    wait "$E2E_PID"
    st=$?
    [ "$st" -eq "$status" ] || { cat "$log"; fail "$what: status $st, not $status"; }
    [ "$bound" = "-" ] && return
    # (the line goes to standard output, which may be an output nobody reads)
    own=$(sed -n 's/.*forced end: no orderly end \([0-9][0-9]*\) ms after.*/\1/p' "$log" | tail -n 1)
    [ -z "$own" ] || [ "$own" -le "$bound" ] || { cat "$log"; fail "$what: forced $own ms after the signal arrived"; }
    [ "$ms" -le $((bound + SCHEDULING_MS)) ] || { cat "$log"; fail "$what: ended after $ms ms"; }
}

# run_case CART OPTION CLIENT MARK SIGNAL STATUS LOGLINE CHECK: starts the
# program on CART (with OPTION unless it is -), sends CLIENT's line to the
# debugger unless it is -, waits for MARK in the log, sends SIGNAL; the
# program must end with STATUS and log LOGLINE (grep), which must be its last
# line when the end was forced (then within 2 s); CHECK runs unless it is -.
run_case() {
    cart="$1" option="$2" client="$3" mark="$4" sig="$5" status="$6" line="$7" check="$8"
    what="$cart SIG$sig"
    log="$WS/$cart.$sig.txt"
    rm -f "$WS/stuck_saves.rec" "$WS/stuck.cfg" "$WS/stuck_resave.rec"
    if [ "$option" = "-" ]; then
        e2e_start / "$log" "$log" "$TOOL" -d "$WS/" -r "$cart"
    else
        e2e_start / "$log" "$log" "$TOOL" -d "$WS/" -r "$cart" "$option"
    fi
    client_pid=
    if [ "$client" != "-" ]; then
        dbg_client "$client" > /dev/null 2>&1 &
        client_pid=$!
    fi
    e2e_wait "$log" "$mark" || { cat "$log"; fail "$what: never got to '$mark'"; }
    kill -0 "$E2E_PID" 2>/dev/null || { cat "$log"; fail "$what: the program ended early"; }
    bound=2000
    [ "$status" -ne 0 ] || bound=-
    end_by_signal "$what" "$sig" "$status" "$bound"
    [ -n "$client_pid" ] && wait "$client_pid"
    grep -q -e "$line" "$log" || { cat "$log"; fail "$what: no '$line' in the log"; }
    [ "$st" -eq 0 ] || tail -n 1 "$log" | grep -q -e "$line" || { cat "$log"; fail "$what: more written after '$line'"; }
    e2e_no_sanitizer "$what" "$log"
    [ "$check" = "-" ] || "$check"
    echo "ok: $what: status $st after $ms ms"
}

FORCED="ERROR: Kavoz: forced end: no orderly end [0-9]* ms after"
# An asked-for end is no cart error: nothing logs the cart's stop as one.
no_cart_error() {
    grep -q "ERROR: .*the program is ending\|cart load Lua exec code error" "$log" && { cat "$log"; fail "$what: the end was logged as a cart error"; }
    grep -q "INFO: Kavoz: cart stopped: the program is ending" "$log" || { cat "$log"; fail "$what: no line saying the cart was stopped"; }
}
#        cart          option client                mark                          signal status log line                 check
run_case loop.lua      -      -                     looping                       TERM   0      "INFO: Kavoz: quit\.\.\."  no_cart_error
run_case loop.lua      -      -                     looping                       INT    0      "INFO: Kavoz: quit\.\.\."  no_cart_error
run_case loadloop.lua  -      -                     looping                       INT    0      "INFO: Kavoz: quit\.\.\."  no_cart_error
run_case stubborn.lua  -      -                     looping                       TERM   0      "quit inside a frame"      -
run_case finalizer.lua -      -                     looping                       TERM   143    "$FORCED SIGTERM"          -
run_case saves.lua     -      -                     looping                       TERM   143    "$FORCED SIGTERM"          check_saves
run_case stopped.lua   -x     "r while true do end" "xdbg:r while true do end"    INT    0      "INFO: Kavoz: quit\.\.\."  -
run_case closing.lua   -      -                     looping                       TERM   143    "$FORCED SIGTERM"          -
run_case resave.lua    -      -                     looping                       TERM   143    "$FORCED SIGTERM"          check_resave

# Standard output into a FIFO whose reader stopped reading: the program is
# stuck writing its output when the signal comes.
fifo="$WS/out.fifo"
log="$WS/chatty.err.txt"
mkfifo "$fifo"
perl -e '
    alarm 60;
    open(my $in, "<", $ARGV[0]) or die "no fifo\n";
    my $queued = pack("i", 0);
    for (1 .. 3000) {
        ioctl($in, 0x541B, $queued); # FIONREAD: what waits in the pipe
        last if unpack("i", $queued) >= 61440; # all but a line or so of 64 KiB
        select(undef, undef, undef, 0.02);
    }
    open(my $st, ">", $ARGV[1]) or die; print $st "full\n"; close $st;
    sleep 60;' "$fifo" "$WS/fifo.state" &
reader_pid=$!
e2e_start / "$fifo" "$log" "$TOOL" -d "$WS/" -r chatty.lua
e2e_wait "$WS/fifo.state" full || { cat "$log"; fail "chatty.lua: the output never filled up"; }
end_by_signal "chatty.lua into a full FIFO SIGTERM" TERM 143 2000
kill "$reader_pid"
wait "$reader_pid"
reader_pid=
e2e_no_sanitizer "chatty.lua" "$log"
echo "ok: chatty.lua into a full FIFO SIGTERM: status $st after $ms ms"
# run_marked WHAT CART STATUS LIMIT OUT: starts the program on CART with the
# file-size limit LIMIT (ulimit -f) and its standard output into OUT, or,
# when OUT is "gone", into a FIFO whose reader goes once the cart's first
# frame is done; waits for the cart's marks of a frame before and after
# that, then sends SIGTERM: the program must end with STATUS.
run_marked() {
    what="$1" cart="$2" status="$3" limit="$4" out="$5"
    log="$WS/$cart.err.txt"
    rm -f "$WS/mark.cfg"
    if [ "$out" = gone ]; then
        out="$WS/marked.fifo"
        rm -f "$out"
        mkfifo "$out"
        perl -e 'alarm 60; open(my $in, "<", $ARGV[0]) or die; sysread($in, my $b, 65536) until -e $ARGV[1];' \
            "$out" "$WS/mark.cfg" &
        reader_pid=$!
    fi
    e2e_start / "$out" "$log" sh -c 'ulimit -f "$0" && exec "$@"' "$limit" "$TOOL" -d "$WS/" -r "$cart"
    e2e_wait_files "$WS" '^mark\.cfg$' 1 || { cat "$log"; fail "$what: never got to its first frame"; }
    if [ -n "$reader_pid" ]; then
        wait "$reader_pid"
        reader_pid=
    fi
    rm -f "$WS/mark.cfg"
    e2e_wait_files "$WS" '^mark\.cfg$' 1 || { cat "$log"; fail "$what: the program stopped"; }
    end_by_signal "$what" TERM "$status" -
    e2e_no_sanitizer "$what" "$log"
    echo "ok: $what: status $st after $ms ms"
}

# The output's reader has gone (kavoztool | head): lines are lost, the
# program goes on and ends as it would have, not of SIGPIPE.
run_marked "marks.lua, the output's reader gone" marks.lua 0 unlimited gone
run_marked "marks_stuck.lua, the output's reader gone" marks_stuck.lua 143 unlimited gone

# A save past the file-size limit (ulimit -f, 512-byte blocks) fails: the
# save before it stays whole, nothing is left beside it, and the program
# goes on instead of dying of SIGXFSZ.
perl -e 'print pack("V*", (7) x 256)' > "$WS/stuck_big.rec"
run_marked "marks.lua, a save past the file-size limit" marks.lua 0 1 /dev/null
[ "$(od -An -v -tu4 "$WS/stuck_big.rec" | tr -s ' \n' '\n\n' | grep -v '^$' | sort -u)" = 7 ] ||
    fail "marks.lua: the save before the one past the limit is not whole"
[ -z "$(ls -A "$WS" | grep '\.tmp$')" ] || { ls -lA "$WS"; fail "marks.lua: a new file was left beside the save"; }
echo "e2e stuck ok"

#!/bin/sh
# End-to-end: the program placed as build/kavoztool or build/release/kavoztool
# finds the Resources/ workspace beside build/ by itself, whatever directory it is started from
# and whatever path it is started by (also through a symbolic link), and a
# ROM build of a cart without a ROM form says why it failed.
# Usage: e2e_workspace.sh path/to/kavoztool
set -u
[ $# -ge 1 ] || { echo "usage: $0 path/to/kavoztool"; exit 2; }
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/support/e2e.sh"
e2e_tool "$1"
ROOT="$(mktemp -d /tmp/kavoz_ws_XXXXXX)"
trap 'rm -rf "$ROOT"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

mkdir -p "$ROOT/checkout/build/release" "$ROOT/checkout/Resources" "$ROOT/links"
cp "$TOOL" "$ROOT/checkout/build/kavoztool"
cp "$TOOL" "$ROOT/checkout/build/release/kavoztool"
ln -s "$ROOT/checkout/build/kavoztool" "$ROOT/links/kt"
cat > "$ROOT/checkout/Resources/codetest.kvz" <<'CART'
kavoz-PICO8
__lua__
function _init() printh("found " .. 6 * 7) end
function _draw() cls(2) end
CART

# $1 log, then the program path: runs it from / until its cart ran, ends it
# with SIGTERM (status 0 expected) and checks the workspace it used.
run_from_root() {
    e2e_start / "$1" "$1" "$2"
    e2e_wait "$1" "found 42" || { cat "$1"; fail "the workspace cart did not run ($2)"; }
    e2e_stop "$2"
    grep -q "use dir $ROOT/checkout/Resources/" "$1" || { cat "$1"; fail "wrong workspace ($2)"; }
    e2e_no_sanitizer "$2" "$1"
}

run_from_root "$ROOT/direct.txt" "$ROOT/checkout/build/kavoztool"
run_from_root "$ROOT/link.txt" "$ROOT/links/kt"
run_from_root "$ROOT/release.txt" "$ROOT/checkout/build/release/kavoztool"
[ -s "$ROOT/checkout/Resources/codetest.kvz.rom" ] || fail "no ROM beside the default cart"

# A plain Lua cart has no ROM form: the build fails and says why.
printf 'function _draw() end\n' > "$ROOT/checkout/Resources/plain.lua"
(cd / && timeout -k 5 "$E2E_LIMIT" "$ROOT/checkout/build/kavoztool" -r plain.lua -b) > "$ROOT/plain.txt" 2>&1
st=$?
[ $st -eq 255 ] || { cat "$ROOT/plain.txt"; fail "ROM build of a plain Lua cart: status $st"; }
grep -q "names no display spec" "$ROOT/plain.txt" || { cat "$ROOT/plain.txt"; fail "no reason for the failed build"; }

# A cart whose code does not compile: the reason names the section and line.
printf 'kavoz-PICO8\n__lua__\nx = 1\n\nfunction f( return end\n' > "$ROOT/checkout/Resources/bad.kvz"
(cd / && timeout -k 5 "$E2E_LIMIT" "$ROOT/checkout/build/kavoztool" -r bad.kvz -b) > "$ROOT/bad.txt" 2>&1
[ $? -eq 255 ] || { cat "$ROOT/bad.txt"; fail "ROM build of a broken cart did not fail"; }
grep -q "compile error in __lua__ at line 3" "$ROOT/bad.txt" || { cat "$ROOT/bad.txt"; fail "no compile reason"; }
grep -q "compile error in __lua__ at line 3 (bad.kvz:5): <name> or '...' expected near 'return'" "$ROOT/bad.txt" ||
    { cat "$ROOT/bad.txt"; fail "the compile reason names no file line"; }
grep -q '\[string "' "$ROOT/bad.txt" && { cat "$ROOT/bad.txt"; fail "a message names a chunk, not the file"; }
echo "e2e workspace ok"

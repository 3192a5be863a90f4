#!/bin/sh
# fetch-debian-source-files.sh PACKAGE DEST PATTERN
# Fetches Debian's source package PACKAGE the way the build fetches its
# sources (deps/fetch-debian-source.sh: apt, checked against the machine's
# signed package lists) into DEST, once, unpacks the files of its upstream
# tarball whose paths match PATTERN (a tar wildcard) into DEST/PACKAGE-files
# and prints that folder. Used by tests that read real-world files; nothing
# of it is checked in. Fails (status 1) when apt cannot fetch it.
set -eu
pkg=$1
dest=$(mkdir -p "$2" && cd "$2" && pwd)
pattern=$3
here=$(cd "$(dirname "$0")" && pwd)
root="$dest/$pkg-files"
if [ -f "$root/.done" ]; then
    echo "$root"
    exit 0
fi
src=$(sh "$here/../../deps/fetch-debian-source.sh" "$pkg" "$dest/sources") || exit 1
exec 9>"$dest/.lock-$pkg"
flock 9
if [ ! -f "$root/.done" ]; then
    rm -rf "$root"
    mkdir -p "$root"
    orig=$(ls "$src"/*.orig.tar.* 2>/dev/null | head -n 1)
    [ -n "$orig" ] || { echo "fetch-debian-source-files: no upstream tarball of $pkg" >&2; exit 1; }
    tar -xf "$orig" -C "$root" --wildcards "$pattern"
    touch "$root/.done"
fi
echo "$root"

#!/bin/sh
# fetch-debian-package.sh PACKAGE DEST
# Downloads the Debian binary package PACKAGE with apt (checked against the
# machine's signed package lists) into DEST, once, unpacks it there with
# dpkg-deb and prints the folder it was unpacked into. Used by tests that
# read real-world files shipped by Debian; nothing of it is checked in.
# Fails (status 1) when apt cannot fetch it, for example without a network.
set -eu
pkg=$1
dest=$(mkdir -p "$2" && cd "$2" && pwd)
root="$dest/$pkg"
if [ -f "$root/.done" ]; then
    echo "$root"
    exit 0
fi
exec 9>"$dest/.lock"
flock 9
if [ ! -f "$root/.done" ]; then
    rm -rf "$root" "$dest/$pkg.deb.d"
    mkdir -p "$dest/$pkg.deb.d"
    if ! (cd "$dest/$pkg.deb.d" && apt-get download -qq "$pkg" >&2 2>&1); then
        echo "fetch-debian-package: apt could not download $pkg" >&2
        exit 1
    fi
    deb=$(ls "$dest/$pkg.deb.d"/*.deb 2>/dev/null | head -n 1)
    [ -n "$deb" ] || { echo "fetch-debian-package: no $pkg package downloaded" >&2; exit 1; }
    mkdir -p "$root"
    dpkg-deb -x "$deb" "$root"
    rm -rf "$dest/$pkg.deb.d"
    touch "$root/.done"
fi
echo "$root"

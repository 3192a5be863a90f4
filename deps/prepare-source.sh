#!/bin/sh
# prepare-source.sh CACHE_PKG_DIR OUT_DIR DEBIAN_PATCH_REGEX [PATCH_DIR]
# Unpacks the upstream tarball of a fetched Debian source package into OUT_DIR,
# applies the Debian patches whose series entries match DEBIAN_PATCH_REGEX
# (an empty regex applies none; a download without Debian's part, see
# fetch-debian-source.sh, has none, which is said) and then the project's
# own patches listed in PATCH_DIR/series, in order.
set -eu
src=$1; out=$2; pick=$3; own=${4:-}
rm -rf "$out.tmp" && mkdir -p "$out.tmp"
tar -xf "$src"/*.orig.tar.* -C "$out.tmp"
top=$(find "$out.tmp" -mindepth 1 -maxdepth 1 -type d | head -n 1)
if [ -n "$pick" ] && [ -f "$src/.upstream-only" ]; then
    echo "prepare-source: $(basename "$src"): Debian's patches were not downloaded; none applied" >&2
elif [ -n "$pick" ]; then
    mkdir -p "$out.tmp/.debian"
    tar -xf "$src"/*.debian.tar.* -C "$out.tmp/.debian"
    for p in $(grep -v '^#' "$out.tmp/.debian/debian/patches/series" | grep -E "$pick" || true); do
        patch -s -p1 -d "$top" < "$out.tmp/.debian/debian/patches/$p"
    done
fi
if [ -n "$own" ] && [ -f "$own/series" ]; then
    for p in $(grep -v '^#' "$own/series"); do
        patch -s -p1 -d "$top" < "$own/$p"
    done
fi
rm -rf "$out"
mv "$top" "$out"
rm -rf "$out.tmp"

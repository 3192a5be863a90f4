#!/bin/sh
# fetch-debian-source.sh PACKAGE CACHE_DIR
# Downloads the Debian source package PACKAGE (orig tarball, debian tarball, dsc)
# into CACHE_DIR/PACKAGE, once. It uses a private apt configuration inside
# CACHE_DIR whose deb-src entries are derived from this machine's own Debian
# entries; the machine's apt configuration is left untouched.
set -eu
pkg=$1
cache=$(mkdir -p "$2" && cd "$2" && pwd)
dest="$cache/$pkg"
[ -f "$dest/.done" ] && exit 0

apt="$cache/.apt"
mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial" "$dest"

exec 9>"$cache/.lock"
flock 9
[ -f "$dest/.done" ] && exit 0

if [ ! -f "$apt/.updated" ]; then
    rm -f "$apt/sources.list.d/"*
    # one-line format: keep the Debian entries, turned into deb-src
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        grep -E '^[[:space:]]*deb[[:space:]]' "$f" | grep -i debian \
            | sed -E 's/^[[:space:]]*deb[[:space:]]/deb-src /' >> "$apt/sources.list.d/machine.list" || true
    done
    # deb822 format: keep the stanzas that name Debian, with Types set to deb-src
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'BEGIN { RS=""; ORS="\n\n" }
             /debian/ && /Types:[^\n]*deb/ {
                 n = split($0, lines, "\n"); out = ""
                 for (i = 1; i <= n; i++) {
                     l = lines[i]
                     if (l ~ /^Types:/) l = "Types: deb-src"
                     if (l ~ /^Enabled:[[:space:]]*no/) { out = ""; break }
                     out = out l "\n"
                 }
                 if (out != "") printf "%s\n", out
             }' "$f" >> "$apt/sources.list.d/machine.sources"
    done
    cat > "$apt/apt.conf" <<CONF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt/sources.list.d";
Dir::State "$apt/state";
Dir::State::Status "/var/lib/dpkg/status";
Dir::Cache "$apt/cache";
CONF
    APT_CONFIG="$apt/apt.conf" apt-get update -qq
    touch "$apt/.updated"
fi
cd "$dest"
APT_CONFIG="$apt/apt.conf" apt-get source -qq --download-only "$pkg" 2>&1 | grep -v 'unsandboxed' || true
ls "$dest"/*.orig.tar.* >/dev/null 2>&1 || { echo "fetch-debian-source: no source for $pkg" >&2; exit 1; }
touch "$dest/.done"

#!/bin/sh
# fetch-debian-source.sh PACKAGE CACHE_DIR [SUITE [MIN_VERSION]]
# Downloads the Debian source package PACKAGE (orig tarball, debian tarball, dsc)
# into CACHE_DIR/PACKAGE, once, and prints that folder. It uses a private apt
# configuration inside CACHE_DIR whose deb-src entries are derived from this
# machine's own Debian entries; the machine's apt configuration is left
# untouched.
#
# With SUITE (for example "unstable") the package comes from that Debian suite
# instead of the machine's release: the machine's entry for its release archive
# is taken with only the suite name changed (its -updates, -security and
# -backports entries have no counterpart there), in a separate private
# configuration, and the download goes to CACHE_DIR/SUITE/PACKAGE. With
# MIN_VERSION the upstream version of the package must be at least that one.
#
# Every file is checked by apt against the suite's signed index. When the
# mirror serves the upstream tarball but not Debian's part of the package (the
# dsc and the debian tarball), the upstream tarball alone is kept and the file
# .upstream-only marks the download; prepare-source.sh then says so.
set -eu
pkg=$1
cache=$(mkdir -p "$2" && cd "$2" && pwd)
suite=${3:-}
min=${4:-}

if [ -n "$suite" ]; then
    case $suite in
        *[!a-z0-9.-]* | -*) echo "fetch-debian-source: bad suite name '$suite'" >&2; exit 1 ;;
    esac
    apt="$cache/.apt-$suite"
    dest="$cache/$suite/$pkg"
else
    apt="$cache/.apt"
    dest="$cache/$pkg"
fi

# any FILE...: true when one of the (globbed) files exists
any() {
    for f in "$@"; do [ -e "$f" ] && return 0; done
    return 1
}

# the upstream version, read from the name of the upstream tarball
# (PACKAGE_VERSION.orig.tar.*)
check_version() {
    [ -n "$min" ] || return 0
    orig=$(cd "$dest" && ls ./*.orig.tar.* 2>/dev/null | head -n 1)
    have=$(basename "$orig" | sed -n -E "s/^${pkg}_([^_]+)\.orig\.tar\..*$/\1/p")
    if [ -z "$have" ]; then
        echo "fetch-debian-source: the $pkg download in $dest has no upstream tarball with a version" >&2
        exit 1
    fi
    if ! dpkg --compare-versions "$have" ge "$min"; then
        where=${suite:-the machine\'s Debian release}
        echo "fetch-debian-source: $pkg $have from $where is older than $min, which this build needs" >&2
        echo "fetch-debian-source: (remove $dest to download it again)" >&2
        exit 1
    fi
}

if [ -f "$dest/.done" ]; then
    check_version
    echo "$dest"
    exit 0
fi

mkdir -p "$apt/sources.list.d" "$apt/state/lists/partial" "$apt/cache/archives/partial" "$dest"

exec 9>"$cache/.lock"
flock 9

# The configuration names this folder; written each time so that a copied
# download folder still works.
cat > "$apt/apt.conf" <<CONF
Dir::Etc::SourceList "/dev/null";
Dir::Etc::SourceParts "$apt/sources.list.d";
Dir::State "$apt/state";
Dir::State::Status "/var/lib/dpkg/status";
Dir::Cache "$apt/cache";
CONF

if [ ! -f "$dest/.done" ] && [ ! -f "$apt/.updated" ]; then
    rm -f "$apt/sources.list.d/"*
    # one-line format: keep the Debian entries, turned into deb-src; with a
    # suite, only the release archive's entries, with the suite replaced
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] || continue
        grep -E '^[[:space:]]*deb[[:space:]]' "$f" | grep -i debian \
            | awk -v suite="$suite" '{
                  i = 2
                  if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
                  i++                                  # the URI
                  if (suite != "") {
                      if ($i ~ /-/) next               # -updates, -security, ...
                      $i = suite
                  }
                  $1 = "deb-src"; print
              }' >> "$apt/sources.list.d/machine.list" || true
    done
    # deb822 format: keep the stanzas that name Debian, with Types set to
    # deb-src; with a suite, only the stanzas of the release archive, with
    # Suites set to it
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk -v suite="$suite" 'BEGIN { RS=""; ORS="\n\n" }
             /debian/ && /Types:[^\n]*deb/ {
                 n = split($0, lines, "\n"); out = ""
                 for (i = 1; i <= n; i++) {
                     l = lines[i]
                     if (l ~ /^Types:/) l = "Types: deb-src"
                     if (l ~ /^Enabled:[[:space:]]*no/) { out = ""; break }
                     if (suite != "" && l ~ /^Suites:/) {
                         m = split(substr(l, 8), names, /[[:space:]]+/); release = 0
                         for (j = 1; j <= m; j++) if (names[j] != "" && names[j] !~ /-/) release = 1
                         if (!release) { out = ""; break }
                         l = "Suites: " suite
                     }
                     out = out l "\n"
                 }
                 if (out != "") printf "%s\n", out
             }' "$f" >> "$apt/sources.list.d/machine.sources"
    done
    if [ ! -s "$apt/sources.list.d/machine.list" ] && [ ! -s "$apt/sources.list.d/machine.sources" ]; then
        echo "fetch-debian-source: this machine's apt configuration has no Debian entry to derive from" >&2
        exit 1
    fi
    APT_CONFIG="$apt/apt.conf" apt-get update -qq >&2
    touch "$apt/.updated"
fi
if [ ! -f "$dest/.done" ]; then
    rm -f "$dest"/* "$dest/.upstream-only"
    (cd "$dest" && APT_CONFIG="$apt/apt.conf" apt-get source -qq --download-only "$pkg" 2>&1) \
        | grep -v 'unsandboxed' >&2 || true
    if ! any "$dest"/*.dsc || ! any "$dest"/*.debian.tar.* "$dest"/*.diff.*; then
        # Debian's part is missing: keep the upstream tarball alone
        echo "fetch-debian-source: Debian's part of $pkg is not available; keeping the upstream tarball alone" >&2
        (cd "$dest" && APT_CONFIG="$apt/apt.conf" apt-get source -qq --download-only --tar-only "$pkg" 2>&1) \
            | grep -v 'unsandboxed' >&2 || true
        rm -f "$dest"/*.dsc "$dest"/*.debian.tar.* "$dest"/*.diff.*
        touch "$dest/.upstream-only"
    fi
    ls "$dest"/*.orig.tar.* >/dev/null 2>&1 || { echo "fetch-debian-source: no source for $pkg" >&2; exit 1; }
    check_version
    touch "$dest/.done"
fi
check_version
echo "$dest"

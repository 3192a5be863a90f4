#!/bin/sh
# fetch-corpora.sh DEST
# Fetches the real-world files some suites read into DEST, once, before they
# run (a CTest fixture): the scalable icons of Debian's Tango icon theme and
# the animations of the rlottie source package. The suites only look for
# them (each folder holds .done once whole). Status 77 (shown as skipped)
# when a download fails, for example without a network: the suites then
# show as skipped too.
set -u
here=$(cd "$(dirname "$0")" && pwd)
dest=$1
failed=""
sh "$here/fetch-debian-package.sh" tango-icon-theme "$dest" || failed="$failed tango-icon-theme"
sh "$here/fetch-debian-source-files.sh" rlottie "$dest" '*.json' || failed="$failed rlottie"
if [ -n "$failed" ]; then
    echo "SKIPPED: could not fetch:$failed"
    exit 77
fi

#!/bin/sh
# include_rules_modules.sh CHECK: the include check refuses every layer of
# src/ that includes a script module or the vector engine, and passes the
# same tree once the include is gone.
set -u
check=$1
root=$(mktemp -d) || exit 1
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/src" "$root/modules/b2d" "$root/vector"
printf '#pragma once\n' >"$root/modules/b2d/b2d.h"
printf '#pragma once\n' >"$root/vector/tvg.h"
fail=0
for case in "console b2d/b2d.h module b2d" "debug b2d/b2d.h module b2d" "script b2d/b2d.h module b2d" \
    "script/api b2d/b2d.h module b2d" "vm b2d/b2d.h module b2d" "console vector/tvg.h vector"; do
    set -- $case
    folder=$1 header=$2
    shift 2
    what=$*
    layer=$folder
    [ "$folder" = script ] && layer=runtime
    [ "$folder" = script/api ] && layer=api
    mkdir -p "$root/src/$folder"
    printf '#include "%s"\n' "$header" >"$root/src/$folder/wiring.cpp"
    out=$(sh "$check" "$root")
    rc=$?
    want="src/$folder/wiring.cpp:1: $layer must not include \"$header\" ($what)"
    if [ $rc -ne 1 ] || ! printf '%s\n' "$out" | grep -qxF "$want"; then
        echo "src/$folder including $header: status $rc, wanted 1 and: $want"
        printf '%s\n' "$out"
        fail=1
    fi
    : >"$root/src/$folder/wiring.cpp"
    if ! out=$(sh "$check" "$root"); then
        echo "src/$folder without the include is refused:"
        printf '%s\n' "$out"
        fail=1
    fi
done
exit $fail

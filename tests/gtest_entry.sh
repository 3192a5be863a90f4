#!/bin/sh
# One CTest entry of the GoogleTest runner: runs the runner with the given
# arguments and passes only when its summary says that exactly the tests the
# entry holds ran and passed. A runner that ends before its summary fails
# even with status 0 (a test that exits the process hides the tests after
# it). When every test passed but some were skipped, the skipped tests are
# listed and the status is 77, which CTest reports as "Skipped".
#
# gtest_entry.sh COUNT RUNNER ARGS...
want=$1
shift
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
# The output goes through as it comes (a time-out still shows the test that
# ran last) and is kept for the summary.
{
    "$@" 2>&1
    echo $? >"$dir/status"
} | tee "$dir/log"
status=$(cat "$dir/status" 2>/dev/null)

# "[==========] 8 tests from 1 test suite ran." and the counts after it.
count() {
    sed -n "s/^\[$1\] \([0-9][0-9]*\) tests\{0,1\}$2.*/\1/p" "$dir/log" | tail -n 1
}
ran=$(count '==========' ' from .* ran\.')
passed=$(count '  PASSED  ' '\.')
skipped=$(count '  SKIPPED ' ',')

fail() {
    echo "ENTRY FAILED: $*"
    exit 1
}
[ "$status" = 0 ] || fail "the runner ended with status ${status:-unknown}"
if [ -z "$ran" ]; then
    last=$(grep '^\[ RUN      \]' "$dir/log" | tail -n 1)
    fail "the runner ended before its summary; the test that ran last: ${last:-none}"
fi
[ "$ran" = "$want" ] || fail "$ran tests ran, the entry holds $want"
[ "$((${passed:-0} + ${skipped:-0}))" = "$want" ] ||
    fail "${passed:-0} tests passed and ${skipped:-0} were skipped, of $want"
if [ "${skipped:-0}" != 0 ]; then
    echo "SKIPPED: ${skipped} of $want tests (the other ${passed:-0} passed):"
    grep '^\[  SKIPPED \] [^0-9]' "$dir/log" | sed 's/^\[  SKIPPED \] /SKIPPED: /'
    exit 77
fi
exit 0

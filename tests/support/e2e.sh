# Shared by the end-to-end scripts (sourced): the program started in the
# background with a time limit, waits for a line of its log (polling, never a
# fixed sleep), its end by SIGTERM, and the check for sanitizer reports.
# Every wait is bounded, so a broken program fails the script instead of
# hanging it.

E2E_LIMIT=${E2E_LIMIT:-120}

# e2e_tool PATH: TOOL becomes the program's absolute path (the scripts change
# directory); a missing program fails the script.
e2e_tool() {
    case "$1" in
    /*) TOOL="$1" ;;
    *) TOOL="$(pwd)/$1" ;;
    esac
    [ -x "$TOOL" ] || { echo "FAIL: no program at $TOOL"; exit 1; }
}
# A failing script takes the program it started with it: a program left
# running would hold the debugger's port for the next test.
fail() {
    echo "FAIL: $*"
    [ -n "${E2E_PID:-}" ] && kill -TERM "$E2E_PID" 2>/dev/null
    exit 1
}

# e2e_start DIR OUT ERR PROGRAM ARGS...: runs the program in DIR, standard
# output to OUT, standard error to ERR (may be the same file); sets E2E_PID.
e2e_start() {
    e2e_dir="$1"
    e2e_out="$2"
    e2e_err="$3"
    shift 3
    if [ "$e2e_out" = "$e2e_err" ]; then
        (cd "$e2e_dir" && exec timeout -k 5 "$E2E_LIMIT" "$@") > "$e2e_out" 2>&1 &
    else
        (cd "$e2e_dir" && exec timeout -k 5 "$E2E_LIMIT" "$@") > "$e2e_out" 2> "$e2e_err" &
    fi
    E2E_PID=$!
}

# e2e_wait FILE PATTERN: true once a line of FILE matches PATTERN (grep -e);
# false when the program ended or 60 s passed without it.
e2e_wait() {
    e2e_i=0
    while ! grep -q -e "$2" "$1" 2>/dev/null; do
        if ! kill -0 "$E2E_PID" 2>/dev/null; then
            grep -q -e "$2" "$1" 2>/dev/null
            return
        fi
        [ $e2e_i -lt 600 ] || return 1
        sleep 0.1
        e2e_i=$((e2e_i + 1))
    done
    return 0
}

# e2e_wait_files DIR PATTERN COUNT: true once DIR holds COUNT files whose
# names match PATTERN (grep); bounded like e2e_wait.
e2e_wait_files() {
    e2e_i=0
    while [ "$(ls "$1" | grep -c -e "$2")" -lt "$3" ]; do
        kill -0 "$E2E_PID" 2>/dev/null || return 1
        [ $e2e_i -lt 600 ] || return 1
        sleep 0.1
        e2e_i=$((e2e_i + 1))
    done
    return 0
}

# e2e_stop WHAT [SIGNAL]: the program must still run; SIGTERM or the given
# signal (timeout hands it on), then its end within 30 s with status 0.
# Prints OUT and ERR on failure.
e2e_stop() {
    kill -0 "$E2E_PID" 2>/dev/null || { cat "$e2e_out" "$e2e_err"; fail "$1: the program ended early"; }
    kill -"${2:-TERM}" "$E2E_PID"
    e2e_i=0
    while kill -0 "$E2E_PID" 2>/dev/null && [ $e2e_i -lt 300 ]; do
        sleep 0.1
        e2e_i=$((e2e_i + 1))
    done
    if kill -0 "$E2E_PID" 2>/dev/null; then
        kill -KILL "$E2E_PID"
        fail "$1: no end after SIGTERM"
    fi
    wait "$E2E_PID"
    e2e_st=$?
    [ $e2e_st -eq 0 ] || { cat "$e2e_out" "$e2e_err"; fail "$1: SIGTERM status $e2e_st"; }
}

# e2e_no_sanitizer WHAT FILE...: none of the files holds a sanitizer report.
e2e_no_sanitizer() {
    e2e_what="$1"
    shift
    if grep -q -e "Sanitizer" -e "runtime error" -e "^==[0-9]*==" "$@"; then
        cat "$@"
        fail "$e2e_what: sanitizer report"
    fi
}

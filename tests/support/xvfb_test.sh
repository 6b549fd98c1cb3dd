#!/usr/bin/env bash
# Runs a test executable on the xcb platform of an X server of its own
# (Xvfb), with a fresh runtime folder and no stray session. The server picks
# a display number nobody holds (-displayfd: it binds the number's sockets
# itself and tells which one it got), and admits only clients that know a
# random cookie kept in this run's own authority file: two tests started at
# once never share a display, and a client that reached another server would
# be refused, not served. Fails loudly when Xvfb or xauth is missing or the
# server does not start: a test that needs a display must never pass without
# one. The server is stopped however the run ends.
# Usage: xvfb_test.sh LSAN_SUPPRESSIONS PROGRAM [ARGUMENTS...]
# VEXA4_XVFB_SCREEN sets the screen (default 1280x1024x24).
set -euo pipefail
suppressions=$1
shift

for tool in Xvfb xauth; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "xvfb_test: $tool not found: install the xvfb and xauth packages (scripts/install-deps.sh)" >&2
        exit 1
    fi
done

runtime=$(mktemp -d)
server=
program=
stop_server() {
    if [ -n "$program" ]; then
        kill "$program" 2>/dev/null || true
        wait "$program" 2>/dev/null || true
        program=
    fi
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
        server=
    fi
    rm -rf "$runtime"
}
trap stop_server EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
chmod 700 "$runtime"

# The server reads every cookie of its authority file whatever display the
# entry names; the client's entry for the display chosen is added below.
authority="$runtime/Xauthority"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
[ ${#cookie} -eq 32 ] || {
    echo "xvfb_test: could not make a cookie" >&2
    exit 1
}
: >"$authority"
xauth -q -f "$authority" add :0 . "$cookie"

screen=${VEXA4_XVFB_SCREEN:-1280x1024x24}
displayfile="$runtime/display"
: >"$displayfile"
Xvfb -displayfd 3 -auth "$authority" -screen 0 "$screen" -nolisten tcp \
    3>"$displayfile" </dev/null >"$runtime/xvfb.log" 2>&1 &
server=$!

# The number is written once the server accepts connections. A loaded
# machine may take a while; a server that exits has failed.
display=
for _ in $(seq 1 1200); do
    if read -r display <"$displayfile" && [ -n "$display" ]; then
        break
    fi
    display=
    if ! kill -0 "$server" 2>/dev/null; then
        break
    fi
    sleep 0.05
done
if [ -z "$display" ] || ! kill -0 "$server" 2>/dev/null; then
    echo "xvfb_test: the X server did not start (screen $screen):" >&2
    cat "$runtime/xvfb.log" >&2
    exit 1
fi
xauth -q -f "$authority" add ":$display" . "$cookie"

export XDG_RUNTIME_DIR="$runtime"
export XAUTHORITY="$authority"
export DISPLAY=":$display"
unset WAYLAND_DISPLAY SESSION_MANAGER
export QT_QPA_PLATFORM=xcb
# The X keyboard library copies length-delimited names with strndup, which
# strict string checking reports although it is correct: those checks stay on
# in every test without a display. Ignored without the sanitizers.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$suppressions:print_suppressions=0"

# The program runs as a child the wrapper waits for, so that a signal that
# stops the wrapper stops the program and its server too.
"$@" &
program=$!
set +e
wait "$program"
status=$?
set -e
program=
exit "$status"

#!/usr/bin/env bash
# Smoke run of the real program: Vexa4 starts under Xvfb on the simulated
# transport, the smoke driver (loaded with LD_PRELOAD, see smokedriver.cpp)
# connects to a simulated device through the connection dock, saves a
# screenshot of the window, disconnects and closes the window. Passes when the
# program exits with 0, prints no warning or error, has made its home
# folders, and the screenshot is a PNG file.
# Usage: smoke_test.sh PROGRAM DRIVER_LIBRARY SCREENSHOT [LSAN_SUPPRESSIONS]
set -euo pipefail
program=$1
driver=$2
screenshot=$3
suppressions=${4:-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
rm -f "$screenshot"

# A fresh home folder and settings store; no stray session.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_RUNTIME_DIR="$work/runtime"
unset DISPLAY WAYLAND_DISPLAY SESSION_MANAGER
export QT_QPA_PLATFORM=xcb
export VEXA4_FTDI_BACKEND=sim
export VEXA4_SIM_DEVICES="SIM00001:4/3/129,SIM00002:4/3/129"
export VEXA4_SMOKE_DEVICE=SIM00001 VEXA4_SMOKE_SCREENSHOT="$screenshot"
# With a shared sanitizer runtime the preloaded driver comes before it.
# The X keyboard library copies length-delimited names with strndup, which
# strict string checking reports although it is correct: those checks stay on
# in every other test.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0:strict_string_checks=0"
if [ -n "$suppressions" ]; then
    export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$suppressions:print_suppressions=0:fast_unwind_on_malloc=0"
fi

# On an X server of its own, as every window test (tests/support/xvfb_test.sh).
support="$(cd "$(dirname "${BASH_SOURCE[0]}")/../../support" && pwd)"
status=0
VEXA4_XVFB_SCREEN=1280x1024x24 bash "$support/xvfb_test.sh" "${suppressions:-/dev/null}" \
    env LD_PRELOAD="$driver" "$program" >"$work/out" 2>"$work/err" || status=$?

failed=0
if [ "$status" -ne 0 ]; then
    echo "smoke: the program exited with $status" >&2
    failed=1
fi
if [ -s "$work/err" ]; then
    echo "smoke: error output:" >&2
    cat "$work/err" >&2
    failed=1
fi
# The message handler writes to standard output: only debug and information
# lines may appear there.
if grep -qvE '^(Debug|Info): ' "$work/out"; then
    echo "smoke: warnings or errors on standard output:" >&2
    cat "$work/out" >&2
    failed=1
fi
for folder in Recordings Protocols Logs Analysis Labbooks; do
    if [ ! -d "$HOME/Vexa4/$folder" ]; then
        echo "smoke: no home folder Vexa4/$folder" >&2
        failed=1
    fi
done
if [ "$(head -c 8 "$screenshot" 2>/dev/null | od -An -tx1 | tr -d ' \n')" != "89504e470d0a1a0a" ]; then
    echo "smoke: no PNG screenshot at $screenshot" >&2
    failed=1
fi
exit "$failed"

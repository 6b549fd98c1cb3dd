#!/usr/bin/env bash
# Runs a test executable on the xcb platform of a private X server (Xvfb),
# with a fresh runtime folder and no stray session. Fails loudly when xvfb-run
# is missing: a test that needs a display must never pass without one.
# Usage: xvfb_test.sh LSAN_SUPPRESSIONS PROGRAM [ARGUMENTS...]
# VEXA4_XVFB_SCREEN sets the screen (default 1280x1024x24).
set -euo pipefail
suppressions=$1
shift

if ! command -v xvfb-run >/dev/null 2>&1; then
    echo "xvfb_test: xvfb-run not found: install the xvfb and xauth packages (scripts/install-deps.sh)" >&2
    exit 1
fi

runtime=$(mktemp -d)
trap 'rm -rf "$runtime"' EXIT
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime"
unset DISPLAY WAYLAND_DISPLAY SESSION_MANAGER
export QT_QPA_PLATFORM=xcb
# The X keyboard library copies length-delimited names with strndup, which
# strict string checking reports although it is correct: those checks stay on
# in every test without a display. Ignored without the sanitizers.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$suppressions:print_suppressions=0"

screen=${VEXA4_XVFB_SCREEN:-1280x1024x24}
xvfb-run --auto-servernum --server-args="-screen 0 $screen -nolisten tcp" "$@"

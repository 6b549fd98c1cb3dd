#!/usr/bin/env bash
# Runs program_bench twice: on the offscreen platform, then as the user sees
# the program, in an X window (xcb on Xvfb, a 1920x1080 screen, the window
# maximised). Both pinned to cores 4 and 5 (TASKSET_CPUS overrides);
# arguments go to the bench (e.g. --benchmark_filter=...).
# Usage: bench/program/run-platforms.sh [BUILD_DIR] [program_bench arguments...]
set -euo pipefail
build=${1:-build}
shift || true
bench="$build/bench/program/program_bench"
cpus=${TASKSET_CPUS:-4,5}
echo "== offscreen"
QT_QPA_PLATFORM=offscreen taskset -c "$cpus" "$bench" "$@"
echo "== xcb on Xvfb, 1920x1080"
xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" env QT_QPA_PLATFORM=xcb taskset -c "$cpus" "$bench" "$@"

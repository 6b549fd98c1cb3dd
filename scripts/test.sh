#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test, then
# lists the test cases that were skipped and why (a skipped GoogleTest case
# counts as passed in CTest): first those whose premises were missed, then
# the rest (what a device or the build lacks, a setting not given).
# Usage: scripts/test.sh [preset]   (default, asan or tsan; default: default)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$repo_root"
preset=${1:-default}

scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
status=0
ctest --preset "$preset" || status=$?
build=build
[ "$preset" = default ] || build="build-$preset"
scripts/skipped-cases.sh "$build/Testing/Temporary/LastTest.log"
exit "$status"

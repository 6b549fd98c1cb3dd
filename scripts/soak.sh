#!/usr/bin/env bash
# The soak runs: builds the default preset and runs the tests labelled `soak`
# (the whole recording path on the heaviest simulated device at its top rate,
# with faults injected every few seconds, alone and in the window) for
# SECONDS seconds each (default 60).
#   scripts/soak.sh [SECONDS] [PRESET]   (PRESET: default or asan)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$repo_root"
seconds=${1:-60}
preset=${2:-default}

scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
# The test presets leave the label out; asking for it by name brings it back.
# One at a time, so that neither soak loads the run of the other.
VEXA4_SOAK_SECONDS="$seconds" ctest --preset "$preset" -L soak -LE '^$' -j 1

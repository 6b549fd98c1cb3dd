#!/usr/bin/env bash
# Installs what is missing, builds the program (default preset, build/) and
# starts it on the simulated transport: no amplifier needed.
# VEXA4_SIM_DEVICES chooses the simulated devices (SERIAL:VERSION/SUBVERSION/
# FIRMWARE, comma-separated); unset, two four-channel amplifiers are offered.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$repo_root"

# The checks below take seconds; a program newer than every file it is built
# from (the tests, benchmarks and tools aside) starts at once.
newer_source() {
    find . \( -path ./.git -o -path './build*' -o -path ./tests -o -path ./bench -o -path ./tools \) -prune \
        -o -type f -newer build/Vexa4 -print -quit
}
if [ ! -x build/Vexa4 ] || [ -n "$(newer_source)" ]; then
    scripts/install-deps.sh
    cmake --preset default >/dev/null
    cmake --build --preset default --target Vexa4
fi

export VEXA4_FTDI_BACKEND=sim
export VEXA4_SIM_DEVICES="${VEXA4_SIM_DEVICES-SIM00001:4/3/129,SIM00002:4/3/129}"
exec ./build/Vexa4

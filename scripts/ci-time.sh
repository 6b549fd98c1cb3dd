#!/usr/bin/env bash
# Times what .ci/run does, step by step, as CI sees it on a fresh machine:
# a clean clone, the compiler cache off, pinned to two cores.
#
# Usage: scripts/ci-time.sh [--rev REV | --dirty] [--keep] [--cpus LIST] [STEP...]
#   STEP      layers, default-build, default-test, soak (one minute, as
#             .ci/run), asan-build, asan-test, tsan-build, tsan-test,
#             fuzz-build, fuzz-test (every fuzz target for 20 s, as .ci/run);
#             or a preset name (its build and test); none: every step of
#             .ci/run in its order.
#   --rev     the commit to time (default HEAD); --dirty times the worktree
#             with its uncommitted changes.
#   --keep    keep the clone (its path is printed) instead of removing it.
#   --cpus    the cores to pin to (taskset list; default 0,1).
# Prints one line per step (wall seconds and minutes, and the processor time
# of the step's processes) and the load average before and after. On a shared
# machine the wall time grows with the load; the processor time much less, so
# compare that between runs made under different loads.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"

rev=HEAD
keep=0
cpus=0,1
steps=()
while [ $# -gt 0 ]; do
    case "$1" in
    --rev) rev=$2; shift 2 ;;
    --dirty) rev=$(git -C "$repo_root" stash create); rev=${rev:-HEAD}; shift ;;
    --keep) keep=1; shift ;;
    --cpus) cpus=$2; shift 2 ;;
    -h | --help) sed -n '2,16p' "$0"; exit 0 ;;
    *) steps+=("$1"); shift ;;
    esac
done
[ ${#steps[@]} -gt 0 ] || steps=(layers default soak asan tsan fuzz)

expanded=()
for s in "${steps[@]}"; do
    case "$s" in
    default | asan | tsan | fuzz) expanded+=("$s-build" "$s-test") ;;
    layers | soak | *-build | *-test) expanded+=("$s") ;;
    *) echo "ci-time: unknown step $s" >&2; exit 2 ;;
    esac
done

ncpus=$(awk -F, '{ n = 0; for (i = 1; i <= NF; i++) { split($i, r, "-"); n += (r[2] == "" ? 1 : r[2] - r[1] + 1) } print n }' <<<"$cpus")
export CCACHE_DISABLE=1
export VEXA4_DEBUG_INFO=lines # as .ci/run
export CMAKE_BUILD_PARALLEL_LEVEL=$ncpus
export CTEST_PARALLEL_LEVEL=$ncpus

clone=$(mktemp -d "${TMPDIR:-/tmp}/vexa4-ci-time.XXXXXX")
if [ $keep -eq 0 ]; then
    trap 'rm -rf "$clone"' EXIT
fi
commit=$(git -C "$repo_root" rev-parse "$rev")
git clone -q --no-checkout "$repo_root" "$clone"
git -C "$clone" fetch -q "$repo_root" "$commit"
git -C "$clone" checkout -q "$commit"
cd "$clone"

echo "ci-time: $(git log -1 --format='%h %s') in $clone"
echo "ci-time: cores $cpus, load before: $(cut -d' ' -f1-3 /proc/loadavg)"

run_step() {
    local step=$1 preset=${1%-*}
    case "$step" in
    layers) scripts/check-layers.py ;;
    soak) scripts/soak.sh 60 ;;
    *-build)
        cmake --preset "$preset" >/dev/null
        cmake --build --preset "$preset" >/dev/null
        ;;
    fuzz-test) scripts/fuzz.sh 20 ;;
    *-test) ctest --preset "$preset" >/dev/null ;;
    esac
}

total=0
total_cpu=0
status=0
for step in "${expanded[@]}"; do
    start=$(date +%s.%N)
    if ! /usr/bin/time -f '%U %S' -o "$clone/$step.cpu" \
        taskset -c "$cpus" bash -c "$(declare -f run_step); run_step $step" >"$clone/$step.log" 2>&1; then
        echo "ci-time: $step failed, see $clone/$step.log" >&2
        status=1
        keep=1
        trap - EXIT
    fi
    secs=$(echo "$(date +%s.%N) - $start" | bc)
    # The last line: a failed step's file begins with its exit status.
    cpu=$(awk 'END { print $1 + $2 }' "$clone/$step.cpu")
    total=$(echo "$total + $secs" | bc)
    total_cpu=$(echo "$total_cpu + $cpu" | bc)
    printf '%-14s %7.0f s %6.1f min   cpu %7.0f s\n' "$step" "$secs" "$(echo "$secs / 60" | bc -l)" "$cpu"
done
printf '%-14s %7.0f s %6.1f min   cpu %7.0f s\n' total "$total" "$(echo "$total / 60" | bc -l)" "$total_cpu"
echo "ci-time: load after: $(cut -d' ' -f1-3 /proc/loadavg)"
[ $keep -eq 0 ] || echo "ci-time: clone kept in $clone"
exit $status

#!/usr/bin/env bash
# Builds the libFuzzer targets (preset `fuzz`, clang) and runs each for
# SECONDS seconds (default 20) on a scratch copy of its seed corpus in
# tests/fuzz/corpus/<target>/. Fails on the first target that crashes, leaks
# or times out; the input that did it is left in build-fuzz/findings/.
#   scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
seconds=${1:-20}
shift || true
scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=(receive_fuzz simdevices_fuzz tcreply_fuzz protocolfile_fuzz waveformfile_fuzz)
fi
findings=build-fuzz/findings
mkdir -p "$findings"
for target in "${targets[@]}"; do
    scratch=$(mktemp -d)
    trap 'rm -rf "$scratch"' EXIT
    echo "fuzz: $target for ${seconds} s"
    if ! ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "build-fuzz/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$findings/$target-" \
        "$scratch" "tests/fuzz/corpus/$target" >"$findings/$target.log" 2>&1; then
        tail -n 60 "$findings/$target.log" >&2
        echo "fuzz: $target failed; the input is in $findings/" >&2
        exit 1
    fi
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$findings/$target.log" | sed "s/^/fuzz: $target /"
    rm -rf "$scratch"
    trap - EXIT
done

#!/usr/bin/env bash
# Checks the Xvfb runner (xvfb_test.sh) with a trivial X client
# (vexa4_display_probe):
# - 64 runs started at once each reach a server of their own, also while
#   another server holds the lowest free display number without a lock file
#   (a server that cannot be seen by its lock): every probe connects, no two
#   live probes share a server or a display, and none reaches the squatter;
# - the server is gone once its run has ended, and when the run is stopped
#   by a signal;
# - a server that cannot start fails the run loudly, and its program never
#   runs.
# Usage: xvfb_runs_test.sh RUNNER SUPPRESSIONS PROBE
set -uo pipefail
runner=$1
suppressions=$2
probe=$3
runs=64

work=$(mktemp -d)
squatter=
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    if [ -n "$squatter" ]; then
        kill "$squatter" 2>/dev/null || true
        wait "$squatter" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# Waits (a while at most) until the probe's line is in file $1; fails once
# the run $2 has ended without it.
wait_for_line() {
    for _ in $(seq 1 2400); do
        grep -q '^display ' "$1" 2>/dev/null && return 0
        kill -0 "$2" 2>/dev/null || {
            grep -q '^display ' "$1" 2>/dev/null
            return
        }
        sleep 0.05
    done
    return 1
}

# The squatter: a server of its own cookie on the lowest display number with
# neither a socket nor a lock file, started without a lock file.
printf '%s' "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')" >"$work/squatter-cookie"
: >"$work/squatter-auth"
for n in $(seq 0 98); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    xauth -q -f "$work/squatter-auth" add ":$n" . "$(cat "$work/squatter-cookie")"
    Xvfb ":$n" -nolock -auth "$work/squatter-auth" -nolisten tcp -screen 0 64x64x24 \
        </dev/null >"$work/squatter.log" 2>&1 &
    squatter=$!
    for _ in $(seq 1 200); do
        [ -S "/tmp/.X11-unix/X$n" ] && break
        kill -0 "$squatter" 2>/dev/null || break
        sleep 0.05
    done
    if kill -0 "$squatter" 2>/dev/null && [ -S "/tmp/.X11-unix/X$n" ]; then
        squatted=$n
        break
    fi
    wait "$squatter" 2>/dev/null
    squatter=
done
[ -n "$squatter" ] || fail "no display number was free for the squatter"
[ -e "/tmp/.X${squatted:-x}-lock" ] && fail "the squatter made a lock file"

# 64 runs at once, each probe holding its server until all have reached
# theirs.
barrier="$work/barrier"
for i in $(seq 1 $runs); do
    VEXA4_XVFB_SCREEN=64x64x24 bash "$runner" "$suppressions" "$probe" "probe-$i" "$barrier" \
        >"$work/run-$i.out" 2>"$work/run-$i.err" &
    pids+=($!)
done
reached=0
for i in $(seq 1 $runs); do
    wait_for_line "$work/run-$i.out" "${pids[$((i - 1))]}" && reached=$((reached + 1))
done
touch "$barrier"
for i in $(seq 1 $runs); do
    if ! wait "${pids[$((i - 1))]}"; then
        fail "run $i failed: $(tr '\n' ' ' <"$work/run-$i.err")"
    fi
done
pids=()
[ "$reached" -eq "$runs" ] || fail "$((runs - reached)) of $runs runs did not reach their display"
displays=$(cat "$work"/run-*.out | awk '/^display /{print $2}')
servers=$(cat "$work"/run-*.out | awk '/^display /{print $4}')
[ "$(sort -u <<<"$displays" | grep -c .)" -eq "$runs" ] || fail "two live runs shared a display number"
[ "$(sort -u <<<"$servers" | grep -c .)" -eq "$runs" ] || fail "two live runs shared a server"
if [ -n "$squatter" ] && grep -qx ":$squatted" <<<"$displays"; then
    fail "a run reached the squatter's display :$squatted"
fi
if [ -n "$squatter" ] && grep -qx "$squatter" <<<"$servers"; then
    fail "a run reached the squatter"
fi
for pid in $servers; do
    [ "$pid" -gt 0 ] 2>/dev/null || {
        fail "a probe could not tell its server"
        continue
    }
    kill -0 "$pid" 2>/dev/null && fail "the server $pid outlived its run"
done

# A run stopped by a signal while its program runs stops its server too.
bash "$runner" "$suppressions" "$probe" stopped "$work/never" >"$work/stopped.out" 2>"$work/stopped.err" &
stopped=$!
pids=("$stopped")
if wait_for_line "$work/stopped.out" "$stopped"; then
    server=$(awk '/^display /{print $4}' "$work/stopped.out")
    kill -TERM "$stopped"
    wait "$stopped" && fail "a run stopped by a signal succeeded"
    pids=()
    for _ in $(seq 1 200); do
        kill -0 "$server" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$server" 2>/dev/null && fail "the server $server outlived the run stopped by a signal"
else
    fail "the run to be stopped did not reach its display: $(tr '\n' ' ' <"$work/stopped.err")"
fi

# A server that cannot start (a screen it refuses) fails the run loudly.
if VEXA4_XVFB_SCREEN=nonsense bash "$runner" "$suppressions" "$probe" unstarted \
    >"$work/unstarted.out" 2>"$work/unstarted.err"; then
    fail "a run whose server could not start succeeded"
fi
grep -q '^display ' "$work/unstarted.out" && fail "the program ran without its server"
grep -q 'did not start' "$work/unstarted.err" || fail "the run did not say that its server did not start"

if [ "$failures" -gt 0 ]; then
    echo "$failures checks of the Xvfb runner failed" >&2
    exit 1
fi
echo "the Xvfb runner: $runs runs at once on servers of their own, each stopped with its run"

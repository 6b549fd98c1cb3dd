#!/usr/bin/env bash
# Lists the GoogleTest cases a CTest run skipped, with the first line of the
# reason each gave, from the run's log (Testing/Temporary/LastTest.log): the
# cases whose premises were missed ("premise missed ...", from a window
# case's premise check), then the others.
# Usage: scripts/skipped-cases.sh LASTTEST_LOG
set -euo pipefail
log=$1
if [ ! -f "$log" ]; then
    echo "skipped-cases: no test log at $log" >&2
    exit 1
fi
# One line per skipped case: "<ctest test>: <case>: <reason>".
skipped=$(awk '
    /^[0-9]+\/[0-9]+ Test: / { test = $0; sub(/^[0-9]+\/[0-9]+ Test: /, "", test); running = ""; next }
    /^\[ RUN      \] / { running = $0; sub(/^\[ RUN      \] /, "", running); reason = ""; grab = 0; next }
    /: Skipped$/ && running != "" { grab = 1; next }
    grab == 1 && NF > 0 { reason = $0; grab = 0; next }
    /^\[  SKIPPED \] / && running != "" {
        print test ": " running ": " (reason == "" ? "(no reason given)" : reason)
        running = ""; grab = 0; next
    }
    /^\[       OK \] |^\[  FAILED  \] / { running = ""; grab = 0 }
' "$log")
premises=$(grep -E '^[^:]+: [^:]+: premise missed' <<<"$skipped" || true)
others=$(grep -vE '^[^:]+: [^:]+: premise missed' <<<"$skipped" | grep . || true)
count() { grep -c . <<<"$1" || true; }
echo
echo "Skipped for a premise missed: $(count "$premises")"
[ -z "$premises" ] || sed 's/^/  /' <<<"$premises"
echo "Skipped for what a device or the build lacks, or a setting: $(count "$others")"
[ -z "$others" ] || sed 's/^/  /' <<<"$others"

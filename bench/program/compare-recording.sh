#!/usr/bin/env bash
# Compares the recording path of two builds: program_bench's recordAndStop
# (the type-24 board at its rate closest to 200 kHz, eight Record / Stop
# cycles), run alternately first / second N times, pinned to two cores, in an
# X window (xcb on Xvfb, a 1920x1080 screen, as run-platforms.sh) or
# offscreen; then writers_bench's rawWriter/type24:1 and abfWriter/type24:1
# on one core, N times per build, alternating too. Prints min / median / max
# of every figure per build, with the load average (1 min) at each run.
# Each argument is a build directory or a source tree with its build in
# build/. The benches' outputs stay in the log folder.
#
# Usage: bench/program/compare-recording.sh [options] FIRST SECOND
#   -n N          runs of each build (3)
#   -c CPUS       cores of recordAndStop, for taskset -c (4,5)
#   -w CPU        core of writers_bench (5)
#   -p PLATFORM   xcb (on Xvfb) or offscreen (xcb)
#   -l A,B        names of the two builds in the table (old,new)
#   -o DIR        log folder (a new temporary folder)
#   -W            leave writers_bench out
set -euo pipefail

runs=3 cpus=4,5 writerCpu=5 platform=xcb labels=old,new logs="" writers=1
while getopts "n:c:w:p:l:o:W" opt; do
    case $opt in
    n) runs=$OPTARG ;;
    c) cpus=$OPTARG ;;
    w) writerCpu=$OPTARG ;;
    p) platform=$OPTARG ;;
    l) labels=$OPTARG ;;
    o) logs=$OPTARG ;;
    W) writers=0 ;;
    *) sed -n '/^# Usage/,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
if [ $# -ne 2 ]; then
    sed -n '/^# Usage/,/^set /p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
fi
case $platform in xcb | offscreen) ;; *) echo "platform: xcb or offscreen" >&2; exit 2 ;; esac

buildOf() {
    if [ -x "$1/bench/program/program_bench" ]; then
        (cd "$1" && pwd)
    elif [ -x "$1/build/bench/program/program_bench" ]; then
        (cd "$1/build" && pwd)
    else
        echo "no bench/program/program_bench in $1 or $1/build" >&2
        exit 2
    fi
}
builds=("$(buildOf "$1")" "$(buildOf "$2")")
IFS=, read -r -a names <<<"$labels"
[ ${#names[@]} -eq 2 ] || { echo "-l wants two names" >&2; exit 2; }
logs=${logs:-$(mktemp -d /tmp/compare-recording.XXXXXX)}
mkdir -p "$logs"
echo "logs in $logs"
for i in 0 1; do echo "${names[$i]}: ${builds[$i]}"; done

load1() { cut -d' ' -f1 /proc/loadavg; }

# Runs program_bench's recordAndStop of build $1 into $2 (JSON).
recordAndStop() {
    local bench="$1/bench/program/program_bench"
    local args=(--benchmark_filter='^recordAndStop' --benchmark_out="$2" --benchmark_out_format=json)
    if [ "$platform" = offscreen ]; then
        QT_QPA_PLATFORM=offscreen taskset -c "$cpus" "$bench" "${args[@]}"
    else
        xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" env QT_QPA_PLATFORM=xcb \
            taskset -c "$cpus" "$bench" "${args[@]}"
    fi
}

for ((run = 1; run <= runs; run++)); do
    for i in 0 1; do
        out="$logs/${names[$i]}-record-$run"
        echo "== run $run, ${names[$i]}, recordAndStop ($platform, cores $cpus), load $(load1)"
        load1 >"$out.load"
        recordAndStop "${builds[$i]}" "$out.json" >"$out.log" 2>&1 || echo "   failed (exit $?), see $out.log"
        grep -E 'Record blocks|recording [0-9]+:' "$out.log" | sed 's/^/   /' || true
    done
done
if [ "$writers" = 1 ]; then
    for ((run = 1; run <= runs; run++)); do
        for i in 0 1; do
            out="$logs/${names[$i]}-writers-$run"
            echo "== run $run, ${names[$i]}, writers_bench (core $writerCpu), load $(load1)"
            load1 >"$out.load"
            taskset -c "$writerCpu" "${builds[$i]}/bench/writers/writers_bench" \
                --benchmark_filter='^(rawWriter|abfWriter)/type24:1/' \
                --benchmark_out="$out.json" --benchmark_out_format=json >"$out.log" 2>&1 ||
                echo "   failed (exit $?), see $out.log"
        done
    done
fi

python3 - "$logs" "${names[@]}" <<'EOF'
import glob, json, os, statistics, sys
logs, names = sys.argv[1], sys.argv[2:]

def figures(name, kind):
    rows = []
    for path in sorted(glob.glob(f"{logs}/{name}-{kind}-*.json")):
        try:
            with open(path) as f:
                benches = json.load(f)["benchmarks"]
        except (OSError, ValueError, KeyError):
            continue
        load = open(path[:-5] + ".load").read().strip()
        row = {"load": float(load)}
        for b in benches:
            if kind == "writers":
                row[b["name"].split("/")[0] + " x_realtime"] = b.get("x_realtime")
            else:
                row.update({k: v for k, v in b.items() if isinstance(v, (int, float))})
        rows.append(row)
    return rows

def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return " / ".join(f"{v:.4g}" for v in (min(values), statistics.median(values), max(values)))

def table(kind, keys, title):
    data = {n: figures(n, kind) for n in names}
    if not any(data.values()):
        return
    print(f"\n{title}: min / median / max over the runs")
    print("| figure | " + " | ".join(f"{n} ({len(data[n])} runs)" for n in names) + " |")
    print("|---|" + "---|" * len(names))
    for key in keys + ["load"]:
        label = "load (1 min)" if key == "load" else key
        print(f"| {label} | " + " | ".join(spread([r.get(key) for r in data[n]]) for n in names) + " |")

table("record", ["record_p50_ms", "record_max_ms", "stop_p50_ms", "stop_max_ms", "stop_to_end_p50_ms",
                 "stop_to_end_max_ms", "end_failures", "boxes_closed"], "recordAndStop")
table("writers", ["rawWriter x_realtime", "abfWriter x_realtime"], "writers_bench, type24:1")
EOF

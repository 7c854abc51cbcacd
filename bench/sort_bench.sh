#!/bin/bash
# SORT's speed and peak memory on deterministic KORVEL-like work files (make_work_file.py) of
# 100 MB and 1 GB, side by side with the host's `LC_ALL=C sort -f`: with -S 64M and as many
# threads as SORT uses (--parallel=N), and at its own defaults. All of them read the same file
# from a warm page cache, write their output to a file and put their temporary files in the
# same directory; each is run several times, interleaved, and its best time counts.
# Targets: SORT at most 1.0 times the same-thread time at every size; SORT's peak memory
# within its 64 MiB budget plus 4 MiB.
#
# Usage: bench/sort_bench.sh [build directory] [data directory]
#   defaults: build, and $TMPDIR or /tmp (the data go into a fresh directory there, removed
#   at the end). SORT_BENCH_SIZES (bytes, default "100000000 1000000000") and
#   SORT_BENCH_REPEAT (default 3) change the sizes and the runs of each contender.
set -eu

build=${1:-build}
data_parent=${2:-${TMPDIR:-/tmp}}
sort_program=$(cd "$build/bin" && pwd)/SORT
[ -x "$sort_program" ] || { echo "no SORT in $build/bin" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 2; }
sizes=${SORT_BENCH_SIZES:-100000000 1000000000}
repeat=${SORT_BENCH_REPEAT:-3}
here=$(cd "$(dirname "$0")" && pwd)
budget_kb=$((64 * 1024))
memory_limit_kb=$((budget_kb + 4 * 1024))
# SORT's own worker count: the processors it may run on, at most 8.
threads=$(nproc)
[ "$threads" -gt 8 ] && threads=8

work=$(mktemp -d "$data_parent/sort-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/tmp"

# Runs a contender under /usr/bin/time -v; prints "seconds peak_kb".
measure() {
    local output=$1
    shift
    /usr/bin/time -v -o "$work/time.txt" "$@" < "$work/input" > "$output"
    awk -F': ' '
        /Elapsed \(wall clock\)/ {
            n = split($2, part, ":"); seconds = 0
            for (i = 1; i <= n; i++) seconds = seconds * 60 + part[i]
        }
        /Maximum resident set size/ { kb = $2 }
        END { printf "%.2f %d\n", seconds, kb }' "$work/time.txt"
}

best() { sort -n | head -n 1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

contenders=(ours same default)
declare -A label=(
    [ours]="SORT (SORTMEM 64M, $threads threads)"
    [same]="sort -f -S 64M --parallel=$threads"
    [default]="sort -f (its defaults)"
)
met=yes
for size in $sizes; do
    python3 "$here/make_work_file.py" --bytes "$size" --seed 1 > "$work/input"
    cat "$work/input" > /dev/null
    for contender in "${contenders[@]}"; do : > "$work/$contender.runs"; done
    for ((run = 1; run <= repeat; run++)); do
        measure "$work/ours.out" env TMPDIR="$work/tmp" SORTMEM=64M "$sort_program" \
            >> "$work/ours.runs"
        measure "$work/same.out" env LC_ALL=C sort -f -S 64M --parallel="$threads" \
            -T "$work/tmp" >> "$work/same.runs"
        measure "$work/default.out" env LC_ALL=C sort -f -T "$work/tmp" >> "$work/default.runs"
        cmp -s "$work/ours.out" "$work/same.out" && cmp -s "$work/ours.out" "$work/default.out" ||
            { echo "SORT's output differs from the host sort's at $size bytes" >&2; exit 1; }
    done
    [ -z "$(ls -A "$work/tmp")" ] || { echo "temporary files left behind" >&2; exit 1; }

    declare -A seconds=() peak=()
    for contender in "${contenders[@]}"; do
        seconds[$contender]=$(awk '{ print $1 }' "$work/$contender.runs" | best)
        peak[$contender]=$(awk '{ print $2 }' "$work/$contender.runs" | sort -n | tail -n 1)
    done
    echo "work file: $size bytes, $(wc -l < "$work/input") lines, best of $repeat runs"
    printf '  %-40s %8s %12s %10s\n' "" seconds "time ratio" "peak MiB"
    for contender in "${contenders[@]}"; do
        printf '  %-40s %8s %12s %10s\n' "${label[$contender]}" "${seconds[$contender]}" \
            "$(ratio "${seconds[ours]}" "${seconds[$contender]}")" \
            "$(awk -v kb="${peak[$contender]}" 'BEGIN { printf "%.1f", kb / 1024 }')"
    done
    echo "  (time ratio: SORT's time over that contender's)"
    awk -v a="${seconds[ours]}" -v b="${seconds[same]}" 'BEGIN { exit !(a <= b) }' || met=no
    [ "${peak[ours]}" -le "$memory_limit_kb" ] || met=no
    rm -f "$work"/*.out "$work/input"
done
if [ "$met" = yes ]; then
    echo "targets met"
else
    echo "targets missed"
    exit 1
fi

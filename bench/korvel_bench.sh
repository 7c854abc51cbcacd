#!/bin/bash
# KORVEL's speed and memory on a deterministic C corpus (about 100 MB in 400 files, written by
# make_corpus.cpp): KORVEL's whole run with the bundled command processor and SORT, its scan
# phase alone (a command processor that leaves an empty sorted file), and the pipeline
# `grep -ohE '[A-Za-z_][A-Za-z0-9_]*' <files> | LC_ALL=C sort -f` on the same files, side by
# side as ratios, with KORVEL's own peak memory (the sort's processes aside).
# Targets: whole run at most 1.0 times the pipeline; KORVEL's peak memory under 16 MiB.
#
# Usage: bench/korvel_bench.sh [build directory]   (default: build)
# KORVEL_BENCH_MB and KORVEL_BENCH_FILES change the corpus size.
set -eu

build=${1:-build}
bin=$(cd "$build/bin" && pwd)
for program in KORVEL COMMAND SORT; do
    [ -x "$bin/$program" ] || { echo "no $program in $build/bin" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 2; }
megabytes=${KORVEL_BENCH_MB:-100}
files=${KORVEL_BENCH_FILES:-400}
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
c++ -O2 -std=c++20 -o "$work/make_corpus" "$here/make_corpus.cpp"
mkdir "$work/corpus"
"$work/make_corpus" "$work/corpus" "$files" "$megabytes" > "$work/corpus.txt"
cd "$work/corpus"
cat ./*.c > /dev/null  # the same warm page cache for every contender

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }

# The whole run, its peak memory sampled from /proc while it runs (VmHWM only grows).
unset COMSPEC
start=$(now)
"$bin/KORVEL" '*.c' < /dev/null > "$work/whole.out" &
pid=$!
peak_kb=0
while kill -0 "$pid" 2> /dev/null; do
    sample=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2> /dev/null || true)
    [ -n "$sample" ] && [ "$sample" -gt "$peak_kb" ] && peak_kb=$sample
    sleep 0.02
done
status=0
wait "$pid" || status=$?
whole=$(elapsed "$start" "$(now)")
[ "$status" -eq 0 ] || { echo "KORVEL ended with status $status" >&2; tail -c 300 "$work/whole.out" >&2; exit 1; }
[ ! -e KORVEL.WK1 ] && [ ! -e KORVEL.WK2 ] || { echo "KORVEL left its work files" >&2; exit 1; }
rm -f KORVEL.OUT

# The scan phase: a command processor that only leaves an empty sorted work file.
printf '#!/bin/sh\n: > "%s/KORVEL.WK2"\n' "$work/corpus" > "$work/no-sort.sh"
chmod +x "$work/no-sort.sh"
start=$(now)
COMSPEC="$work/no-sort.sh" /usr/bin/time -f '%M' -o "$work/scan.memory" \
    "$bin/KORVEL" '*.c' < /dev/null > "$work/scan.out"
scan=$(elapsed "$start" "$(now)")
scan_kb=$(tail -n 1 "$work/scan.memory")
[ "$scan_kb" -gt "$peak_kb" ] && peak_kb=$scan_kb

start=$(now)
grep -ohE '[A-Za-z_][A-Za-z0-9_]*' ./*.c | LC_ALL=C sort -f > /dev/null
pipeline=$(elapsed "$start" "$(now)")

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
corpus_mb=$(du -cm ./*.c | awk 'END { print $1 }')
echo "corpus: $(cat "$work/corpus.txt"), $corpus_mb MB"
grep -o 'Total files: [0-9]*\. Total lines: [0-9]*\.' "$work/whole.out"
grep -o 'Discrepancies found: [0-9]*\.' "$work/whole.out"
printf '%-34s %8s %8s\n' "" seconds ratio
printf '%-34s %8s %8s\n' "KORVEL whole run" "$whole" "$(ratio "$whole" "$pipeline")"
printf '%-34s %8s %8s\n' "KORVEL scan phase" "$scan" "$(ratio "$scan" "$pipeline")"
printf '%-34s %8s %8s\n' "grep -ohE | LC_ALL=C sort -f" "$pipeline" "1.00"
awk -v kb="$peak_kb" 'BEGIN { printf "KORVEL peak memory: %.1f MiB (target under 16 MiB)\n", kb / 1024 }'
if awk -v a="$whole" -v b="$pipeline" -v kb="$peak_kb" 'BEGIN { exit !(a <= b && kb < 16384) }'; then
    echo "targets met"
else
    echo "targets missed"
    exit 1
fi

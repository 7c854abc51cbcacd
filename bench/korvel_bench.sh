#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# KORVEL's speed and memory on deterministic C corpora written by make_corpus.cpp, against the
# pipeline of grep and sort on the same files, side by side as ratios, with KORVEL's own peak
# memory (the sort's processes aside).
#
# flat: about 100 MB in 400 files of one directory. KORVEL's whole run with the bundled command
#   processor and SORT, its scan phase alone (a command processor that leaves an empty sorted
#   file), against `grep -ohE '[A-Za-z_][A-Za-z0-9_]*' <files> | LC_ALL=C sort -f`.
#   Targets: whole run at most 0.3 times the pipeline; peak memory under 16 MiB.
# tree: about 1 GB of .c and .h files in nested directories, one name in two spellings tens of
#   millions of times. `KORVEL /S /U /N '*.c' '*.h'` from the tree's root against
#   `grep -rohE '[A-Za-z_][A-Za-z0-9_]*' --include='*.c' --include='*.h' <tree> |
#   LC_ALL=C sort -f`, with the disk KORVEL's work files and SORT's temporary runs took.
#   Targets: at most 0.5 times the pipeline; peak memory under 16 MiB.
#
# names: 16 000 small files of one directory named one by one by the shell; under 1 second.
#
# Each contender's wall and CPU time (its children's included: KORVEL's COMMAND and SORT) is
# shown beside those of `cat` copying the same files to a file, a run of its own for each.
#
# Usage: bench/korvel_bench.sh [build directory] [flat|tree|names|both|all]
#   (default: build both)
# KORVEL_BENCH_MB and KORVEL_BENCH_FILES change the flat corpus, KORVEL_TREE_MB,
# KORVEL_TREE_FILES and KORVEL_TREE_PLACES (the large name's places) the tree.
set -eu

build=${1:-build}
which=${2:-both}
bin=$(cd "$build/bin" && pwd)
for program in KORVEL COMMAND SORT; do
    [ -x "$bin/$program" ] || { echo "no $program in $build/bin" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
c++ -O2 -std=c++20 -o "$work/make_corpus" "$here/make_corpus.cpp"
unset COMSPEC
missed=0

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Runs a command and sets timed_wall and timed_cpu (user and system, its children's included).
timed() {
    /usr/bin/time -f '%e %U %S' -o "$work/timed" "$@"
    timed_wall=$(awk 'END { printf "%.2f", $1 }' "$work/timed")
    timed_cpu=$(awk 'END { printf "%.2f", $2 + $3 }' "$work/timed")
}

# One row of a table: label, wall, CPU, and the wall time as a ratio to $pipeline_wall.
row() {
    printf '%-44s %8s %8s %8s\n' "$1" "$2" "$3" "$(ratio "$2" "$pipeline_wall")"
}

# Runs KORVEL in the background from the current directory and waits, sampling its own peak
# memory from /proc (VmHWM only grows) into peak_kb and, when a directory is given, the largest
# size its work files and that directory (SORT's temporary runs) took together into peak_disk.
peak_kb=0
peak_disk=0
run_sampled() {
    local output=$1 sort_temporary=$2
    shift 2
    peak_kb=0
    peak_disk=0
    local start pid sample disk tick=0 status=0
    start=$(now)
    "$bin/KORVEL" "$@" < /dev/null > "$output" &
    pid=$!
    while kill -0 "$pid" 2> /dev/null; do
        sample=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2> /dev/null || true)
        [ -n "$sample" ] && [ "$sample" -gt "$peak_kb" ] && peak_kb=$sample
        tick=$((tick + 1))
        if [ -n "$sort_temporary" ] && [ $((tick % 10)) -eq 0 ]; then
            disk=$( { stat -c %s KORVEL.WK1 KORVEL.WK2 KORVEL.WK3 KORVEL.WK4 2> /dev/null || true
                      du -sb "$sort_temporary" 2> /dev/null | cut -f1; } |
                    awk '{ sum += $1 } END { printf "%.0f\n", sum }')
            [ "$disk" -gt "$peak_disk" ] && peak_disk=$disk
        fi
        sleep 0.02
    done
    wait "$pid" || status=$?
    run_seconds=$(elapsed "$start" "$(now)")
    [ "$status" -eq 0 ] || { echo "KORVEL ended with status $status" >&2; tail -c 300 "$output" >&2; exit 1; }
    [ ! -e KORVEL.WK1 ] && [ ! -e KORVEL.WK2 ] && [ ! -e KORVEL.WK3 ] && [ ! -e KORVEL.WK4 ] ||
        { echo "KORVEL left its work files" >&2; exit 1; }
}

flat_bench() {
    local megabytes=${KORVEL_BENCH_MB:-100} files=${KORVEL_BENCH_FILES:-400}
    mkdir "$work/corpus"
    "$work/make_corpus" "$work/corpus" "$files" "$megabytes" > "$work/corpus.txt"
    cd "$work/corpus"
    cat ./*.c > /dev/null  # the same warm page cache for every contender

    run_sampled "$work/whole.out" "" '*.c'
    local memory=$peak_kb
    rm -f KORVEL.OUT
    timed "$bin/KORVEL" '*.c' < /dev/null > "$work/whole.out"
    local whole=$timed_wall whole_cpu=$timed_cpu
    rm -f KORVEL.OUT

    # The scan phase: a command processor that only leaves an empty sorted work file.
    printf '#!/bin/sh\n: > "%s/KORVEL.WK2"\n' "$work/corpus" > "$work/no-sort.sh"
    chmod +x "$work/no-sort.sh"
    COMSPEC="$work/no-sort.sh" timed "$bin/KORVEL" '*.c' < /dev/null > "$work/scan.out"
    local scan=$timed_wall scan_cpu=$timed_cpu
    timed sh -c "grep -ohE '[A-Za-z_][A-Za-z0-9_]*' ./*.c | LC_ALL=C sort -f > /dev/null"
    pipeline_wall=$timed_wall
    local pipeline_cpu=$timed_cpu
    timed cat ./*.c > "$work/cat.out"
    local cat_wall=$timed_wall cat_cpu=$timed_cpu
    rm -f "$work/cat.out"

    local corpus_mb
    corpus_mb=$(du -cm ./*.c | awk 'END { print $1 }')
    echo "flat corpus: $(cat "$work/corpus.txt"), $corpus_mb MB"
    grep -o 'Total files: [0-9]*\. Total lines: [0-9]*\.' "$work/whole.out"
    grep -o 'Discrepancies found: [0-9]*\.' "$work/whole.out"
    printf '%-44s %8s %8s %8s\n' "" wall cpu ratio
    row "KORVEL whole run" "$whole" "$whole_cpu"
    row "KORVEL scan phase" "$scan" "$scan_cpu"
    row "grep -ohE | LC_ALL=C sort -f" "$pipeline_wall" "$pipeline_cpu"
    row "cat of the same files" "$cat_wall" "$cat_cpu"
    awk -v kb="$memory" 'BEGIN { printf "KORVEL peak memory: %.1f MiB (target under 16 MiB)\n", kb / 1024 }'
    if awk -v a="$whole" -v b="$pipeline_wall" -v kb="$memory" \
        'BEGIN { exit !(a <= 0.3 * b && kb < 16384) }'; then
        echo "flat targets met"
    else
        echo "flat targets missed"
        missed=1
    fi
    cd "$work"
    rm -rf "$work/corpus"
}

tree_bench() {
    local megabytes=${KORVEL_TREE_MB:-1024} files=${KORVEL_TREE_FILES:-4000}
    local places=${KORVEL_TREE_PLACES:-$((megabytes * 20000))}
    mkdir "$work/tree" "$work/sort-temporary"
    "$work/make_corpus" "$work/tree" "$files" "$megabytes" "$places" > "$work/tree.txt"
    cd "$work/tree"
    find . -type f -exec cat {} + > /dev/null

    TMPDIR="$work/sort-temporary" run_sampled "$work/tree.out" "$work/sort-temporary" \
        /S /U /N '*.c' '*.h'
    local memory=$peak_kb disk=$peak_disk
    rm -f KORVEL.OUT
    TMPDIR="$work/sort-temporary" timed "$bin/KORVEL" /S /U /N '*.c' '*.h' < /dev/null \
        > "$work/tree.out"
    local whole=$timed_wall whole_cpu=$timed_cpu
    rm -f KORVEL.OUT

    timed sh -c "grep -rohE '[A-Za-z_][A-Za-z0-9_]*' --include='*.c' --include='*.h' . |
                 LC_ALL=C sort -f -T '$work/sort-temporary' > /dev/null"
    pipeline_wall=$timed_wall
    local pipeline_cpu=$timed_cpu
    timed sh -c "find . -type f \\( -name '*.c' -o -name '*.h' \\) -exec cat {} + > '$work/cat.out'"
    local cat_wall=$timed_wall cat_cpu=$timed_cpu
    rm -f "$work/cat.out"

    local tree_mb directories
    tree_mb=$(du -sm . | cut -f1)
    directories=$(find . -type d | wc -l)
    echo "tree: $(cat "$work/tree.txt"), $directories directories, $tree_mb MB"
    grep -o 'Total files: [0-9]*\. Total lines: [0-9]*\.' "$work/tree.out"
    grep -o 'Discrepancies found: [0-9]*\.' "$work/tree.out"
    printf '%-44s %8s %8s %8s\n' "" wall cpu ratio
    row "KORVEL /S /U /N *.c *.h" "$whole" "$whole_cpu"
    row "grep -rohE --include | LC_ALL=C sort -f" "$pipeline_wall" "$pipeline_cpu"
    row "cat of the same files" "$cat_wall" "$cat_cpu"
    awk -v kb="$memory" 'BEGIN { printf "KORVEL peak memory: %.1f MiB (target under 16 MiB)\n", kb / 1024 }'
    awk -v b="$disk" 'BEGIN { printf "work files and SORT temporary runs, peak disk: %.2f GB\n", b / 1e9 }'
    if awk -v a="$whole" -v b="$pipeline_wall" -v kb="$memory" \
        'BEGIN { exit !(a <= 0.5 * b && kb < 16384) }'; then
        echo "tree targets met"
    else
        echo "tree targets missed"
        missed=1
    fi
    cd "$work"
    rm -rf "$work/tree"
}

# names: KORVEL_NAMES_FILES (16000) small files of one directory, named one by one by the shell.
# Target: under 1 second.
names_bench() {
    local count=${KORVEL_NAMES_FILES:-16000}
    mkdir "$work/names"
    cd "$work/names"
    for i in $(seq 1 "$count"); do printf 'int value%d;\n' "$i" > "f$i.c"; done
    timed "$bin/KORVEL" /N /U ./*.c < /dev/null > "$work/names.out"
    local seconds=$timed_wall korvel_cpu=$timed_cpu
    timed cat ./*.c > "$work/cat.out"
    grep -o 'Total files: [0-9]*\.' "$work/names.out"
    printf '%-44s %8s %8s\n' "" wall cpu
    printf '%-44s %8s %8s\n' "KORVEL /N /U with $count names expanded" "$seconds" "$korvel_cpu"
    printf '%-44s %8s %8s\n' "cat of the same files" "$timed_wall" "$timed_cpu"
    rm -f "$work/cat.out"
    if awk -v a="$seconds" 'BEGIN { exit !(a < 1.0) }'; then
        echo "names target met"
    else
        echo "names target missed"
        missed=1
    fi
    cd "$work"
    rm -rf "$work/names"
}

case $which in
    flat) flat_bench ;;
    tree) tree_bench ;;
    names) names_bench ;;
    both) flat_bench; echo; tree_bench ;;
    all) flat_bench; echo; tree_bench; echo; names_bench ;;
    *) echo "flat, tree, names, both or all" >&2; exit 2 ;;
esac
exit "$missed"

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
#   millions of times. `KORVEL /S /U /N '*.c' '*.h'` from the tree's root (and the same with /P
#   when KORVEL has it) against `grep -rohE '[A-Za-z_][A-Za-z0-9_]*' --include='*.c'
#   --include='*.h' <tree> | LC_ALL=C sort -f` and cat of the files, in alternating rounds, with
#   KORVEL's own peak memory and the disk its work files and SORT's temporary runs took.
#   Targets: at most 0.5 times the pipeline; peak memory under 16 MiB.
# real: the same comparison on trees of real code copied from this machine's (make_real_tree.sh)
#   at about 100 MB and 1 GB, where thousands of names have many places each. Targets on 1 GB:
#   the classic path at most 0.35 times the pipeline and its time per GB within 1.3 times that
#   at 100 MB; /P at most 0.05 times the pipeline and 4 times cat, with the classic's bytes.
#
# names: 16 000 small files of one directory named one by one by the shell; under 1 second.
#
# Each contender's wall and CPU time (its children's included: KORVEL's COMMAND and SORT) is
# shown beside those of `cat` copying the same files to a file, a run of its own for each.
#
# Usage: bench/korvel_bench.sh [build directory] [flat|tree|real|names|both|all]
#   (default: build both)
# KORVEL_BENCH_MB and KORVEL_BENCH_FILES change the flat corpus, KORVEL_TREE_MB,
# KORVEL_TREE_FILES and KORVEL_TREE_PLACES (the large name's places) the tree, KORVEL_REAL_MB
# the real trees' sizes ("100 1024"), KORVEL_BENCH_RUNS the rounds on the trees (3).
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
sort_temporary=$work/sort-temporary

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
# size its work files (with /P its runs KORVEL.Nn and KORVEL.Pn) and that directory (SORT's
# temporary runs) took together into peak_disk.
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
            disk=$( { stat -c %s KORVEL.WK[1-4] KORVEL.[NP][0-9]* 2> /dev/null || true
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

# Runs a contender in the background under /usr/bin/time from the current directory and waits,
# setting timed_wall and timed_cpu (its children's included) and, for KORVEL (sampled set),
# peak_kb, KORVEL's own peak memory from /proc (VmHWM only grows; its COMMAND and SORT aside),
# and peak_disk, the largest size its work files and $sort_temporary (SORT's temporary runs)
# took together. The status goes to timed_status.
measured() {
    local sampled=$1 output=$2
    shift 2
    peak_kb=0
    peak_disk=0
    local timer korvel="" key value rest tick=0 disk
    /usr/bin/time -f '%e %U %S' -o "$work/timed" "$@" < /dev/null > "$output" &
    timer=$!
    while kill -0 "$timer" 2> /dev/null; do
        if [ "$sampled" = sampled ]; then
            [ -n "$korvel" ] ||
                read -r korvel rest 2> /dev/null < "/proc/$timer/task/$timer/children" || true
            if [ -n "$korvel" ]; then
                while read -r key value rest; do
                    if [ "$key" = VmHWM: ]; then
                        [ "$value" -gt "$peak_kb" ] && peak_kb=$value
                        break
                    fi
                done 2> /dev/null < "/proc/$korvel/status" || true  # gone when KORVEL ends
            fi
            tick=$((tick + 1))
            if [ $((tick % 10)) -eq 0 ]; then
                # Summed in floating point: mawk's integers stop at 2 GiB.
                disk=$( { stat -c %s KORVEL.WK[1-4] KORVEL.[NP][0-9]* 2> /dev/null || true
                          du -sb "$sort_temporary" 2> /dev/null | cut -f1; } |
                        awk '{ sum += $1 } END { printf "%.0f\n", sum }')
                [ "$disk" -gt "$peak_disk" ] && peak_disk=$disk
            fi
        fi
        sleep 0.02
    done
    timed_status=0
    wait "$timer" || timed_status=$?
    timed_wall=$(awk 'END { printf "%.2f", $1 }' "$work/timed")
    timed_cpu=$(awk 'END { printf "%.2f", $2 + $3 }' "$work/timed")
}

# The median of the numbers given, by value.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Whether this KORVEL has the two-pass check without work files.
has_two_pass() { "$bin/KORVEL" /? < /dev/null 2> /dev/null | grep -q '^ */P '; }

# One KORVEL run of the comparison, its output and survey kept under $work/$label.*; fails the
# bench when it ends with a status other than 0 or 2 (/T) or leaves work files.
korvel_run() {
    local label=$1
    shift
    rm -f KORVEL.OUT
    measured sampled "$work/$label.stdout" env TMPDIR="$sort_temporary" "$bin/KORVEL" "$@"
    echo "$timed_status" > "$work/$label.status"
    [ "$timed_status" -eq 0 ] || {
        echo "KORVEL $* ended with status $timed_status" >&2
        tail -c 300 "$work/$label.stdout" >&2
        exit 1
    }
    if [ -e KORVEL.WK1 ] || [ -e KORVEL.WK2 ] || [ -e KORVEL.WK3 ] || [ -e KORVEL.WK4 ]; then
        echo "KORVEL left its work files" >&2
        exit 1
    fi
    mv KORVEL.OUT "$work/$label.OUT"
}

# The comparison on the tree in the current directory: KORVEL /S /U /N '*.c' '*.h' (the
# classic path, through work files and SORT), the same with /P when this KORVEL has it, the
# pipeline of grep and sort that was used before, and cat of the same files to /dev/null,
# $KORVEL_BENCH_RUNS rounds (3) in turn so that no contender has the machine's quiet moments to
# itself, each row the median round. Sets tree_classic, tree_two_pass (empty without /P),
# tree_pipeline and tree_cat (wall seconds), tree_memory (the classic's peak KiB) and tree_mb;
# a /P that differs from the classic path in any byte misses the bench's targets.
compare_on_tree() {
    local rounds=${KORVEL_BENCH_RUNS:-3} two_pass=""
    local -a classic_wall=() classic_cpu=() pass_wall=() pass_cpu=()
    local -a pipe_wall=() pipe_cpu=() cat_wall=() cat_cpu=() memory=() disk=()
    local -a pass_memory=() pass_disk=()
    has_two_pass && two_pass=yes
    rm -rf "$sort_temporary"
    mkdir "$sort_temporary"
    find . -type f \( -name '*.c' -o -name '*.h' \) -exec cat {} + > /dev/null  # warm cache
    for _ in $(seq 1 "$rounds"); do
        korvel_run classic /S /U /N '*.c' '*.h'
        classic_wall+=("$timed_wall") classic_cpu+=("$timed_cpu")
        memory+=("$peak_kb") disk+=("$peak_disk")
        measured plain /dev/null sh -c "grep -rohE '[A-Za-z_][A-Za-z0-9_]*' \
            --include='*.c' --include='*.h' . | LC_ALL=C sort -f -T '$sort_temporary'"
        pipe_wall+=("$timed_wall") pipe_cpu+=("$timed_cpu")
        if [ -n "$two_pass" ]; then
            korvel_run two-pass /S /U /N /P '*.c' '*.h'
            pass_wall+=("$timed_wall") pass_cpu+=("$timed_cpu")
            pass_memory+=("$peak_kb") pass_disk+=("$peak_disk")
        fi
        measured plain /dev/null sh -c \
            "find . -type f \\( -name '*.c' -o -name '*.h' \\) -exec cat {} + > /dev/null"
        cat_wall+=("$timed_wall") cat_cpu+=("$timed_cpu")
    done
    tree_classic=$(median "${classic_wall[@]}")
    tree_pipeline=$(median "${pipe_wall[@]}")
    tree_cat=$(median "${cat_wall[@]}")
    tree_memory=$(median "${memory[@]}")
    tree_mb=$(find . -type f \( -name '*.c' -o -name '*.h' \) -printf '%s\n' |
              awk '{ sum += $1 } END { printf "%.0f", sum / 1e6 }')
    pipeline_wall=$tree_pipeline

    echo "$(find . -type f | wc -l) files, $(find . -type d | wc -l) directories, $tree_mb MB" \
        "of *.c and *.h; $rounds rounds; load $(cut -d' ' -f1-3 /proc/loadavg)"
    grep -o 'Total files: [0-9]*\. Total lines: [0-9]*\.' "$work/classic.stdout"
    grep -o 'Discrepancies found: [0-9]*\.' "$work/classic.stdout"
    printf '%-44s %8s %8s %8s %8s\n' "" wall cpu ratio s/GB
    table_row() {
        printf '%-44s %8s %8s %8s %8s\n' "$1" "$2" "$3" "$(ratio "$2" "$pipeline_wall")" \
            "$(awk -v t="$2" -v mb="$tree_mb" 'BEGIN { printf "%.1f", t * 1000 / mb }')"
    }
    table_row "KORVEL /S /U /N *.c *.h" "$tree_classic" "$(median "${classic_cpu[@]}")"
    tree_two_pass=""
    if [ -n "$two_pass" ]; then
        tree_two_pass=$(median "${pass_wall[@]}")
        table_row "KORVEL /S /U /N /P *.c *.h" "$tree_two_pass" "$(median "${pass_cpu[@]}")"
    else
        echo "(no /P row: this KORVEL's help lists no /P)"
    fi
    table_row "grep -rohE --include | LC_ALL=C sort -f" "$tree_pipeline" "$(median "${pipe_cpu[@]}")"
    table_row "cat of the same files > /dev/null" "$tree_cat" "$(median "${cat_cpu[@]}")"
    awk -v kb="$tree_memory" -v b="$(median "${disk[@]}")" -v out="$(stat -c %s "$work/classic.OUT")" \
        'BEGIN { printf "classic: peak memory %.1f MiB, peak disk of work files and SORT runs %.2f GB, survey %.2f GB\n",
                 kb / 1024, b / 1e9, out / 1e9 }'
    if [ -n "$two_pass" ]; then
        awk -v kb="$(median "${pass_memory[@]}")" -v b="$(median "${pass_disk[@]}")" \
            'BEGIN { printf "/P: peak memory %.1f MiB, peak disk of its runs %.2f GB\n",
                     kb / 1024, b / 1e9 }'
        if cmp -s "$work/classic.stdout" "$work/two-pass.stdout" &&
            cmp -s "$work/classic.OUT" "$work/two-pass.OUT" &&
            cmp -s "$work/classic.status" "$work/two-pass.status"; then
            echo "/P gives the same output, survey and status as the classic path"
        else
            echo "/P differs from the classic path (target missed)"
            missed=1
        fi
    fi
}

# tree: the synthetic tree of make_corpus.cpp, one name in two spellings tens of millions of
# times. Targets: the classic path at most 0.5 times the pipeline, peak memory under 16 MiB.
tree_bench() {
    local megabytes=${KORVEL_TREE_MB:-1024} files=${KORVEL_TREE_FILES:-4000}
    local places=${KORVEL_TREE_PLACES:-$((megabytes * 20000))}
    mkdir "$work/tree"
    "$work/make_corpus" "$work/tree" "$files" "$megabytes" "$places" > "$work/tree.txt"
    cd "$work/tree"
    echo "synthetic tree: $(cat "$work/tree.txt")"
    compare_on_tree
    if awk -v a="$tree_classic" -v b="$tree_pipeline" -v kb="$tree_memory" \
        'BEGIN { exit !(a <= 0.5 * b && kb < 16384) }'; then
        echo "tree targets met"
    else
        echo "tree targets missed"
        missed=1
    fi
    cd "$work"
    rm -rf "$work/tree"
}

# real: trees of real code (make_real_tree.sh) of about each size in KORVEL_REAL_MB
# ("100 1024"). Targets on the largest: the classic path at most 0.35 times the pipeline, its
# time per GB within 1.3 times that on the smallest; /P at most 0.05 times the pipeline and 4
# times cat.
real_bench() {
    local sizes=${KORVEL_REAL_MB:-100 1024} megabytes first_per_gb="" per_gb last_classic=""
    local last_pipeline="" last_two_pass="" last_cat="" last_per_gb=""
    for megabytes in $sizes; do
        mkdir "$work/real"
        echo "real tree of about $megabytes MB: $("$here/make_real_tree.sh" "$work/real" "$megabytes")"
        cd "$work/real"
        compare_on_tree
        per_gb=$(awk -v t="$tree_classic" -v mb="$tree_mb" 'BEGIN { print t * 1000 / mb }')
        [ -n "$first_per_gb" ] || first_per_gb=$per_gb
        last_per_gb=$per_gb last_classic=$tree_classic last_pipeline=$tree_pipeline
        last_two_pass=$tree_two_pass last_cat=$tree_cat
        cd "$work"
        rm -rf "$work/real"
        echo
    done
    target() {  # target DESCRIPTION AWK-CONDITION
        if awk "BEGIN { exit !($2) }"; then echo "met:    $1"; else echo "missed: $1"; missed=1; fi
    }
    target "classic at most 0.35x the pipeline ($(ratio "$last_classic" "$last_pipeline")x)" \
        "$last_classic <= 0.35 * $last_pipeline"
    target "classic s/GB within 1.3x of the smallest tree's ($(ratio "$last_per_gb" "$first_per_gb")x)" \
        "$last_per_gb <= 1.3 * $first_per_gb"
    if [ -n "$last_two_pass" ]; then
        target "/P at most 0.05x the pipeline ($(ratio "$last_two_pass" "$last_pipeline")x)" \
            "$last_two_pass <= 0.05 * $last_pipeline"
        target "/P at most 4x cat ($(ratio "$last_two_pass" "$last_cat")x)" \
            "$last_two_pass <= 4 * $last_cat"
    fi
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
    real) real_bench ;;
    both) flat_bench; echo; tree_bench ;;
    all) flat_bench; echo; tree_bench; echo; real_bench; echo; names_bench ;;
    *) echo "flat, tree, real, names, both or all" >&2; exit 2 ;;
esac
exit "$missed"

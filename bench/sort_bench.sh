#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# SORT's wall and CPU time beside `cat` of the same bytes and the host's `LC_ALL=C sort -f` with
# the same worker count, the same memory budget (-S) and the same temporary directory (-T), on
# inputs that each stress one part of the sort: random words, KORVEL work records
# (make_work_file.py), real prose (the lines of the plain text under /usr/share/doc), a path
# listing (find /usr on this machine, in its own order), Zipf keys (a few identifiers very often,
# most seldom), a 40-byte common prefix, sorted, reverse, identical lines, 16 distinct lines,
# 1-byte lines, 100 KB lines, /+1000 (every key empty), a real KORVEL work file where one is
# given (SORT_BENCH_WORK_FILE), and, with --large, work files of other sizes up to 4 GB. Every input is sorted with 1 and 2 workers and with all of them (the
# processors this script may use, at most 8), both contenders pinned with taskset to that many
# processors; the work files of other sizes only with all. Every contender reads the same file from a warm page
# cache and writes a file; each is run several times, interleaved, and its median counts.
# SORT's output is checked against the host sort's. Targets: SORT's wall time at most 0.15
# times the host sort's on every input with all workers and at most 0.25 times with one; SORT
# with all workers at least 4 times as fast as with one on work records; SORT's seconds per GB
# on work records within 1.3 times of each other at every size. Each row that misses a target
# says which.
#
# Usage: bench/sort_bench.sh [--large] [build directory] [data directory]
#   defaults: build, and $TMPDIR or /tmp (a fresh directory there, removed at the end).
#   --large            adds the work files of other sizes (minutes more, and 8 GB of disk)
#   SORT_BENCH_SIZE    bytes of each input (default 200000000)
#   SORT_BENCH_LARGE   bytes of the work files of other sizes with --large
#                      (default "100000000 1000000000 2000000000 4000000000")
#   SORT_BENCH_THREADS worker counts of each input, numbers and "all" (default "1 2 all")
#   SORT_BENCH_REPEAT  runs of each contender (default 3)
#   SORT_BENCH_MEMORY  the budget, as SORTMEM and -S take it (default 64M)
#   SORT_BENCH_INPUTS  names of the inputs to run (default all, as listed above)
#   SORT_BENCH_WORK_FILE  a work file KORVEL wrote (its /W file of a real code tree): the input
#                      work_file, its first SORT_BENCH_SIZE bytes in whole lines
set -eu

large_rows=no
if [ "${1-}" = --large ]; then
    large_rows=yes
    shift
fi
build=${1:-build}
data_parent=${2:-${TMPDIR:-/tmp}}
sort_program=$(cd "$build/bin" && pwd)/SORT
[ -x "$sort_program" ] || { echo "no SORT in $build/bin" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 2; }
size=${SORT_BENCH_SIZE:-200000000}
large=
[ "$large_rows" = yes ] && large=${SORT_BENCH_LARGE-100000000 1000000000 2000000000 4000000000}
thread_rows=${SORT_BENCH_THREADS:-1 2 all}
repeat=${SORT_BENCH_REPEAT:-3}
memory=${SORT_BENCH_MEMORY:-64M}
inputs=${SORT_BENCH_INPUTS:-words work prose paths zipf prefix sorted reverse identical \
distinct16 bytes1 lines100k column1000 work_large${SORT_BENCH_WORK_FILE:+ work_file}}
here=$(cd "$(dirname "$0")" && pwd)
# SORT's own worker count: the processors it may run on, at most 8. A row of fewer workers
# pins both contenders to the first processors this script may use.
all_threads=$(nproc)
[ "$all_threads" -gt 8 ] && all_threads=8
processors=($(taskset -c -p $$ 2> /dev/null | sed 's/.*: *//' | tr ',' '\n' |
    awk -F- '{ last = NF > 1 ? $2 : $1; for (p = $1; p <= last; p++) print p }'))
# Prints taskset's list of the first $1 processors, or nothing where taskset is missing.
pin_list() {
    [ ${#processors[@]} -ge "$1" ] || return 0
    local list=${processors[*]:0:$1}
    echo "${list// /,}"
}

work=$(mktemp -d "$data_parent/sort-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
mkdir "$work/tmp"

# Writes input $1 of about $2 bytes to $work/input; sets options to SORT's and the host's.
make_input() {
    local name=$1 bytes=$2
    ours_options=() host_options=()
    case $name in
        work | work_large)
            python3 "$here/make_work_file.py" --bytes "$bytes" --seed 1 > "$work/input" ;;
        words | prefix | sorted | reverse | column1000)
            # Letters in lines of 1 to about 20, from random bytes.
            head -c "$bytes" /dev/urandom | base64 -w 0 | tr '0-9+/' '\n' | tr -s '\n' |
                head -c "$bytes" > "$work/input"
            case $name in
                prefix)
                    sed 's/^/common prefix of forty bytes, all alike:/' "$work/input" |
                        head -c "$bytes" > "$work/prefixed"
                    mv "$work/prefixed" "$work/input" ;;
                sorted | reverse)
                    local direction=
                    [ "$name" = reverse ] && direction=-r
                    LC_ALL=C sort -f $direction -S 1G -T "$work/tmp" "$work/input" \
                        > "$work/ordered"
                    mv "$work/ordered" "$work/input" ;;
                column1000)
                    ours_options=(/+1000) host_options=(-k1.1000) ;;
            esac ;;
        prose)
            find /usr/share/doc -type f \( -name copyright -o -name 'changelog*' \
                -o -name 'README*' -o -name '*.txt' -o -name '*.txt.gz' \) ! -name '*.tar.gz' \
                2> /dev/null | LC_ALL=C sort | while read -r doc; do
                case $doc in
                    *.gz) zcat "$doc" 2> /dev/null || true ;;
                    *) cat "$doc" ;;
                esac
            done | LC_ALL=C tr -d '\000-\010\013-\037' > "$work/sample"
            repeat_sample "$bytes" ;;
        work_file)
            [ -r "${SORT_BENCH_WORK_FILE-}" ] ||
                { echo "work_file: no SORT_BENCH_WORK_FILE to read" >&2; exit 2; }
            head -c "$bytes" "$SORT_BENCH_WORK_FILE" | sed '$d' > "$work/input" ;;
        paths)
            find /usr -xdev 2> /dev/null > "$work/sample" || true
            repeat_sample "$bytes" ;;
        zipf)
            python3 - "$bytes" > "$work/input" <<'EOF'
import random, sys
# Keys drawn with Zipf's law (rank r about 1/r as often) from 200000 identifiers, each line
# a key and a random record number.
rnd = random.Random(7)
letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ_"
names = ["".join(rnd.choice(letters) for _ in range(rnd.randint(4, 24))) for _ in range(200000)]
weights = [1 / rank for rank in range(1, len(names) + 1)]
out, total = sys.stdout.buffer, int(sys.argv[1])
while total > 0:
    keys = rnd.choices(names, weights, k=100000)
    block = "".join(f"{key} {rnd.randrange(10**9):09d}\n" for key in keys).encode()
    out.write(block[:total])
    total -= len(block)
EOF
            ;;
        identical)
            yes 'CONST_TABLE                     const_table                     -  TABLES0.C' |
                head -c "$bytes" > "$work/input" ;;
        distinct16)
            python3 - "$bytes" > "$work/input" <<'EOF'
import random, sys
rnd = random.Random(16)
lines = [bytes(rnd.choice(b"abcdefghABCDEFGH_ ") for _ in range(rnd.randint(5, 60))) + b"\n"
         for _ in range(16)]
block = b"".join(rnd.choice(lines) for _ in range(1 << 16))
out, total = sys.stdout.buffer, int(sys.argv[1])
while total > 0:
    out.write(block[:total])
    total -= len(block)
EOF
            ;;
        bytes1 | lines100k)
            local length=1
            [ "$name" = lines100k ] && length=100000
            python3 - "$bytes" "$length" > "$work/input" <<'EOF'
import os, sys
total, length = int(sys.argv[1]), int(sys.argv[2])
letters = bytes(b"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 _:"[b % 64]
                for b in range(256))
out, line = sys.stdout.buffer, length + 1
chunk_lines = max(1, (1 << 24) // line)
while total > 0:
    data = bytearray(os.urandom(chunk_lines * line).translate(letters))
    data[length::line] = b"\n" * chunk_lines
    out.write(data[:total // line * line] if total < len(data) else data)
    total -= len(data)
EOF
            ;;
    esac
}

# Repeats $work/sample into $work/input up to $1 bytes, ending on a whole line.
repeat_sample() {
    [ -s "$work/sample" ] || { echo "no sample text for $name" >&2; exit 2; }
    : > "$work/input"
    while [ "$(stat -c %s "$work/input")" -lt "$1" ]; do cat "$work/sample" >> "$work/input"; done
    head -c "$1" "$work/input" | sed '$d' > "$work/sample" && mv "$work/sample" "$work/input"
}

# Runs a contender on the input; appends "wall cpu peak_kb" to file $1.
measure() {
    local runs=$1 output=$2
    shift 2
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" < "$work/input" > "$output"
    awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$work/time.txt" >> "$runs"
}

median() { sort -n | awk '{ value[NR] = $1 } END { print value[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

printf '%-11s %7s %7s %3s | %6s %6s | %6s %6s %6s | %6s %6s | %5s %5s %6s\n' \
    input MB lines thr "cat s" cpu "SORT s" cpu MiB "sort s" cpu "/sort" "/cat" "s/GB"
echo "(wall and CPU seconds, medians of $repeat; SORT: SORTMEM=$memory, thr workers; sort:" \
    "LC_ALL=C sort -f -S $memory --parallel=thr, same -T; load:$(uptime | sed 's/.*average://'))"
met=yes
cases=()
for name in $inputs; do
    if [ "$name" = work_large ]; then
        for bytes in $large; do cases+=("work:$bytes:all"); done
    else
        cases+=("$name:$size:$thread_rows")
    fi
done
# SORT's s/GB on work records with all workers, and its wall time on them by workers.
declare -A work_wall=()
per_gb=()
for case in "${cases[@]}"; do
    name=${case%%:*} rest=${case#*:}
    bytes=${rest%%:*} rows=${rest#*:}
    make_input "$name" "$bytes"
    cat "$work/input" > /dev/null
    actual=$(stat -c %s "$work/input")
    for row in $rows; do
        threads=$row
        [ "$row" = all ] && threads=$all_threads
        pin=()
        list=$(pin_list "$threads")
        [ -n "$list" ] && pin=(taskset -c "$list")
        : > "$work/cat.runs" && : > "$work/ours.runs" && : > "$work/host.runs"
        for ((run = 1; run <= repeat; run++)); do
            measure "$work/cat.runs" "$work/cat.out" "${pin[@]}" cat
            measure "$work/ours.runs" "$work/ours.out" "${pin[@]}" env TMPDIR="$work/tmp" \
                SORTMEM="$memory" "$sort_program" "${ours_options[@]}"
            measure "$work/host.runs" "$work/host.out" "${pin[@]}" env LC_ALL=C sort -f \
                -S "$memory" --parallel="$threads" -T "$work/tmp" "${host_options[@]}"
            cmp -s "$work/ours.out" "$work/host.out" ||
                { echo "SORT's output differs from the host sort's on $name" >&2; exit 1; }
            rm -f "$work"/*.out
        done
        [ -z "$(ls -A "$work/tmp")" ] || { echo "temporary files left behind" >&2; exit 1; }
        declare -A wall=() cpu=()
        for contender in cat ours host; do
            wall[$contender]=$(awk '{ print $1 }' "$work/$contender.runs" | median)
            cpu[$contender]=$(awk '{ print $2 }' "$work/$contender.runs" | median)
        done
        peak=$(awk '{ print $3 }' "$work/ours.runs" | sort -n | tail -n 1)
        seconds_per_gb=$(awk -v s="${wall[ours]}" -v b="$actual" 'BEGIN { print s / b * 1e9 }')
        # Targets: 0.15x the host sort with all workers, 0.25x with one; none for the others.
        limit=
        [ "$row" = all ] && limit=0.15
        [ "$threads" -eq 1 ] && limit=0.25
        missed=
        if [ -n "$limit" ] && ! awk -v a="${wall[ours]}" -v b="${wall[host]}" -v l="$limit" \
            'BEGIN { exit !(a <= l * b) }'; then
            missed=" <- over ${limit}x sort"
            met=no
        fi
        if [ "$name" = work ]; then
            if [ "$row" = all ]; then
                per_gb+=("$seconds_per_gb")
                [ "$bytes" = "$size" ] && work_wall[all]=${wall[ours]}
            elif [ "$bytes" = "$size" ]; then
                work_wall[$threads]=${wall[ours]}
            fi
        fi
        printf '%-11s %7.0f %7s %3s | %6s %6s | %6s %6s %6.1f | %6s %6s | %5s %5s %6.2f%s\n' \
            "$name" "$(ratio "$actual" 1000000)" "$(($(wc -l < "$work/input") / 1000))k" \
            "$threads" "${wall[cat]}" "${cpu[cat]}" "${wall[ours]}" "${cpu[ours]}" \
            "$(awk -v kb="$peak" 'BEGIN { print kb / 1024 }')" "${wall[host]}" "${cpu[host]}" \
            "$(ratio "${wall[ours]}" "${wall[host]}")" "$(ratio "${wall[ours]}" "${wall[cat]}")" \
            "$seconds_per_gb" "$missed"
    done
    rm -f "$work/input"
done
echo "(/sort, /cat: SORT's wall time over the host sort's and over cat's; s/GB: SORT's)"
if [ -n "${work_wall[1]-}" ] && [ -n "${work_wall[all]-}" ]; then
    speedup=$(ratio "${work_wall[1]}" "${work_wall[all]}")
    echo "work records: ${speedup}x as fast with $all_threads workers as with one"
    awk -v s="$speedup" 'BEGIN { exit !(s >= 4) }' ||
        { echo "  <- under 4x from 1 to $all_threads workers"; met=no; }
fi
if [ ${#per_gb[@]} -gt 1 ]; then
    spread=$(printf '%s\n' "${per_gb[@]}" | awk 'NR == 1 || $1 < low { low = $1 }
        NR == 1 || $1 > high { high = $1 } END { printf "%.2f", high / low }')
    echo "work records with $all_threads workers: s/GB at ${#per_gb[@]} sizes within ${spread}x"
    awk -v s="$spread" 'BEGIN { exit !(s <= 1.3) }' ||
        { echo "  <- s/GB apart by more than 1.3x"; met=no; }
fi
if [ "$met" = yes ]; then
    echo "targets met"
else
    echo "targets missed"
    exit 1
fi

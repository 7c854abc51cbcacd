#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# SORT's wall and CPU time beside `cat` of the same bytes and the host's `LC_ALL=C sort -f` with
# the same worker count, the same memory budget (-S) and the same temporary directory (-T), on
# inputs that each stress one part of the sort: random words, KORVEL work records
# (make_work_file.py), a 40-byte common prefix, sorted, reverse, identical lines, 16 distinct
# lines, 1-byte lines, 100 KB lines, /+1000 (every key empty), and work files of other sizes. Every
# contender reads the same file from a warm page cache and writes a file; each is run several
# times, interleaved, and its median counts. SORT's output is checked against the host sort's.
# Targets: SORT's wall time at most 0.5 times the host sort's on every input and at most 0.2
# times on work records; SORT's seconds per GB on work records about the same at every size.
#
# Usage: bench/sort_bench.sh [build directory] [data directory]
#   defaults: build, and $TMPDIR or /tmp (a fresh directory there, removed at the end).
#   SORT_BENCH_SIZE    bytes of each input (default 200000000)
#   SORT_BENCH_LARGE   bytes of the work files of other sizes, "" for none
#                      (default "100000000 2000000000")
#   SORT_BENCH_REPEAT  runs of each contender (default 3)
#   SORT_BENCH_MEMORY  the budget, as SORTMEM and -S take it (default 64M)
#   SORT_BENCH_INPUTS  names of the inputs to run (default all, as listed above)
set -eu

build=${1:-build}
data_parent=${2:-${TMPDIR:-/tmp}}
sort_program=$(cd "$build/bin" && pwd)/SORT
[ -x "$sort_program" ] || { echo "no SORT in $build/bin" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 2; }
size=${SORT_BENCH_SIZE:-200000000}
large=${SORT_BENCH_LARGE-100000000 2000000000}
repeat=${SORT_BENCH_REPEAT:-3}
memory=${SORT_BENCH_MEMORY:-64M}
inputs=${SORT_BENCH_INPUTS:-words work prefix sorted reverse identical distinct16 bytes1 \
lines100k column1000 work_large}
here=$(cd "$(dirname "$0")" && pwd)
# SORT's own worker count: the processors it may run on, at most 8.
threads=$(nproc)
[ "$threads" -gt 8 ] && threads=8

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

# Runs a contender on the input; appends "wall cpu peak_kb" to file $1.
measure() {
    local runs=$1 output=$2
    shift 2
    /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" < "$work/input" > "$output"
    awk '{ printf "%.3f %.3f %d\n", $1, $2 + $3, $4 }' "$work/time.txt" >> "$runs"
}

median() { sort -n | awk '{ value[NR] = $1 } END { print value[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

printf '%-11s %7s %7s | %6s %6s | %6s %6s %6s | %6s %6s | %5s %5s %6s\n' \
    input MB lines "cat s" cpu "SORT s" cpu MiB "sort s" cpu "/sort" "/cat" "s/GB"
echo "(wall and CPU seconds, medians of $repeat; SORT: SORTMEM=$memory, $threads threads;" \
    "sort: LC_ALL=C sort -f -S $memory --parallel=$threads, same -T)"
met=yes
cases=()
for name in $inputs; do
    if [ "$name" = work_large ]; then
        for bytes in $large; do cases+=("work:$bytes"); done
    else
        cases+=("$name:$size")
    fi
done
for case in "${cases[@]}"; do
    name=${case%%:*} bytes=${case##*:}
    make_input "$name" "$bytes"
    cat "$work/input" > /dev/null
    : > "$work/cat.runs" && : > "$work/ours.runs" && : > "$work/host.runs"
    for ((run = 1; run <= repeat; run++)); do
        measure "$work/cat.runs" "$work/cat.out" cat
        measure "$work/ours.runs" "$work/ours.out" env TMPDIR="$work/tmp" SORTMEM="$memory" \
            "$sort_program" "${ours_options[@]}"
        measure "$work/host.runs" "$work/host.out" env LC_ALL=C sort -f -S "$memory" \
            --parallel="$threads" -T "$work/tmp" "${host_options[@]}"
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
    actual=$(stat -c %s "$work/input")
    printf '%-11s %7.0f %7s | %6s %6s | %6s %6s %6.1f | %6s %6s | %5s %5s %6.2f\n' \
        "$name" "$(ratio "$actual" 1000000)" "$(($(wc -l < "$work/input") / 1000))k" \
        "${wall[cat]}" "${cpu[cat]}" "${wall[ours]}" "${cpu[ours]}" \
        "$(awk -v kb="$peak" 'BEGIN { print kb / 1024 }')" "${wall[host]}" "${cpu[host]}" \
        "$(ratio "${wall[ours]}" "${wall[host]}")" "$(ratio "${wall[ours]}" "${wall[cat]}")" \
        "$(awk -v s="${wall[ours]}" -v b="$actual" 'BEGIN { print s / b * 1e9 }')"
    limit=0.5
    [ "$name" = work ] && limit=0.2
    awk -v a="${wall[ours]}" -v b="${wall[host]}" -v l="$limit" 'BEGIN { exit !(a <= l * b) }' ||
        met=no
    rm -f "$work/input"
done
echo "(/sort, /cat: SORT's wall time over the host sort's and over cat's; s/GB: SORT's)"
if [ "$met" = yes ]; then
    echo "targets met"
else
    echo "targets missed"
    exit 1
fi

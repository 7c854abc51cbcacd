#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# PARMEL's speed and memory against a plain copy and a peer, side by side in one run: for each
# input, PARMEL's wall and CPU time, those of `cat` copying the same bytes to a file, and those
# of `tr -s ' '`, with PARMEL's peak memory. The inputs are 500 MB of the bench paragraphs
# (indentation, runs of blanks, groups of blank lines, CR LF), 1 GiB of real prose built from
# the machine's own documentation (/usr/share/doc: copyright files, change logs, READMEs and
# other plain text, as they stand with LF and again with CR LF) and 1 GiB that is one single
# line. dd with plain reads and writes of the same block size shows the floor of any program
# that has to look at the bytes. Every command runs pinned to one processor (BENCH_CPU, the
# first one this process may use unless given), as the targets are for one core: PARMEL at
# least 85 % of cat's speed on prose and on the paragraphs, at least 90 % on the long line, at
# most 1.3 times cat's CPU time, under 4 MiB. Each row that misses a target says which.
#
# The commands take turns, BENCH_RUNS times each (5 unless given), and each figure is the
# median of its runs. Before every run the output file of the run before is removed and the
# file system synced, so that no command pays for truncating another's output or for writing
# back its dirty pages: on a busy machine that cost lands on whoever comes next and swamps
# the difference between the commands. BENCH_BASELINE names another PARMEL (an earlier
# build) that takes its turn among them, to measure before and after in the same run.
#
# Usage: bench/parmel_bench.sh [build directory]   (default: build)
set -eu

build=${1:-build}
parmel=$(cd "$build/bin" && pwd)/PARMEL
[ -x "$parmel" ] || { echo "no PARMEL in $build/bin" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 2; }
runs=${BENCH_RUNS:-5}
baseline=
if [ -n "${BENCH_BASELINE:-}" ]; then
    baseline=$(cd "$(dirname "$BENCH_BASELINE")" && pwd)/$(basename "$BENCH_BASELINE")
    [ -x "$baseline" ] || { echo "no PARMEL at $BENCH_BASELINE" >&2; exit 2; }
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/parmel-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
cd "$work"

# Repeats a sample into a file of at least the given number of MiB.
repeat_to() {
    sample=$1 file=$2 mib=$3
    : > "$file"
    while [ "$(wc -c < "$file")" -lt $((mib * 1048576)) ]; do
        i=0
        while [ $i -lt 20 ]; do cat "$sample"; i=$((i + 1)); done >> "$file"
    done
}

# The paragraphs: one 5 MB block from a fixed-seed generator (Park-Miller, exact in awk's
# doubles), repeated: the same bytes on every run and every awk.
awk 'BEGIN {
    seed = 20241; n = split("the of and a to in is was it for on as with his they at be this " \
        "from word paragraph line processor column text margin indented blank", words, " ")
    size = 0
    while (size < 5 * 1024 * 1024) {
        lines = 2 + int(next_random() * 9)
        indent = next_random() < 0.5 ? "    " : ""
        for (l = 0; l < lines; l++) {
            text = l == 0 ? indent : (next_random() < 0.15 ? "    " : "")
            count = 4 + int(next_random() * 10)
            for (w = 0; w < count; w++) {
                gap = next_random() < 0.1 ? "   " : (next_random() < 0.2 ? "  " : " ")
                text = text words[1 + int(next_random() * n)] (w + 1 < count ? gap : "")
            }
            printf "%s\r\n", text; size += length(text) + 2
        }
        blank_lines = 1 + int(next_random() * 3)
        for (b = 0; b < blank_lines; b++) { printf "\r\n"; size += 2 }
    }
}
function next_random() { seed = (seed * 16807) % 2147483647; return seed / 2147483647 }' > sample.txt
repeat_to sample.txt paragraphs.txt 500

# Real prose: the plain text under /usr/share/doc in a fixed order, compressed files read
# through zcat, control bytes other than tab and LF taken out (so that the LF copy has no CR),
# repeated to 1 GiB; the CR LF copy is the same text with a CR before every LF.
find /usr/share/doc -type f \( -name copyright -o -name 'changelog*' -o -name 'NEWS*' \
    -o -name 'README*' -o -name '*.txt' -o -name '*.txt.gz' -o -name '*.md' -o -name '*.md.gz' \) \
    ! -name '*.tar.gz' 2>/dev/null | LC_ALL=C sort | while read -r doc; do
    case $doc in
        *.gz) zcat "$doc" 2>/dev/null || true ;;
        *) cat "$doc" ;;
    esac
done | LC_ALL=C tr -d '\000-\010\013-\037' > sample.txt
[ "$(wc -c < sample.txt)" -ge 1048576 ] || { echo "too little text under /usr/share/doc" >&2; exit 2; }
: > prose.txt
while [ "$(wc -c < prose.txt)" -lt 1073741824 ]; do cat sample.txt >> prose.txt; done
head -c 1073741824 prose.txt > sample.txt && mv sample.txt prose.txt
sed 's/$/\r/' prose.txt > prose-crlf.txt

# One line of words and runs of blanks, without a line end anywhere.
yes 'one line  that never   ends ' | tr -d '\n' | head -c 1073741824 > line.txt

# One processor for every command, where taskset is there to pin them.
pin=
if command -v taskset > /dev/null; then
    cpu=${BENCH_CPU:-$(taskset -cp $$ | sed 's/.*: *//; s/[-,].*//')}
    pin="taskset -c $cpu"
    echo "every command pinned to processor $cpu; load: $(uptime | sed 's/.*load/load/')"
fi

# Prints "wall-seconds cpu-seconds peak-KiB" of one run of a command line; a command that
# fails ends the bench.
measure() {
    start=$(date +%s%N)
    /usr/bin/time -f "%U %S %M" -o time.log $pin sh -c "$1" || { echo "failed: $1" >&2; exit 1; }
    end=$(date +%s%N)
    awk -v ns=$((end - start)) '{ printf "%.3f %.3f %d\n", ns / 1e9, $1 + $2, $3 }' time.log
}

# Each command BENCH_RUNS times, taken in turn, with the input in the page cache; each
# command's output goes to a file beside the input, removed and synced away before each run.
# Prints one line "name wall cpu peak" for each command, PARMEL first and cat second, the
# medians of wall and CPU time and the largest peak. dd copies with plain reads and writes of
# PARMEL's block size: the floor of any program that must look at every byte, where cat
# copies inside the kernel.
run_one() {
    rm -f out.txt
    sync
    echo "$1 $(measure "$2")" >> results.txt
}

compare() {
    input=$1
    cat "$input" > /dev/null
    : > results.txt
    run=0
    while [ $run -lt "$runs" ]; do
        run_one PARMEL "exec '$parmel' $input out.txt"
        [ -n "$baseline" ] && run_one before "exec '$baseline' $input out.txt"
        run_one cat "exec cat $input > out.txt"
        run_one tr "exec tr -s ' ' < $input > out.txt"
        run_one dd "exec dd if=$input of=out.txt bs=128K status=none"
        run=$((run + 1))
    done
    rm -f out.txt
    awk -v with_baseline="${baseline:+1}" '
        function median(list,   values, n, i, j, t) {
            n = split(list, values, " ")
            for (i = 2; i <= n; i++)
                for (j = i; j > 1 && values[j - 1] + 0 > values[j] + 0; j--) {
                    t = values[j]; values[j] = values[j - 1]; values[j - 1] = t
                }
            return n % 2 ? values[(n + 1) / 2] : (values[n / 2] + values[n / 2 + 1]) / 2
        }
        { wall[$1] = wall[$1] " " $2; cpu[$1] = cpu[$1] " " $3; if ($4 > peak[$1]) peak[$1] = $4 }
        END { n = split(with_baseline ? "PARMEL cat tr dd before" : "PARMEL cat tr dd", order, " ")
              for (i = 1; i <= n; i++)
                  printf "%s %.3f %.3f %d\n", order[i], median(wall[order[i]]),
                      median(cpu[order[i]]), peak[order[i]] }' results.txt
}

printf '%-26s %-14s %8s %8s %9s %10s %10s\n' input command "wall s" "cpu s" "peak MiB" \
    "speed/cat" "cpu/cat"
status=0
for input in paragraphs.txt prose.txt prose-crlf.txt line.txt; do
    mib=$(( $(wc -c < "$input") / 1048576 ))
    compare "$input" > figures.txt
    speed_target=85
    [ "$input" = line.txt ] && speed_target=90
    awk -v name="$input ($mib MiB)" -v speed_target=$speed_target '
        NR == 1 { pw = $2; pc = $3; pk = $4 }
        NR == 2 { cw = $2; cc = $3 }
        NR == 3 { tw = $2 }
        { rows[NR] = $0 }
        END {
            for (i = 1; i <= NR; i++) {
                split(rows[i], f, " ")
                speed = f[2] > 0 ? sprintf("%.0f%%", 100 * cw / f[2]) : "-"
                cpu = cc > 0 ? sprintf("%.2f", f[3] / cc) : "-"
                label = f[1] == "tr" ? "tr -s" : f[1] == "dd" ? "dd 128K" : \
                    f[1] == "before" ? "PARMEL before" : f[1]
                printf("%-26s %-14s %8.3f %8.3f %9.2f %10s %10s\n", i == 1 ? name : "", label,
                    f[2], f[3], f[4] / 1024, speed, cpu)
            }
            speed = pw > 0 ? 100 * cw / pw : 0
            cpu = cc > 0 ? pc / cc : 0
            missed = ""
            if (speed < speed_target) missed = missed sprintf(", speed under %d %%", speed_target)
            if (cpu > 1.3) missed = missed ", CPU over 1.3x that of cat"
            if (pk >= 4096) missed = missed ", peak 4 MiB or more"
            verdict = missed == "" ? "targets met" : "targets NOT met" missed
            printf("%-26s %s (PARMEL: %.0f %% of cat, %.2fx its CPU, %.2f MiB; %.2fx tr -s)\n",
                "", verdict, speed, cpu, pk / 1024, tw > 0 ? pw / tw : 0)
            if (NR == 5) {
                split(rows[5], f, " ")
                printf("%-26s PARMEL now takes %.2fx the wall time and %.2fx the CPU time of before\n",
                    "", f[2] > 0 ? pw / f[2] : 0, f[3] > 0 ? pc / f[3] : 0)
            }
        }' figures.txt | tee -a table.txt
    echo "$(printf '%-26s' '') $(uptime | sed 's/.*load/load/')"
    grep -q "targets NOT met" table.txt && status=1
    rm -f "$input"
done
echo "targets: at least 85 % of cat's speed (90 % on the long line), at most 1.3x cat's CPU time, peak under 4 MiB"
exit $status

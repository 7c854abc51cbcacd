#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# PARMEL's speed and memory against a plain copy and a peer, side by side in one run: for each
# input, PARMEL's wall and CPU time, those of `cat` copying the same bytes to a file, and those
# of `tr -s ' '`, with PARMEL's peak memory. The inputs are 500 MB of the bench paragraphs
# (indentation, runs of blanks, groups of blank lines, CR LF), 500 MB of real prose (the host's
# licence texts and manual pages rendered to text, CR LF) and 1 GB that is one single line.
# dd with plain reads and writes of the same block size shows the floor of any program that
# has to look at the bytes. Targets: PARMEL at 60 % of cat's speed or more, at most twice
# cat's CPU time, under 4 MiB.
#
# Usage: bench/parmel_bench.sh [build directory]   (default: build)
set -eu

build=${1:-build}
parmel=$(cd "$build/bin" && pwd)/PARMEL
[ -x "$parmel" ] || { echo "no PARMEL in $build/bin" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time" >&2; exit 2; }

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

# Real prose: every licence text and every 150th manual page of section 1, rendered as plain
# text (justified, indented, in paragraphs), with CR LF line ends.
{
    cat /usr/share/common-licenses/* 2>/dev/null || true
    for page in $(ls /usr/share/man/man1/*.1.gz 2>/dev/null | awk 'NR % 150 == 1'); do
        zcat "$page" | groff -man -Tascii -P-cbou 2>/dev/null || true
    done
} | sed 's/$/\r/' > sample.txt
[ -s sample.txt ] || { echo "no licence texts or manual pages to read" >&2; exit 2; }
repeat_to sample.txt prose.txt 500
rm sample.txt

# One line of words and runs of blanks, without a line end anywhere.
yes 'one line  that never   ends ' | tr -d '\n' | head -c 1073741824 > line.txt

# Prints "wall-seconds cpu-seconds peak-KiB" of one run of a command line; a command that
# fails ends the bench.
measure() {
    start=$(date +%s%N)
    /usr/bin/time -f "%U %S %M" -o time.log sh -c "$1" || { echo "failed: $1" >&2; exit 1; }
    end=$(date +%s%N)
    awk -v ns=$((end - start)) '{ printf "%.3f %.3f %d\n", ns / 1e9, $1 + $2, $3 }' time.log
}

# The best of three runs of each command, taken in turn, with the input in the page cache;
# each command's output goes to a file beside the input. Prints one line "name wall cpu peak"
# for each command, PARMEL first and cat second. dd copies with plain reads and writes of
# PARMEL's block size: the floor of any program that must look at every byte, where cat
# copies inside the kernel.
compare() {
    input=$1
    cat "$input" > /dev/null
    : > results.txt
    for run in 1 2 3; do
        echo "PARMEL $(measure "exec '$parmel' $input out.txt")" >> results.txt
        echo "cat $(measure "exec cat $input > out.txt")" >> results.txt
        echo "tr $(measure "exec tr -s ' ' < $input > out.txt")" >> results.txt
        echo "dd $(measure "exec dd if=$input of=out.txt bs=128K status=none")" >> results.txt
    done
    rm -f out.txt
    awk '{ if (!($1 in wall) || $2 < wall[$1]) wall[$1] = $2
           if (!($1 in cpu) || $3 < cpu[$1]) cpu[$1] = $3
           if ($4 > peak[$1]) peak[$1] = $4 }
         END { n = split("PARMEL cat tr dd", order, " ")
               for (i = 1; i <= n; i++) print order[i], wall[order[i]], cpu[order[i]], peak[order[i]] }' \
        results.txt
}

printf '%-24s %-10s %8s %8s %9s %10s %10s\n' input command "wall s" "cpu s" "peak MiB" \
    "speed/cat" "cpu/cat"
status=0
for input in paragraphs.txt prose.txt line.txt; do
    mib=$(( $(wc -c < "$input") / 1048576 ))
    compare "$input" > figures.txt
    awk -v name="$input ($mib MiB)" '
        NR == 1 { pw = $2; pc = $3; pk = $4 }
        NR == 2 { cw = $2; cc = $3 }
        NR == 3 { tw = $2 }
        { rows[NR] = $0 }
        END {
            for (i = 1; i <= NR; i++) {
                split(rows[i], f, " ")
                speed = f[2] > 0 ? sprintf("%.0f%%", 100 * cw / f[2]) : "-"
                cpu = cc > 0 ? sprintf("%.2f", f[3] / cc) : "-"
                label = f[1] == "tr" ? "tr -s" : f[1] == "dd" ? "dd 128K" : f[1]
                printf("%-24s %-10s %8.3f %8.3f %9.2f %10s %10s\n", i == 1 ? name : "", label,
                    f[2], f[3], f[4] / 1024, speed, cpu)
            }
            met = pw > 0 && 100 * cw / pw >= 60 && (cc > 0 && pc / cc <= 2) && pk < 4096
            verdict = met ? "targets met" : "targets NOT met"
            printf("%-24s %s (PARMEL: %.0f %% of cat, %.2fx its CPU, %.2f MiB; %.2fx tr -s)\n",
                "", verdict, 100 * cw / pw, cc > 0 ? pc / cc : 0, pk / 1024, tw > 0 ? pw / tw : 0)
        }' figures.txt | tee -a table.txt
    grep -q "targets NOT met" table.txt && status=1
    rm -f "$input"
done
echo "targets: at least 60 % of cat's speed, at most 2x cat's CPU time, peak under 4 MiB"
exit $status

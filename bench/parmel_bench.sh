#!/bin/sh
# PARMEL's speed and memory against a plain copy and a peer, side by side in one run: for each
# input, PARMEL's wall and CPU time, those of `cat` copying the same bytes to a file, and those
# of `tr -s ' '`, with PARMEL's peak memory. The inputs are 500 MB of the bench paragraphs
# (indentation, runs of blanks, groups of blank lines, CR LF), 500 MB of real prose (the host's
# licence texts and manual pages rendered to text, CR LF) and 1 GB that is one single line.
# Targets: PARMEL at 60 % of cat's speed or more, at most twice cat's CPU time, under 4 MiB.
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

# The best of three runs of each command, taken in turn, with the input in the page cache.
# Prints "wall cpu peak" for PARMEL, cat and tr in that order.
compare() {
    input=$1
    cat "$input" > /dev/null
    result=
    for command in "exec '$parmel' $input out.txt" "exec cat $input > cat.txt" \
                   "exec tr -s ' ' < $input > tr.txt"; do
        best_wall= best_cpu= peak=0
        for run in 1 2 3; do
            set -- $(measure "$command")
            best_wall=$(awk -v a="$best_wall" -v b="$1" 'BEGIN { print (a == "" || b < a) ? b : a }')
            best_cpu=$(awk -v a="$best_cpu" -v b="$2" 'BEGIN { print (a == "" || b < a) ? b : a }')
            [ "$3" -gt "$peak" ] && peak=$3
        done
        result="$result $best_wall $best_cpu $peak"
    done
    rm -f out.txt cat.txt tr.txt
    echo "$result"
}

printf '%-22s %20s %20s %20s %9s %9s %9s %10s\n' input "PARMEL wall/cpu s" \
    "cat wall/cpu s" "tr -s wall/cpu s" "% of cat" "cpu/cat" "wall/tr" "peak MiB"
status=0
for input in paragraphs.txt prose.txt line.txt; do
    mib=$(( $(wc -c < "$input") / 1048576 ))
    set -- $(compare "$input")
    line=$(awk -v name="$input ($mib MiB)" -v pw="$1" -v pc="$2" -v pk="$3" -v cw="$4" \
        -v cc="$5" -v tw="$7" -v tc="$8" 'BEGIN {
        speed = pw > 0 ? 100 * cw / pw : 0
        cpu = cc > 0 ? pc / cc : 99
        versus_tr = tw > 0 ? pw / tw : 0
        format = "%-22s %9.3f %9.3f  %9.3f %9.3f  %9.3f %9.3f  %8.0f%% %9.2f %9.2f %10.2f"
        printf(format, name, pw, pc, cw, cc, tw, tc, speed, cpu, versus_tr, pk / 1024)
        met = speed >= 60 && cpu <= 2 && pk < 4096
        printf "  %s\n", met ? "met" : "NOT met"
    }')
    echo "$line"
    case $line in *"NOT met") status=1 ;; esac
    rm -f "$input"
done
echo "targets: at least 60 % of cat's speed, at most 2x cat's CPU time, peak under 4 MiB"
exit $status

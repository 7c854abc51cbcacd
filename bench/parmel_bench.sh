#!/bin/sh
# PARMEL's speed and memory: a deterministic 500 MB text of paragraphs (indentation, runs of
# blanks, groups of blank lines, CR LF) is copied by PARMEL and, on the same file, by
# `tr -s ' '`; the ratio of their times and PARMEL's peak memory are printed side by side.
# A 1 GB input that is one single line shows that memory does not grow with a line.
# Targets: time ratio at most 1.0; peak memory under 4 MiB for both inputs.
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

# One 5 MB block from a fixed-seed generator (Park-Miller, exact in awk's doubles), repeated:
# the same bytes on every run and every awk.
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
function next_random() { seed = (seed * 16807) % 2147483647; return seed / 2147483647 }' > block.txt
i=0
while [ $i -lt 100 ]; do cat block.txt; i=$((i + 1)); done > in.txt
rm block.txt

# The smaller of two times, the second alone when the first is empty.
best() { awk -v a="$1" -v b="$2" 'BEGIN { print (a == "" || b + 0 < a + 0) ? b : a }'; }

# Prints "seconds peak-KiB" of a command run through /usr/bin/time -v; a command that fails
# ends the bench.
measure() {
    /usr/bin/time -v -o time.log "$@" > /dev/null || { echo "failed: $*" >&2; exit 1; }
    awk -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, part, ":"); s = 0
                                   for (i = 1; i <= n; i++) s = s * 60 + part[i] }
        /Maximum resident set size/ { kib = $2 }
        END { printf "%.2f %d\n", s, kib }' time.log
}

# Best of three runs each, taken in turn, with the input in the page cache for all of them.
cat in.txt > /dev/null
parmel_seconds= tr_seconds= parmel_kib=0
for run in 1 2 3; do
    set -- $(measure "$parmel" in.txt out.txt)
    parmel_seconds=$(best "$parmel_seconds" "$1")
    [ "$2" -gt "$parmel_kib" ] && parmel_kib=$2
    set -- $(measure sh -c "tr -s ' ' < in.txt > tr.txt")
    tr_seconds=$(best "$tr_seconds" "$1")
done
input_mib=$(( $(wc -c < in.txt) / 1048576 ))
rm -f in.txt out.txt tr.txt

# One line of words and runs of blanks, without a line end anywhere.
yes 'one line  that never   ends ' | tr -d '\n' | head -c 1073741824 > line.txt
set -- $(measure "$parmel" line.txt line.out)
line_seconds=$1 line_kib=$2
rm -f line.txt line.out

awk -v ps="$parmel_seconds" -v ts="$tr_seconds" -v pk="$parmel_kib" -v lk="$line_kib" \
    -v ls="$line_seconds" -v mib="$input_mib" 'BEGIN {
    ratio = ts > 0 ? ps / ts : 0
    printf "%-28s %10s %10s %8s %14s\n", "input", "PARMEL s", "tr -s s", "ratio", "PARMEL peak"
    printf "%-28s %10.2f %10.2f %8.2f %10.2f MiB\n", mib " MB of paragraphs", ps, ts, ratio, pk / 1024
    printf "%-28s %10.2f %10s %8s %10.2f MiB\n", "1024 MB, one line", ls, "-", "-", lk / 1024
    ok = ps > 0 && ts > 0 && pk > 0 && lk > 0 && ratio <= 1.0 && pk < 4096 && lk < 4096
    printf "targets (ratio <= 1.0, peak < 4 MiB): %s\n", ok ? "met" : "NOT met"
    exit ok ? 0 : 1
}'

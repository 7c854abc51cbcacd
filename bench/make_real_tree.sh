#!/bin/bash
# SPDX-License-Identifier: BSD-2-Clause
# A tree of real C and C++ code of about a given size, for KORVEL's bench: the *.c and *.h files
# of the source trees this machine holds (/usr/include, /usr/src, and those under /usr/share,
# /usr/lib and /usr/local), copied as often as the size asks under copy-1/, copy-2/, ..., each
# copy keeping the paths below / (copy-2/usr/include/stdio.h). Every real name thus has its
# places that many times over, as in a large code base, where the bench's own corpus has one
# hot name.
#
# One copy takes the trees in that order until they reach the size (all of them when they stay
# below it); the copies are as many as bring the total nearest to the size. Links are not
# followed, unreadable files are left out.
#
# Usage: bench/make_real_tree.sh directory megabytes
# Prints the copies, the files and the bytes.
set -eu

[ $# -eq 2 ] || { echo "usage: $0 directory megabytes" >&2; exit 2; }
destination=$1
megabytes=$2
target=$((megabytes * 1000 * 1000))
mkdir -p "$destination"
destination=$(cd "$destination" && pwd)

# The bytes of the *.c and *.h files below a directory.
source_bytes() {
    find "$1" -type f \( -name '*.c' -o -name '*.h' \) -readable -printf '%s\n' 2> /dev/null |
        awk '{ sum += $1 } END { printf "%.0f\n", sum }'
}

roots=()
copy_bytes=0
for root in usr/include usr/src usr/share usr/lib usr/local; do
    [ -d "/$root" ] || continue
    bytes=$(source_bytes "/$root")
    [ "$bytes" -gt 0 ] || continue
    roots+=("$root")
    copy_bytes=$((copy_bytes + bytes))
    [ "$copy_bytes" -lt "$target" ] || break
done
[ "${#roots[@]}" -gt 0 ] || { echo "no *.c or *.h files under /usr" >&2; exit 1; }

copies=$(((target + copy_bytes / 2) / copy_bytes))
[ "$copies" -ge 1 ] || copies=1

# The first copy from the machine's trees, the others from the first one.
mkdir "$destination/copy-1"
(
    cd /
    find "${roots[@]}" -type f \( -name '*.c' -o -name '*.h' \) -readable -print0 2> /dev/null |
        xargs -0 -r cp --parents -t "$destination/copy-1"
)
for copy in $(seq 2 "$copies"); do
    cp -R "$destination/copy-1" "$destination/copy-$copy"
done

files=$(find "$destination" -type f | wc -l)
bytes=$(source_bytes "$destination")
echo "$copies copies of /${roots[*]}: $files files, $bytes bytes" | sed 's| usr/| /usr/|g'

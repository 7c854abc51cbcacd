#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Fails when a file of the portable folder or of a program (its core and its main) includes a
# POSIX header or a header of the POSIX host: those belong in posix/ and in the POSIX-only
# programs, command/ and sort/. The programs' mains do not name the host either.
# Usage: tests/portable_includes.sh [source directory]   (default: the one holding tests/)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

host_headers=$(cd posix && ls -- *.h | paste -sd '|' -)
system_headers='unistd\.h|fcntl\.h|sys/[^>]*|dirent\.h|spawn\.h|termios\.h|poll\.h|signal\.h|pthread\.h|dlfcn\.h|pwd\.h|grp\.h|glob\.h|fnmatch\.h|sched\.h|semaphore\.h|syslog\.h'
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*(<(${system_headers})>|\"(${host_headers//./\\.})\")"

found=$(grep -rnE --include='*.h' --include='*.cpp' "$pattern" services korvel parmel tolverin \
            sort/order sort/simple ||
        true)
if [ -n "$found" ]; then
    echo "POSIX headers outside the POSIX host:"
    echo "$found"
    exit 1
fi
# The programs' mains ask for the host's services without naming the host.
named=$(grep -il posix korvel/main.cpp parmel/main.cpp tolverin/main.cpp || true)
if [ -n "$named" ]; then
    echo "mains that name the POSIX host:"
    echo "$named"
    exit 1
fi
echo "no POSIX header in services/, korvel/, parmel/, tolverin/, sort/order/, sort/simple/"

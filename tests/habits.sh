#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The habits every change keeps, checked before any test runs: each C++ source formatted by the
# root's .clang-format, and the project's sources clean on the .clang-tidy checks, every finding
# an error: what the build compiles, and the DOS host's sources as the DOS build compiles them.
# examples/ holds sample inputs, whose bytes the README's example shows as they are.
# Usage: tests/habits.sh <build directory configured with compile_commands.json> [jobs]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tests/habits.sh build-directory [jobs]}
jobs=${2:-$(nproc)}

sources() {
    find . \( -path './build*' -o -path ./.git -o -path ./examples \) -prune -o \
        \( -name '*.cpp' -o -name '*.h' \) -type f -print | sort
}

echo "clang-format: every source"
sources | xargs clang-format --dry-run -Werror

# The tests are held to the build's warnings, not to these checks.
echo "clang-tidy: what the build compiles of the programs, services, hosts and tools ($jobs jobs)"
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json" >&2; exit 2; }
findings=$(mktemp)
trap 'rm -f "$findings"' EXIT
status=0
# What the build compiles, as its compile commands list it: fuzz targets only in a fuzz build.
sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" | sort -u |
    grep -F "$PWD/" | grep -v -E "^$PWD/(build[^/]*|tests|bench)/" |
    xargs -P "$jobs" -n 1 clang-tidy -p "$build" --quiet >"$findings" 2>&1 || status=$?
# Each run counts the warnings it was told to leave out of system headers; only findings show.
grep -v -E '^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?generated\.$' "$findings" ||
    true
[ "$status" -eq 0 ] || { echo "clang-tidy found the above" >&2; exit 1; }

# The DOS host's sources as the DOS build compiles them: a DOS configuration of its own in the
# build directory, its compile commands without the options that only g++ knows (clang-tidy
# parses with clang). Left out, and said so, where the compiler cannot build for -m16.
if ! echo '#include <string>' |
    g++ -m16 -ffreestanding -std=c++20 -fsyntax-only -x c++ - >/dev/null 2>&1; then
    echo "clang-tidy: dos/ left out, as g++ here cannot build for -m16 (g++-multilib)"
    echo "habits kept"
    exit 0
fi
echo "clang-tidy: what the DOS build compiles of dos/ ($jobs jobs)"
dos_build="$build/dos-habits"
cmake -S . -B "$dos_build" -DHOST=dos -DCMAKE_TOOLCHAIN_FILE="$PWD/dos/toolchain.cmake" >/dev/null
dos_commands=$(mktemp -d)
trap 'rm -f "$findings"; rm -rf "$dos_commands"' EXIT
sed -E 's/ -(fno-ipa-cp-clone|fno-ipa-sra|fno-tree-loop-distribute-patterns|mgeneral-regs-only|mpreferred-stack-boundary=[0-9]+|mstringop-strategy=[a-z_]+)//g' \
    "$dos_build/compile_commands.json" >"$dos_commands/compile_commands.json"
sed -n 's/^ *"file": "\(.*\.cpp\)",\{0,1\}$/\1/p' "$dos_commands/compile_commands.json" | sort -u |
    grep -F "$PWD/dos/" |
    xargs -P "$jobs" -n 1 clang-tidy -p "$dos_commands" --quiet >"$findings" 2>&1 || status=$?
grep -v -E '^[0-9]+ (warning|error)s? (and [0-9]+ (warning|error)s? )?generated\.$' "$findings" ||
    true
[ "$status" -eq 0 ] || { echo "clang-tidy found the above in dos/" >&2; exit 1; }
echo "habits kept"

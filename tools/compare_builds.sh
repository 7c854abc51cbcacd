#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Runs one table of command lines with two builds' programs, each case in a fresh directory
# holding the same fixture, and compares standard output, standard error (with the build's
# directory taken out), the status and every file left. Prints the cases that differ.
# Usage: tools/compare_builds.sh OLD_BIN NEW_BIN [CASES_FILE]
#   CASES_FILE: one case a line, "PROGRAM ARGUMENTS..." as the shell reads it, with {D} for
#   the case's directory; blank lines and lines beginning with "#" are passed over. Without
#   it, the built-in KORVEL table below.
set -euo pipefail
old=$(cd "${1:?usage: compare_builds.sh OLD_BIN NEW_BIN [CASES]}" && pwd)
new=$(cd "${2:?usage: compare_builds.sh OLD_BIN NEW_BIN [CASES]}" && pwd)
cases_file=${3:-}
examples=$(cd "$(dirname "$0")/../examples" && pwd)

make_fixture() {
    local d=$1
    cp "$examples"/*.c "$d"/
    printf '#define A \\\n  1\nint x;\nint FooBar;\nint Foobar;\n' > "$d/cont.c"
    printf "int x = 1'000; int FooBar;\nint Foobar;\n" > "$d/quote.c"
    printf '#define B \\\r\n  2\r\nint Alpha;\r\nint ALPHA;\r\n' > "$d/crlf.c"
    printf 'auto s = R"(")"; int Beta;\nint beta; // don'"'"'t\nint BETA;\n' > "$d/raw.cpp"
    mkdir -p "$d/sub/deep" "$d/work"
    printf 'int Gamma;\n' > "$d/sub/g.c"
    printf 'int GAMMA; int count;\n' > "$d/sub/deep/h.c"
    printf 'int x;\n' > "$d/tool.exe"
}

builtin_cases() {
    cat <<'EOF'
KORVEL
KORVEL /?
KORVEL /A!
KORVEL /C
KORVEL main.c util.c
KORVEL main util
KORVEL /F *.c
KORVEL /F '*.c'
KORVEL /F /N '*.*'
KORVEL /A /F '*.*'
KORVEL /XC,CPP /F '*.*'
KORVEL /C /Q /F '*.c*'
KORVEL /M1 /F cont.c
KORVEL /M32 quote.c
KORVEL /F cont.c crlf.c
KORVEL quote.c
KORVEL /C raw.cpp
KORVEL /Q raw.cpp
KORVEL /S /F '*.c'
KORVEL /S /U /N '*.c*'
KORVEL /Wwork main.c util.c
KORVEL /Wnowhere main.c
KORVEL /W{D}/work main.c util.c
KORVEL nosuch.c
KORVEL 'zz*.c'
KORVEL /F {D}/main.c {D}/util.c
KORVEL /S /F {D}/sub/*.c
KORVEL {D}/sub
KORVEL main.c nosuch.c util.c
KORVEL /S nosuch.c
KORVEL tool.exe
KORVEL /U /N main.c util.c
PARMEL main.c out.txt
SORT /R < main.c
EOF
}

# Runs one case in a fresh directory d; its results go to d.out, d.err, d.status, d.files.
run_case() {
    local bin=$1 line=$2 d=$3
    rm -rf "$d"
    mkdir "$d"
    make_fixture "$d"
    local command=${line//\{D\}/$d}
    (cd "$d" && env -u COMSPEC PATH="$bin:/usr/bin:/bin" bash -c "$command" \
        < /dev/null > "$d.out" 2> "$d.err"; echo $? > "$d.status") || true
    sed -i "s|$bin|BIN|g" "$d.err"
    (cd "$d" && find . -type f | sort | while read -r f; do echo "== $f"; cat "$f"; done) \
        > "$d.files"
}

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
total=0 differing=0
while IFS= read -r line; do
    [[ -z $line || $line == \#* ]] && continue
    total=$((total + 1))
    # Both builds run in the same directory, so that the paths they show are the same.
    run_case "$old" "$line" "$scratch/c"
    for part in out err status files; do mv "$scratch/c.$part" "$scratch/old.$part"; done
    run_case "$new" "$line" "$scratch/c"
    what=()
    for part in out err status files; do
        cmp -s "$scratch/old.$part" "$scratch/c.$part" || what+=("$part")
    done
    if [ ${#what[@]} -gt 0 ]; then
        differing=$((differing + 1))
        echo "DIFFERS (${what[*]}): $line"
        for part in "${what[@]}"; do
            diff <(cat -A "$scratch/old.$part") <(cat -A "$scratch/c.$part") | head -12 \
                | sed 's/^/    /' || true

        done
    fi
done < <(if [ -n "$cases_file" ]; then cat "$cases_file"; else builtin_cases; fi)
echo "$total cases, $((total - differing)) identical, $differing differ"

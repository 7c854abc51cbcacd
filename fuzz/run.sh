#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Builds the libFuzzer targets with clang++ and runs each for SECONDS, several at once, from its
# committed seeds in fuzz/corpus/<target>; new inputs go to the build's corpus, never to the
# seeds. Ends with status 1 when any target finds something (the input is in its findings).
# Usage: fuzz/run.sh SECONDS [TARGET...]    FUZZ_JOBS: targets at once (default: every core);
# FUZZ_RUNS: stop a target after that many executions, if it gets there before SECONDS.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: fuzz/run.sh SECONDS [TARGET...]}
shift
build=${FUZZ_BUILD:-build-fuzz}
jobs=${FUZZ_JOBS:-$(nproc)}

if ! command -v clang++ >/dev/null; then
    echo "fuzz/run.sh: no clang++ here, so the fuzz targets are neither built nor run" >&2
    exit 0
fi
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DBUILD_TESTING=OFF -DWERROR=ON \
    >/dev/null
cmake --build "$build" --target fuzzers -j "$jobs"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for seeds in fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

run_one() {
    local target=$1
    local corpus="$build/fuzz-corpus/$target" findings="$build/fuzz-findings/$target"
    mkdir -p "$corpus" "$findings"
    if "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -runs="${FUZZ_RUNS:--1}" \
        -timeout=60 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$corpus" "fuzz/corpus/$target" \
        >"$build/fuzz-logs/$target.log" 2>&1; then
        echo passed >"$build/fuzz-logs/$target.result"
    else
        echo FAILED >"$build/fuzz-logs/$target.result"
    fi
}

mkdir -p "$build/fuzz-logs"
rm -f "$build"/fuzz-logs/*.result
running=0
for target in "${targets[@]}"; do
    if [ ! -x "$build/fuzz/fuzz_$target" ]; then
        echo "fuzz/run.sh: no target $target" >&2
        exit 1
    fi
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
    run_one "$target" &
    running=$((running + 1))
done
wait

status=0
printf '%-16s %12s %8s %8s  %s\n' target executions cov ft result
for target in "${targets[@]}"; do
    log="$build/fuzz-logs/$target.log"
    result=$(cat "$build/fuzz-logs/$target.result")
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | cut -d' ' -f2)
    printf '%-16s %12s %8s %8s  %s\n' "$target" "${executions:-?}" "${cov:-?}" "${ft:-?}" "$result"
    if [ "$result" != passed ]; then
        status=1
        echo "--- $target: see $log and $build/fuzz-findings/$target/" >&2
        grep -A4 -m1 'FINDING\|ERROR' "$log" >&2 || true
    fi
done
exit "$status"

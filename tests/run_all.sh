#!/usr/bin/env bash
# Checks the formatting and clang-tidy findings first, then builds and runs every test twice:
# the normal build with warnings as errors, then the AddressSanitizer + UndefinedBehaviorSanitizer
# build.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build -DWERROR=ON -DBUILD_TESTING=ON
bash tests/habits.sh build "$jobs"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-asan -DWERROR=ON -DSANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DBUILD_TESTING=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs"

# The fuzz targets (clang++ with libFuzzer): built and each run for a few seconds, so that they
# stay buildable and fed; fuzz/run.sh runs them for longer.
bash fuzz/run.sh 20

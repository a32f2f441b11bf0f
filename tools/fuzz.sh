#!/usr/bin/env bash
# Builds the conversion fuzzer with clang and runs it from the seed corpus.
#   tools/fuzz.sh [SECONDS]   (default 60; CI runs it briefly, longer runs just take a number)
# New inputs go to build-fuzz/corpus; a finding is written as build-fuzz/crash-* and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CXX=${FUZZ_CXX:-clang++-16} cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSALINE_FUZZ=ON -DTESSALINE_TESTS=OFF -DTESSALINE_APP=OFF -DTESSALINE_CI=ON
cmake --build build-fuzz -j"${JOBS:-2}" --target conversion_fuzzer
mkdir -p build-fuzz/corpus
build-fuzz/fuzz/conversion_fuzzer -max_total_time="$seconds" -max_len=16384 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ build-fuzz/corpus fuzz/corpus 2>&1 | tail -n 20

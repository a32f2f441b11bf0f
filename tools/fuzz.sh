#!/usr/bin/env bash
# Builds the fuzzers with clang and runs each from its seed corpus, sharing the time given:
#   tools/fuzz.sh [SECONDS]   (default 60; CI runs it briefly, longer runs just take a number)
# conversion_fuzzer: any DAT bytes and settings through the whole conversion.
# audio_analysis_fuzzer: any bytes decoded as audio and analysed into a DAT image.
# New inputs go to build-fuzz/corpus*; a finding is written as build-fuzz/crash-* and fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
CXX=${FUZZ_CXX:-clang++-16} cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESSALINE_FUZZ=ON -DTESSALINE_TESTS=OFF -DTESSALINE_APP=OFF -DTESSALINE_CI=ON
cmake --build build-fuzz -j"${JOBS:-2}" --target conversion_fuzzer audio_analysis_fuzzer
mkdir -p build-fuzz/corpus build-fuzz/corpus-audio
half=$(( (seconds + 1) / 2 ))
build-fuzz/fuzz/conversion_fuzzer -max_total_time="$half" -max_len=16384 -print_final_stats=1 \
  -artifact_prefix=build-fuzz/ build-fuzz/corpus fuzz/corpus 2>&1 | tail -n 20
# Compressed audio can decode to minutes of samples: a slow input is a finding only past 60 s.
LSAN_OPTIONS=suppressions=$PWD/fuzz/audio-lsan.supp \
  build-fuzz/fuzz/audio_analysis_fuzzer -max_total_time="$(( seconds - half ))" -max_len=16384 \
  -timeout=60 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/audio- \
  build-fuzz/corpus-audio fuzz/corpus-audio 2>&1 | tail -n 20

#!/usr/bin/env bash
# Builds and runs the whole test suite: the warnings-as-errors build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the Windows build under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-2}

# The benchmarks are built here too (not run), so that they keep compiling.
# Installed under /usr, so that the package stage below reuses this build as it stands.
cmake -S . -B build-ci -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALINE_CI=ON -DTESSALINE_BENCHMARKS=ON \
  -DCMAKE_INSTALL_PREFIX=/usr
cmake --build build-ci -j"$jobs"
ctest --test-dir build-ci -j"$jobs" --output-on-failure

# The Debian packages of that build: lintian, install, convert with the installed program, remove.
bash tools/test-package.sh build-ci

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTESSALINE_CI=ON -DTESSALINE_SANITIZE=ON
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp \
  ctest --test-dir build-sanitize -j"$jobs" --output-on-failure

# The Windows build under wine: unit tests, end-to-end checks, the same bytes as this build, the
# native dialog, the package.
bash tools/test-windows.sh build-ci

# A short fuzzing run over the whole conversion and the audio analysis (tools/fuzz.sh takes
# longer runs).
bash tools/fuzz.sh "${FUZZ_SECONDS:-90}"

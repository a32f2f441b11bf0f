#!/usr/bin/env bash
# Builds and runs the whole test suite: the warnings-as-errors build, then the same tests under
# AddressSanitizer and UndefinedBehaviorSanitizer, the core's tests under ThreadSanitizer, then the
# Windows build under wine.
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

# The core's tests under ThreadSanitizer: every stage that shares its work between two threads,
# with the helper thread and forced onto one. Only those test programs are built.
core_tests="platform_tests parallel_tests frames_tests tracking_tests notes_tests smf_tests convert_tests"
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSALINE_CI=ON -DTESSALINE_SANITIZE=thread \
  -DTESSALINE_APP=OFF -DTESSALINE_FLUIDSYNTH=OFF -DTESSALINE_ANALYSER=OFF -DTESSALINE_MAN=OFF
# shellcheck disable=SC2086
cmake --build build-tsan -j"$jobs" --target $core_tests
for program in $core_tests; do
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp" \
    "build-tsan/tests/${program%_tests}/$program"
done

# The Windows build under wine: unit tests, end-to-end checks, the same bytes as this build, the
# native dialog, the package.
bash tools/test-windows.sh build-ci

# A short fuzzing run over the whole conversion and the audio analysis (tools/fuzz.sh takes
# longer runs).
bash tools/fuzz.sh "${FUZZ_SECONDS:-90}"

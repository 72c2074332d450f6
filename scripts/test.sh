#!/bin/sh
# Builds tallyrep three times (plain, with AddressSanitizer and
# UndefinedBehaviorSanitizer, and with ThreadSanitizer) and runs every test
# in each build (the browser tests on the plain build), then builds the fuzz
# targets and runs each for 20 seconds.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
jobs="$(nproc)"
cmake -S . -B build -DTALLYREP_TESTS=ON -DTALLYREP_SANITIZE=OFF >/dev/null
cmake --build build -j"$jobs"
(cd build && ctest --no-tests=error --output-on-failure -j"$jobs")
# The JUnit files as JUnit readers from npm read them.
(cd tests/junit && npm ci --no-audit --no-fund --loglevel=error &&
  TALLYREP_BIN="$PWD/../../build/tallyrep" TOLVEXDIR="$PWD/../../build/stage" npm test)
# The pages of the plain build in headless Chromium.
(cd tests/browser && npm ci --no-audit --no-fund --loglevel=error &&
  TALLYREP_BUILD="$PWD/../../build" node --test ./*.test.mjs)
cmake -S . -B build-asan -DTALLYREP_SANITIZE=ON -DTALLYREP_TESTS=ON -DTALLYREP_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"
root="$PWD"
(cd build-asan &&
  LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS=print_stacktrace=1 ctest --no-tests=error --output-on-failure -j"$jobs")
# Thread sanitizer: every test again, the parallel build and its writer
# lanes checked for data races.
cmake -S . -B build-tsan -DTALLYREP_THREAD_SANITIZE=ON -DTALLYREP_TESTS=ON -DTALLYREP_BENCH=OFF >/dev/null
cmake --build build-tsan -j"$jobs"
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1" ctest --no-tests=error --output-on-failure -j"$jobs")
# Fuzz smoke: every fuzz target still builds and its rules hold for 20 s.
sh fuzz/run.sh 20

#!/usr/bin/env bash
# Checks the house format, builds every test and runs them: once in a normal
# build with warnings as errors, once under AddressSanitizer + UBSan, the
# parser fuzzers for a bounded time, and the tests of the threaded parts
# (core, platform, hartkit, hart) under ThreadSanitizer (clang-tidy too with STATION_TIDY=1).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh
export QT_QPA_PLATFORM=offscreen

jobs=$(nproc)

echo "== house format"
scripts/format.sh --check

# One throwaway PostgreSQL server on loopback for the database tests, stopped
# at the end even on failure; without the server binaries those tests skip
# and say so.
pg_root=$(mktemp -d)
trap 'scripts/pg-cluster.sh stop "$pg_root/cluster" >/dev/null 2>&1 || true; rm -rf "$pg_root"' EXIT
if pg_line=$(scripts/pg-cluster.sh start "$pg_root/cluster"); then
  export OSTREL_TEST_PGPORT=${pg_line#PGPORT=}
else
  echo "== no PostgreSQL server for the database tests (they will report themselves skipped)"
fi

echo "== build and test (warnings as errors)"
scripts/build.sh ci
ctest --test-dir build/ci --output-on-failure -j"$jobs" --timeout 300

# clang-tidy on the headless product sources: several minutes on a loaded
# machine, so only when asked for (docs/conventions.md).
if [ "${STATION_TIDY:-0}" = 1 ]; then
  echo "== clang-tidy on the headless product sources"
  scripts/tidy.sh build/ci
fi

echo "== fuzz the parsers for a bounded time"
scripts/build.sh fuzz
scripts/fuzz.sh build/fuzz "${FUZZ_SECONDS:-30}"

echo "== build and test under AddressSanitizer + UBSan"
scripts/build.sh asan
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs" --timeout 600

echo "== build and test the threaded parts under ThreadSanitizer"
scripts/build.sh tsan
# Tests that run Qt's event loop are left out: Qt is not built with the sanitizer.
# The whole run is bounded as well as each test, so a hang fails instead of stalling CI.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  timeout "${TSAN_RUN_SECONDS:-1200}" \
  ctest --test-dir build/tsan --output-on-failure -j"$jobs" --timeout 300 -L '^(core|platform|hartkit|hart)$' -LE '^qt$'

#!/usr/bin/env bash
# Runs every libFuzzer target in BUILD_DIR/bin for SECONDS each, starting from
# the seed corpus in fuzz/corpus/<target> and the seeds the build writes into
# BUILD_DIR/corpus/<target>.  Fails on any crash, leak or hang.
# fuzz/<target>.options, when present, holds extra libFuzzer options (limits).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/fuzz}
seconds=${2:-30}

corpus=
trap '[ -z "$corpus" ] || rm -rf "$corpus"' EXIT

shopt -s nullglob
for fuzzer in "$build"/bin/fuzz_*; do
  name=$(basename "$fuzzer")
  corpus=$(mktemp -d)
  if [ -d "fuzz/corpus/$name" ]; then
    cp -r "fuzz/corpus/$name/." "$corpus/"
  fi
  # Seeds the build writes (from a test's case table).
  if [ -d "$build/corpus/$name" ]; then
    cp -r "$build/corpus/$name/." "$corpus/"
  fi
  options=()
  if [ -f "fuzz/$name.options" ]; then
    read -r -a options <"fuzz/$name.options"
  fi
  echo "fuzzing $name for ${seconds}s"
  "$fuzzer" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=0 "${options[@]}" \
    "$corpus" 2>&1 | tail -n 3
  rm -rf "$corpus"
  corpus=
done

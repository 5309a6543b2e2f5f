#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the product's sources with the
# compile commands of a build (default build/ci); any finding fails.
#   scripts/tidy.sh [BUILD_DIR]
# Tests, benchmarks and fuzzers are left out: they are not shipped, and
# leaving them out keeps the run within a few minutes.
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build/ci}
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: build first" >&2; exit 2; }
# The product folders, as the compile commands name them.
files='/(platform|core|dialogs|hartkit|hart|app|sim|tools|review)/.*\.cpp$'
run-clang-tidy -quiet -p "$build" -j "$(nproc)" "$files" >"$build/tidy.log" 2>&1 || {
  grep -E 'warning:|error:' "$build/tidy.log" | sort -u >&2
  echo "clang-tidy found the above (full output: $build/tidy.log)" >&2
  exit 1
}
echo "clang-tidy: clean"

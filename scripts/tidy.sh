#!/usr/bin/env bash
# Runs clang-tidy (checks in .clang-tidy) over the product's sources with the
# compile commands of a build (default build/ci); any finding fails.
#   scripts/tidy.sh [BUILD_DIR]         the headless sources: platform services,
#                                       core, profiles, database, electronics,
#                                       hartkit, hart, sim, tools
#   scripts/tidy.sh --all [BUILD_DIR]   also the desktop code: platform/ui,
#                                       dialogs, app, review
# scripts/test.sh runs the first: analysing the Qt Widgets code takes several
# times longer, so it is run by hand before a change to it lands. Tests,
# benchmarks and fuzzers are not shipped and are left out.
set -euo pipefail
cd "$(dirname "$0")/.."

folders='platform|core|profiles|database|electronics|hartkit|hart|sim/[a-z]+|tools/[a-z]+'
if [ "${1:-}" = --all ]; then
  folders="$folders|platform/ui|dialogs|app|review/[a-z]+"
  shift
fi
build=${1:-build/ci}
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: build first" >&2; exit 2; }
# Files as the compile commands name them (absolute paths).
files="^$PWD/($folders)/[A-Za-z0-9_]+\.cpp\$"
if ! run-clang-tidy -quiet -p "$build" -j "$(nproc)" "$files" >"$build/tidy.log" 2>&1; then
  sed 's/\x1b\[[0-9;]*m//g' "$build/tidy.log" | grep -E '(warning|error): ' | sort -u >&2
  echo "clang-tidy found the above (full output: $build/tidy.log)" >&2
  exit 1
fi
echo "clang-tidy: clean ($(grep -c '^clang-tidy' "$build/tidy.log") files)"

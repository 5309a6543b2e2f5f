#!/usr/bin/env bash
# Formats the tree's C++ sources with the root .clang-format, or checks them.
#   scripts/format.sh           rewrites what is not formatted
#   scripts/format.sh --check   lists what is not formatted and fails
set -euo pipefail
cd "$(dirname "$0")/.."

# The layer check's fixture tree is data, not code.
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/layers/fixture/')
if [ "${1:-}" = --check ]; then
  if ! clang-format --dry-run --Werror "${files[@]}" 2>"${TMPDIR:-/tmp}/format-check.$$"; then
    grep -oE '^[^: ]+\.(cpp|h):[0-9]+:[0-9]+: (error|warning):' "${TMPDIR:-/tmp}/format-check.$$" |
      cut -d: -f1 | sort -u | sed 's/^/not formatted: /' >&2
    rm -f "${TMPDIR:-/tmp}/format-check.$$"
    echo "run scripts/format.sh to format them" >&2
    exit 1
  fi
  rm -f "${TMPDIR:-/tmp}/format-check.$$"
  echo "clang-format: clean"
else
  clang-format -i "${files[@]}"
fi

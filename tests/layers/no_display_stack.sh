#!/usr/bin/env bash
# Checks that headless programs and libraries load no display stack.
#   no_display_stack.sh WINDOWED_BINARY -- HEADLESS_BINARY...
# The windowed binary must list Qt Widgets (else ldd or the check is broken);
# each headless one must list neither Qt Widgets nor Qt Gui, directly or
# through a library it loads.
set -u
windowed=$1; shift
[ "$1" = "--" ] && shift
status=0
if ! ldd "$windowed" | grep -q 'libQt6Widgets'; then
  echo "FAIL: $windowed does not list libQt6Widgets; the check cannot see a display stack" >&2
  status=1
fi
for binary in "$@"; do
  found=$(ldd "$binary" | grep -oE 'libQt6(Widgets|Gui)[^ ]*' | sort -u | tr '\n' ' ')
  if [ -n "$found" ]; then
    echo "FAIL: $(basename "$binary") loads $found" >&2
    status=1
  else
    echo "ok: $(basename "$binary") loads no Qt Widgets or Qt Gui"
  fi
done
exit $status

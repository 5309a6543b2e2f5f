#!/usr/bin/env bash
# Review aid: transmittertool's main window on its first page, General
# Parameters, read from the transmitter simulator, on a virtual X server, saved
# as build/screenshots/general-page.png. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
[ -d "$build" ] || scripts/build.sh release
cmake --build "$build" --target transmittertool transmitter-sim stationreg screengrab >/dev/null

. scripts/demo-station.sh
trap stop_demo_station EXIT
start_demo_station "$build/bin" >/dev/null
png=build/screenshots/general-page.png
mkdir -p "$(dirname "$png")"
# A large screen, so that the whole page fits the main window's page area.
xvfb-run -a -s "-screen 0 1920x1200x24 -dpi 96" bash -c '
  "$1/transmittertool" & tool=$!
  sleep "$3"
  "$1/screengrab" "$2"; grabbed=$?
  kill -TERM "$tool"; wait "$tool"
  exit "$grabbed"' _ "$build/bin" "$png" "${SECONDS_SHOWN:-6}"
echo "saved $png"
echo "simulator log (commands the program sent):"
sed 's/^/  /' "$DEMO_DIR/sim.log" | sort | uniq -c

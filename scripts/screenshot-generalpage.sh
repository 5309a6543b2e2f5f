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
# The main window opens on this page.
run_on_virtual_display "$build/bin" "$png" "${SECONDS_SHOWN:-6}"
echo "saved $png"
echo "simulator log (commands the program sent):"
sed 's/^/  /' "$DEMO_DIR/sim.log" | sort | uniq -c

#!/usr/bin/env bash
# Review aid: transmittertool's main window on the Process Data page with
# continuous update running against the transmitter simulator, on a virtual X
# server, saved as build/screenshots/process-data.png. Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
[ -d "$build" ] || scripts/build.sh release
cmake --build "$build" --target processdata-demo transmitter-sim stationreg >/dev/null

. scripts/demo-station.sh
trap stop_demo_station EXIT
start_demo_station "$build/bin" >/dev/null
png=build/screenshots/process-data.png
mkdir -p "$(dirname "$png")"
xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" "$build/bin/processdata-demo" "$png"
echo "simulator log (commands the program sent):"
sed 's/^/  /' "$DEMO_DIR/sim.log" | sort | uniq -c

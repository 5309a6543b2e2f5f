#!/usr/bin/env bash
# Review aid: transmittertool's main window on the Output Setup page in factory
# mode against the transmitter simulator, on a virtual X server, one picture
# per tab: build/screenshots/output-setup-{output,calibrate,eeprom,rtd}.png.
# Not part of the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
[ -d "$build" ] || scripts/build.sh release
cmake --build "$build" --target outputpage-demo transmitter-sim stationreg >/dev/null

. scripts/demo-station.sh
trap stop_demo_station EXIT
start_demo_station "$build/bin" >/dev/null
xvfb-run -a -s "-screen 0 1600x1000x24 -dpi 96" "$build/bin/outputpage-demo" build/screenshots
echo "simulator log (commands the program sent):"
sed 's/^/  /' "$DEMO_DIR/sim.log" | sort | uniq -c

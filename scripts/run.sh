#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts transmittertool
# against the transmitter simulator on a pseudo-terminal, with the bundled
# example station configuration in a scratch hive; no hardware needed.
# With no display it runs on a virtual X server for a few seconds and saves a
# screenshot instead.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh
scripts/build.sh release

bin=build/release/bin
. scripts/demo-station.sh
trap stop_demo_station EXIT
start_demo_station "$bin"
echo "== the HART link's slot (Component17) of the example station"
"$bin/stationreg" list Component17

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  png=build/screenshots/main-window.png
  echo "== no display: running transmittertool on a virtual X server for a few seconds"
  run_on_virtual_display "$bin" "$png" 6
  echo "== screenshot saved to $png"
  echo "   On a desktop, 'bash scripts/run.sh' opens the window itself; close it to end."
else
  echo "== starting transmittertool; close its window to end"
  status=0
  "$bin/transmittertool" || status=$?
  [ "$status" -eq 0 ] || echo "== transmittertool ended with status $status"
fi
echo "== commands the program sent to the simulated transmitter:"
sed 's/^/   /' "$DEMO_DIR/sim.log"

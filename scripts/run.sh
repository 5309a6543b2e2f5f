#!/usr/bin/env bash
# The main job: installs what is missing, builds, and starts transmittertool
# against the transmitter simulator on a pseudo-terminal, with the bundled
# example station configuration in a scratch hive; no hardware needed.
# With no display it runs on a virtual X server for a few seconds and saves a
# screenshot instead.
#   bash scripts/run.sh station   the same for the test station: stationhost on
#                                 the demonstration station (simulated instruments,
#                                 SQLite database), after one headless run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh
scripts/build.sh release

bin=build/release/bin
. scripts/demo-station.sh

if [ "${1:-}" = "station" ]; then
  trap stop_station_demo EXIT
  start_station_demo "$bin"
  echo "== a headless run of the demonstration profile (set OSTREL_DEMO_FAIL=\"Load current\" to see a failure)"
  status=0
  "$bin/stationhost" run 0 --serial DEMO-0001 --answer yes || status=$?
  echo "== stationhost run ended with status $status; the results table:"
  "$bin/stationdb" results
  if [ ! -f stationhost/window/CMakeLists.txt ]; then
    echo "== this tree has no station window yet: 'stationhost --headless' runs the station on the console"
  elif [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    png=build/screenshots/station-window.png
    echo "== no display: running stationhost on a virtual X server for a few seconds"
    run_on_virtual_display "$bin" "$png" 8 stationhost
    echo "== screenshot saved to $png"
  else
    echo "== starting stationhost; close its window to end"
    "$bin/stationhost" || echo "== stationhost ended with status $?"
  fi
  exit 0
fi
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

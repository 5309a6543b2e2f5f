#!/usr/bin/env bash
# Review aid: pictures of transmittertool's windows on a virtual X server,
# against the transmitter simulator where the window talks to a transmitter.
# Not part of the tests. Pictures land in build/screenshots/.
#   scripts/screenshot.sh main          main window connected (main-window.png)
#   scripts/screenshot.sh generalpage   its first page, General Parameters (general-page.png)
#   scripts/screenshot.sh processdata   Process Data with continuous update running (process-data.png)
#   scripts/screenshot.sh outputsetup   Output Setup in factory mode, one per tab (output-setup-*.png)
#   scripts/screenshot.sh dialogs       COM port dialog, its port list, progress dialog
#   scripts/screenshot.sh trend         trend window after 15 s of readings (trend.png)
#   scripts/screenshot.sh loadconfig    Load Configuration confirmation, two changes (load-configuration.png)
#   scripts/screenshot.sh station       stationhost on the demonstration station, before/during/after a run (station-*.png)
# BUILD_DIR picks the build (default build/release); SECONDS_SHOWN how long
# the main window runs before the picture (default 6); SCREEN_SIZE (e.g.
# 1024x600) the virtual screen of main and generalpage, for checking small
# screens (main-window-1024x600.png).
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:-}
build=${BUILD_DIR:-build/release}
out=build/screenshots
case "$target" in
  main|generalpage|processdata|outputsetup|dialogs|trend|loadconfig|station) ;;
  *) sed -n '5,12s/^#  *//p' "$0" >&2; exit 2 ;;
esac
[ -d "$build" ] || scripts/build.sh release
if [ "$target" = station ]; then
  # The whole build: the station loads its brick, the simulated bus and the database tool.
  cmake --build "$build" >/dev/null
  mkdir -p "$out"
  . scripts/demo-station.sh
  trap stop_station_demo EXIT
  start_station_demo "$build/bin" >/dev/null
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$build/bin/screenshot" station "$out"
  exit
fi
cmake --build "$build" --target transmittertool transmitter-sim stationreg screenshot >/dev/null
mkdir -p "$out"

if [ "$target" = dialogs ]; then
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$build/bin/screenshot" dialogs "$out"
  exit
fi

. scripts/demo-station.sh
trap stop_demo_station EXIT
start_demo_station "$build/bin" >/dev/null
case "$target" in
  main|generalpage)
    # The main window opens on General Parameters.
    png=$out/main-window${SCREEN_SIZE:+-$SCREEN_SIZE}.png
    [ "$target" = generalpage ] && png=$out/general-page${SCREEN_SIZE:+-$SCREEN_SIZE}.png
    run_on_virtual_display "$build/bin" "$png" "${SECONDS_SHOWN:-6}"
    echo "saved $png" ;;
  processdata)
    xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" "$build/bin/screenshot" processdata "$out/process-data.png" ;;
  outputsetup)
    xvfb-run -a -s "-screen 0 1600x1000x24 -dpi 96" "$build/bin/screenshot" outputsetup "$out" ;;
  trend)
    xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" "$build/bin/screenshot" trend "$out/trend.png" ;;
  loadconfig)
    xvfb-run -a -s "-screen 0 1280x800x24 -dpi 96" "$build/bin/screenshot" loadconfig "$out/load-configuration.png" ;;
esac
echo "simulator log (commands the program sent):"
sed 's/^/  /' "$DEMO_DIR/sim.log" | sort | uniq -c

#!/usr/bin/env bash
# The main job: installs what is missing, builds, and shows the station
# configuration tool at work on the bundled example station.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup-deps.sh
scripts/build.sh release

bin=build/release/bin
hive=$(mktemp -d)/station.reg
export OSTREL_REGISTRY="$hive"

echo "== importing the example station configuration into $hive"
"$bin/stationreg" import resources/station/example-station.reg
echo "== the HART link's slot (Component17)"
"$bin/stationreg" list Component17
echo "== its COM port, as the framework reads it"
"$bin/stationreg" get Component17 COMPort

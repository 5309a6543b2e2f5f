#!/usr/bin/env bash
# Review aid: the COM port dialog and the progress dialog on a virtual X
# server, saved as build/screenshots/com-port-dialog.png and
# build/screenshots/progress-dialog.png, plus the opened port list as
# build/screenshots/com-port-list.png. Not part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/release}
[ -d "$build" ] || scripts/build.sh release
cmake --build "$build" --target dialog-demo >/dev/null
out=build/screenshots
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$build/bin/dialog-demo" "$out"

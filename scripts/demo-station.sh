# Sourced by run.sh and screenshot.sh: a scratch station whose HART link
# talks to the transmitter simulator on a pseudo-terminal.
#   start_demo_station BIN_DIR   sets OSTREL_REGISTRY, XDG_CONFIG_HOME and
#                                OSTREL_COM<n>; DEMO_DIR, DEMO_SIM_PID
#   stop_demo_station            ends the simulator, removes DEMO_DIR

start_demo_station() {
  local bin=$1
  DEMO_DIR=$(mktemp -d)
  export OSTREL_REGISTRY="$DEMO_DIR/station.reg"
  export XDG_CONFIG_HOME="$DEMO_DIR/config"   # a fresh program profile: ComType 0
  mkdir -p "$XDG_CONFIG_HOME"

  "$bin/stationreg" import resources/station/example-station.reg
  local com
  com=$("$bin/stationreg" get Component17 COMPort)

  "$bin/transmitter-sim" --log --state "$DEMO_DIR/transmitter.state" \
    >"$DEMO_DIR/sim.out" 2>"$DEMO_DIR/sim.log" &
  DEMO_SIM_PID=$!
  local pty="" _
  for _ in $(seq 50); do
    pty=$(sed -n 's/^PTY //p' "$DEMO_DIR/sim.out")
    [ -n "$pty" ] && break
    sleep 0.1
  done
  if [ -z "$pty" ]; then
    echo "the transmitter simulator did not start; see $DEMO_DIR/sim.log" >&2
    return 1
  fi
  export "OSTREL_COM$com=$pty"
  echo "== transmitter simulator on $pty (COM$com of the example station, hive $OSTREL_REGISTRY)"
}

stop_demo_station() {
  if [ -n "${DEMO_SIM_PID:-}" ]; then
    kill -TERM "$DEMO_SIM_PID" 2>/dev/null || true
    wait "$DEMO_SIM_PID" 2>/dev/null || true
    DEMO_SIM_PID=
  fi
  if [ -n "${DEMO_DIR:-}" ]; then
    rm -rf "$DEMO_DIR"
    DEMO_DIR=
  fi
}

# Runs transmittertool on a virtual X server for `seconds`, saves a screenshot
# to `png`, then closes it the way a window manager would (SIGTERM).
run_on_virtual_display() {
  local bin=$1 png=$2 seconds=$3
  mkdir -p "$(dirname "$png")"
  # SCREEN_SIZE (e.g. 1024x600) checks how the program fits a small screen.
  # A small window manager, when installed, maximizes the window as a desktop does.
  xvfb-run -a -s "-screen 0 ${SCREEN_SIZE:-1920x1200}x24 -dpi 96" bash -c '
    bin=$1; png=$2; seconds=$3
    wm=
    if command -v matchbox-window-manager >/dev/null; then
      matchbox-window-manager -use_titlebar no & wm=$!
      sleep 1
    fi
    "$bin/transmittertool" & tool=$!
    sleep "$seconds"
    "$bin/screenshot" screen "$png"; grabbed=$?
    kill -TERM "$tool"; wait "$tool"; status=$?
    [ -z "$wm" ] || kill "$wm" 2>/dev/null
    [ "$grabbed" -eq 0 ] || exit 1
    exit "$status"' _ "$bin" "$png" "$seconds"
}

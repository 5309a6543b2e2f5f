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

# Runs transmittertool (or `program`) on a virtual X server for `seconds`,
# saves a screenshot to `png`, then closes it the way a window manager would (SIGTERM).
run_on_virtual_display() {
  local bin=$1 png=$2 seconds=$3 program=${4:-transmittertool}
  mkdir -p "$(dirname "$png")"
  # SCREEN_SIZE (e.g. 1024x600) checks how the program fits a small screen.
  # A small window manager, when installed, maximizes the window as a desktop does.
  xvfb-run -a -s "-screen 0 ${SCREEN_SIZE:-1920x1200}x24 -dpi 96" bash -c '
    bin=$1; png=$2; seconds=$3; program=$4
    wm=
    if command -v matchbox-window-manager >/dev/null; then
      matchbox-window-manager -use_titlebar no & wm=$!
      sleep 1
    fi
    "$bin/$program" & tool=$!
    sleep "$seconds"
    "$bin/screenshot" screen "$png"; grabbed=$?
    kill -TERM "$tool"; wait "$tool"; status=$?
    [ -z "$wm" ] || kill "$wm" 2>/dev/null
    [ "$grabbed" -eq 0 ] || exit 1
    exit "$status"' _ "$bin" "$png" "$seconds" "$program"
}

# The demonstration test station: a scratch hive from
# resources/station/demo-station.reg, its GPIB instruments on the simulated bus
# (the stand-in driver libostrelgpib.so with resources/station/demo-gpib.json),
# the default SQLite database with its tables, reports below the scratch folder.
#   start_station_demo BIN_DIR   sets OSTREL_REGISTRY, XDG_CONFIG_HOME,
#                                XDG_DATA_HOME, OSTREL_BRICK_PATH,
#                                OSTREL_GPIB_LIBRARY, OSTREL_GPIB_SIM; STATION_DEMO_DIR
#   stop_station_demo            removes STATION_DEMO_DIR
# OSTREL_DEMO_FAIL=RESULTNAME ("Supply current", "Load current", "Sensor
# current") makes that result's instrument give a reading outside its limits.
# OSTREL_DB, when set, is the database instead of the SQLite file.
start_station_demo() {
  local bin
  bin=$(cd "$1" && pwd)
  local resources
  resources=$(cd "$(dirname "${BASH_SOURCE[0]}")/../resources/station" && pwd)
  export STATION_DEMO_DIR
  STATION_DEMO_DIR=$(mktemp -d)
  export OSTREL_REGISTRY="$STATION_DEMO_DIR/station.reg"
  export XDG_CONFIG_HOME="$STATION_DEMO_DIR/config"
  export XDG_DATA_HOME="$STATION_DEMO_DIR/data"
  export OSTREL_BRICK_PATH="$bin"
  export OSTREL_GPIB_LIBRARY="$bin/libostrelgpib.so"
  export OSTREL_GPIB_SIM="$STATION_DEMO_DIR/gpib.json"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME/ostrel"

  "$bin/stationreg" import "$resources/demo-station.reg" >/dev/null
  # The bus, with one reading out of its limits when asked for.
  python3 - "$resources/demo-gpib.json" "$OSTREL_GPIB_SIM" "${OSTREL_DEMO_FAIL:-}" <<'PY'
import json, sys
source, target, failing = sys.argv[1], sys.argv[2], sys.argv[3]
bus = json.load(open(source))
# Which instrument rule gives each result's reading, and a reading outside its limits.
readings = {
    "supply current": (5, "MEAS:SCAL:CURR:DC?", "+9.90000000E-02\n"),
    "load current": (6, ":MEAS:SCAL:CURR:DC?", "+9.90000000E-02\n"),
    "sensor current": (7, "MEAS:SCAL:CURR:DC?", "+9.90000000E-02\n"),
}
if failing:
    if failing.lower() not in readings:
        sys.exit("OSTREL_DEMO_FAIL: no result '%s' (one of: %s)" % (failing, ", ".join(readings)))
    pad, command, answer = readings[failing.lower()]
    for device in bus["devices"]:
        if device["pad"] == pad:
            for rule in device["rules"]:
                if command in (rule.get("match"), rule.get("prefix"), rule.get("regex")):
                    rule["answer"] = answer
json.dump(bus, open(target, "w"), indent=1)
PY
  "$bin/stationdb" init >/dev/null
  echo "== demonstration station in $STATION_DEMO_DIR (hive $OSTREL_REGISTRY, GPIB bus $OSTREL_GPIB_SIM${OSTREL_DEMO_FAIL:+, failing: $OSTREL_DEMO_FAIL})"
}

stop_station_demo() {
  if [ -n "${STATION_DEMO_DIR:-}" ]; then
    rm -rf "$STATION_DEMO_DIR"
    STATION_DEMO_DIR=
  fi
}

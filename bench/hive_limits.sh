#!/usr/bin/env bash
# Times stationreg on big imports and measures the peak memory of loading a
# 1 MB hive, against the figures the store must meet.
#   bench/hive_limits.sh [BUILD_DIR]   (default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
tool="$build/bin/stationreg"
[ -x "$tool" ] || { echo "no $tool: build first" >&2; exit 2; }
# On a memory file system when there is one: the figures are the store's, not
# the disk's (every write is flushed with fsync).
work=$(mktemp -d -p "${BENCH_DIR:-$( [ -d /dev/shm ] && echo /dev/shm || echo /tmp)}")
trap 'rm -rf "$work"' EXIT
export OSTREL_REGISTRY="$work/station.reg"
root='HKEY_CURRENT_USER\Software\OSTREL RAZEZAV\OSTREL Test'

python3 - "$work" "$root" <<'PY'
import sys
work, root = sys.argv[1], sys.argv[2]
head = "Windows Registry Editor Version 5.00\r\n\r\n"
with open(f"{work}/keys.reg", "w", newline="") as f:
    f.write(head)
    for i in range(100000):
        f.write(f"[{root}\\Profiles\\P{i}]\r\n\"Value\"=dword:00000001\r\n\r\n")
with open(f"{work}/delete.reg", "w", newline="") as f:
    f.write(head)
    for i in range(0, 100000, 10):
        f.write(f"[-{root}\\Profiles\\P{i}]\r\n\r\n")
# About 1 MB of a station's usual shape: components with a handful of values.
with open(f"{work}/station1mb.reg", "w", newline="") as f:
    f.write(head)
    i = 0
    while f.tell() < 1 << 20:
        f.write(f"[{root}\\TestProfiles\\TestProfile{i // 8}\\Results\\DUT0\\Result{i % 8}]\r\n"
                "\"Enabled\"=dword:00000001\r\n\"Unit\"=\"mm\"\r\n\"ErrorLow\"=\"49.5\"\r\n"
                "\"ErrorHigh\"=\"50.5\"\r\n\r\n")
        i += 1
# About 1 MB of the deepest keys the store takes.
with open(f"{work}/deep1mb.reg", "w", newline="") as f:
    f.write(head)
    i = 0
    while f.tell() < 1 << 20:
        path = "\\".join(f"L{i}_{d}" for d in range(500))
        f.write(f"[{root}\\{path}]\r\n\"V\"=dword:00000001\r\n\r\n")
        i += 1
PY

# "<elapsed> s (<user + system> s CPU)" of one run.
timed() { { /usr/bin/time -f '%e %U %S' "$@" 2>&1 >/dev/null; } | tail -n 1 |
  python3 -c "e, u, s = map(float, input().split()); print(f'{e:.2f} s ({u + s:.2f} s CPU)')"; }

echo "import of 100,000 keys into an empty hive: $(timed "$tool" import "$work/keys.reg")"
echo "import of 10,000 deletions into the 100,000-key hive: $(timed "$tool" import "$work/delete.reg") (target < 5 s)"

# Peak resident memory in KiB of one run (its exit status does not matter: an
# empty hive has no station root to list).
peak() { { /usr/bin/time -f %M "$@" 2>&1 >/dev/null || true; } | tail -n 1; }
for name in station1mb deep1mb; do
  rm -f "$OSTREL_REGISTRY"
  "$tool" import "$work/$name.reg" >/dev/null
  size=$(stat -c %s "$OSTREL_REGISTRY")
  : >"$work/empty.reg"
  base=$(OSTREL_REGISTRY="$work/empty.reg" peak "$tool" list)
  full=$(peak "$tool" list)
  python3 -c "
size, base, full = $size, $base * 1024, $full * 1024
print(f'load of a {size / 1048576:.2f} MB hive ($name): peak {full / 1048576:.1f} MB, '
      f'{(full - base) / 1048576:.1f} MB above an empty hive = {(full - base) / size:.1f}x the file (target < 20x)')"
done

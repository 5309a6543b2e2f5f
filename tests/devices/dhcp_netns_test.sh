#!/usr/bin/env bash
# The sensor DHCP server against busybox udhcpc, a client nobody here wrote,
# across a veth pair between two network namespaces this script makes: a
# client with the maker's MAC prefix gets its address, another gets nothing.
# Only TEST-NET-1 addresses (192.0.2.0/24), never a real network.
set -u
probe=$1
udhcpc=$(command -v udhcpc || echo /usr/sbin/udhcpc)
[ -x "$udhcpc" ] || { echo "SKIPPED: udhcpc is not installed (Debian udhcpc)"; exit 77; }

if [ "${DHCP_NETNS_INSIDE:-}" != 1 ]; then
  # Into a network namespace of our own (a user namespace too when not root).
  if [ "$(id -u)" = 0 ]; then flags=(-n); else flags=(-r -n); fi
  if ! unshare "${flags[@]}" true 2>/dev/null; then
    echo "SKIPPED: network namespaces cannot be made here (unshare ${flags[*]} failed)"
    exit 77
  fi
  DHCP_NETNS_INSIDE=1 exec unshare "${flags[@]}" -- "$0" "$@"
fi

set -e
work=$(mktemp -d)
cleanup() {
  exec 3>&- 2>/dev/null || true
  [ -n "${client_ns:-}" ] && kill "$client_ns" 2>/dev/null
  [ -n "${server:-}" ] && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# The sensor's side lives in a second namespace, held open by a sleeping child.
unshare -n sleep 600 &
client_ns=$!
sleep 0.2
ip link set lo up
ip link add station0 type veth peer name sensor0
ip link set sensor0 netns "$client_ns"
ip addr add 192.0.2.253/24 dev station0
ip link set station0 up
in_client() { nsenter -t "$client_ns" -n -- "$@"; }
in_client ip link set lo up

cat > "$work/script" <<'SCRIPT'
#!/bin/sh
[ "$1" = bound ] && echo "bound $ip $subnet" >> "$(dirname "$0")/leases"
exit 0
SCRIPT
chmod +x "$work/script"

mkfifo "$work/stdin"
"$probe" 192.0.2.1 02:4F:52 < "$work/stdin" > "$work/server.log" 2>&1 &
server=$!
exec 3> "$work/stdin"
for _ in $(seq 50); do grep -q "serving on station0" "$work/server.log" && break; sleep 0.1; done
if ! grep -q "serving on station0" "$work/server.log"; then
  echo "FAIL: the server did not start"; cat "$work/server.log"; exit 1
fi

status=0
lease() { # MAC -> the address udhcpc was given, or nothing
  rm -f "$work/leases"
  in_client ip link set sensor0 down
  in_client ip link set sensor0 address "$1"
  in_client ip link set sensor0 up
  sleep 0.5
  in_client "$udhcpc" -i sensor0 -f -q -n -t 4 -T 1 -A 1 -s "$work/script" > "$work/udhcpc.log" 2>&1 || true
  [ -f "$work/leases" ] && cat "$work/leases"
  return 0
}

got=$(lease 02:4f:52:00:00:09)
if [ "$got" != "bound 192.0.2.2 255.255.255.0" ]; then
  echo "FAIL: a sensor of ours got '$got'"; cat "$work/udhcpc.log"; status=1
fi
got=$(lease 02:4f:53:00:00:0a)
if [ -n "$got" ]; then
  echo "FAIL: a foreign client got '$got'"; status=1
fi
exec 3>&-
wait "$server" || true
server=
grep -q "assigned 192.0.2.2" "$work/server.log" || { echo "FAIL: no assignment noted"; status=1; }
if grep -q "02:4F:53" "$work/server.log"; then echo "FAIL: the foreign client was logged"; status=1; fi
[ $status = 0 ] || cat "$work/server.log"
[ $status = 0 ] && echo "udhcpc got 192.0.2.2; the foreign client got nothing"
exit $status

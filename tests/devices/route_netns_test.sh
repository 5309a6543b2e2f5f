#!/usr/bin/env bash
# "makeroute" with the real `ip` in a network namespace this script makes,
# with a dummy link (a veth pair where there are no dummy links): the route is added, replaced, and removed when the
# gateway is missing; the table is read back each time. TEST-NET-1 addresses.
set -u
probe=$1
if [ "${ROUTE_NETNS_INSIDE:-}" != 1 ]; then
  if [ "$(id -u)" = 0 ]; then flags=(-n); else flags=(-r -n); fi
  if ! unshare "${flags[@]}" true 2>/dev/null; then
    echo "SKIPPED: network namespaces cannot be made here (unshare ${flags[*]} failed)"
    exit 77
  fi
  ROUTE_NETNS_INSIDE=1 exec unshare "${flags[@]}" -- "$0" "$@"
fi
set -e
ip link set lo up
# A dummy link, or one end of a veth pair where the kernel has no dummy links.
if ! ip link add dummy0 type dummy 2>/dev/null; then
  ip link add dummy0 type veth peer name dummy1
  ip link set dummy1 up
fi
ip addr add 192.0.2.1/24 dev dummy0
ip link set dummy0 up
status=0
check() { # what, expected route line, expected probe exit, probe output, probe exit
  local got
  got=$(ip route show 192.168.100.0/24 | sed 's/ *$//')
  if [ "$got" != "$2" ]; then echo "FAIL ($1): route '$got', expected '$2'"; status=1; fi
  if [ "$5" != "$3" ]; then echo "FAIL ($1): probe exit $5, expected $3 ($4)"; status=1; fi
}
out=$("$probe" 192.0.2.254) && rc=0 || rc=$?
check "first add" "192.168.100.0/24 via 192.0.2.254 dev dummy0" 0 "$out" $rc
out=$("$probe" 192.0.2.253) && rc=0 || rc=$?
check "replaced" "192.168.100.0/24 via 192.0.2.253 dev dummy0" 0 "$out" $rc
out=$("$probe" 198.51.100.1) && rc=0 || rc=$?
check "unreachable gateway" "" 1 "$out" $rc
case "$out" in *"could not be added (ip exit 2)"*) ;; *) echo "FAIL: message '$out'"; status=1;; esac
out=$("$probe" "") && rc=0 || rc=$?
check "no gateway" "" 1 "$out" $rc
[ "$out" = "There is no IP Address assigned for the PowerLink adapter." ] || { echo "FAIL: message '$out'"; status=1; }
[ $status = 0 ] && echo "route added, replaced and removed as told"
exit $status

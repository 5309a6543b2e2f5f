#!/usr/bin/env bash
# A throwaway PostgreSQL server for tests and benchmarks: a fresh cluster in
# a folder of its own, listening on loopback only at a free port, with
# trust for the superuser "postgres" and a password for the role "station".
#   scripts/pg-cluster.sh start DIR   prints PGPORT=<port> (also in DIR/env)
#   scripts/pg-cluster.sh stop DIR    stops it and removes DIR
# PostgreSQL refuses to run as root; as root the cluster runs as "nobody".
set -euo pipefail

action=${1:-}
dir=${2:-}
if [ -z "$action" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop DIR" >&2
  exit 2
fi

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1 || true)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "pg-cluster: no PostgreSQL server binaries (initdb, pg_ctl) installed" >&2
  exit 3
fi

as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

case "$action" in
start)
  mkdir -p "$dir"
  if [ "$(id -u)" -eq 0 ]; then
    chown nobody "$dir"
    # nobody must be able to reach the folder through its parents.
    parent=$(dirname "$dir")
    chmod o+x "$parent" 2>/dev/null || true
  fi
  as_owner "$bindir/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --locale=C >"$dir/initdb.log" 2>&1
  cat >"$dir/data/pg_hba.conf" <<HBA
local all all trust
host all station 127.0.0.1/32 scram-sha-256
host all all 127.0.0.1/32 trust
HBA
  # A free port: one nothing answers on; a port taken meanwhile makes the
  # start fail, and the next candidate is tried.
  started=
  for _ in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 40000))
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      continue
    fi
    if as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 120 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off" start >/dev/null; then
      started=1
      break
    fi
  done
  if [ -z "$started" ]; then
    echo "pg-cluster: the server did not start; see $dir/server.log" >&2
    exit 1
  fi
  "$bindir/psql" -X -q -h 127.0.0.1 -p "$port" -U postgres -d postgres \
    -c "CREATE ROLE station LOGIN PASSWORD 'st@tion;pw'" -c "CREATE DATABASE station OWNER station" >/dev/null
  echo "PGPORT=$port" >"$dir/env"
  echo "PGPORT=$port"
  ;;
stop)
  if [ -d "$dir/data" ]; then
    as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop DIR" >&2
  exit 2
  ;;
esac

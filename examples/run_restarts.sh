#!/usr/bin/env bash
# Starts the simulator on a free loopback port and runs an example against it as
# "<example> 127.0.0.1 <port> serveradmin beispiel <restarts>"; each time the example has got
# going again, stops the simulator and starts it anew on the same port, RESTARTS times in all
# (24: a day of hourly restarts). Prints the example's output.
# Usage: run_restarts.sh <ts3sim> <example> [restarts]
set -euo pipefail
sim=$1
example=$2
restarts=${3:-24}
dir=$(mktemp -d)
. "$(dirname "$0")/../scripts/simulator.sh"
pid=""
trap 'ts3sim_stop; [ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
ts3sim_start "$sim" "$dir/sim.out" --quiet --join-ms 40 --pass beispiel
port=$ts3sim_port
: >"$dir/out"  # made before the wait below reads it, which may be before the job starts
"$example" 127.0.0.1 "$port" serveradmin beispiel "$restarts" >"$dir/out" &
pid=$!
# Waits until the example's output holds N lines matching PATTERN (at most 10 s).
await() {
  for _ in $(seq 200); do
    [ "$(grep -c "$2" "$dir/out" || true)" -ge "$1" ] && return 0
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.05
  done
  cat "$dir/out"
  echo "the example did not get going again (restart $1)" >&2
  return 1
}
await 1 '^bereit$'
for i in $(seq "$restarts"); do
  sleep 0.1  # some joins to see
  ts3sim_stop
  ts3sim_start "$sim" "$dir/sim.out" --quiet --join-ms 40 --pass beispiel --port "$port"
  await "$i" '^Verbindung wiederhergestellt'
done
status=0
wait "$pid" || status=$?
pid=""
cat "$dir/out"
exit "$status"

#!/usr/bin/env bash
# Starts the simulator on a free loopback port (new guests join every 300 ms), runs an example
# against it as "<example> 127.0.0.1 <port> serveradmin beispiel [ARGS...]", and stops the
# simulator again.
# Usage: run_example.sh <ts3sim> <example> [ARGS...]   (KTS3_RUNNER: a program that runs the
# example, such as wine64)
set -euo pipefail
sim=$1
example=$2
shift 2
dir=$(mktemp -d)
"$sim" --quiet --join-ms 300 --pass beispiel >"$dir/sim.out" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on .* port \([0-9]*\)$/\1/p' "$dir/sim.out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "the simulator did not start" >&2; exit 1; }
if [ -n "${KTS3_RUNNER:-}" ]; then
  # A Windows build under its runner (Wine): its line ends are CR LF.
  "$KTS3_RUNNER" "$example" 127.0.0.1 "$port" serveradmin beispiel "$@" | tr -d '\r'
else
  "$example" 127.0.0.1 "$port" serveradmin beispiel "$@"
fi

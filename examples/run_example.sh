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
. "$(dirname "$0")/../scripts/simulator.sh"
trap 'ts3sim_stop; rm -rf "$dir"' EXIT
ts3sim_start "$sim" "$dir/sim.out" --quiet --join-ms 300 --pass beispiel
port=$ts3sim_port
if [ -n "${KTS3_RUNNER:-}" ]; then
  # A Windows build under its runner (Wine): its line ends are CR LF.
  "$KTS3_RUNNER" "$example" 127.0.0.1 "$port" serveradmin beispiel "$@" | tr -d '\r'
else
  "$example" 127.0.0.1 "$port" serveradmin beispiel "$@"
fi

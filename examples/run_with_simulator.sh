#!/usr/bin/env bash
# Starts the simulator on a free loopback port, runs an example against it with a file of 3 MB
# in a scratch folder, and stops the simulator again.
# Usage: run_with_simulator.sh <ts3sim> <example>   (KTS3_RUNNER: as for run_example.sh)
set -euo pipefail
sim=$1
example=$2
dir=$(mktemp -d)
. "$(dirname "$0")/../scripts/simulator.sh"
trap 'ts3sim_stop; rm -rf "$dir"' EXIT
ts3sim_start "$sim" "$dir/sim.out" --quiet --join-ms 0 --pass beispiel
port=$ts3sim_port
head -c 3000000 /dev/urandom >"$dir/Urlaubsbild.jpg"
if [ -n "${KTS3_RUNNER:-}" ]; then
  # A Windows build under its runner (Wine): its line ends are CR LF.
  "$KTS3_RUNNER" "$example" 127.0.0.1 "$port" serveradmin beispiel "$dir/Urlaubsbild.jpg" | tr -d '\r'
else
  "$example" 127.0.0.1 "$port" serveradmin beispiel "$dir/Urlaubsbild.jpg"
fi

#!/usr/bin/env bash
# Starts the simulator on a free loopback port, runs an example against it with a file of 3 MB
# in a scratch folder, and stops the simulator again.
# Usage: run_with_simulator.sh <ts3sim> <example>   (KTS3_RUNNER: as for run_example.sh)
set -euo pipefail
sim=$1
example=$2
dir=$(mktemp -d)
"$sim" --quiet --join-ms 0 --pass beispiel >"$dir/sim.out" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
port=
for _ in $(seq 100); do
  port=$(sed -n 's/^listening on .* port \([0-9]*\)$/\1/p' "$dir/sim.out")
  [ -n "$port" ] && break
  sleep 0.05
done
[ -n "$port" ] || { echo "the simulator did not start" >&2; exit 1; }
head -c 3000000 /dev/urandom >"$dir/Urlaubsbild.jpg"
if [ -n "${KTS3_RUNNER:-}" ]; then
  # A Windows build under its runner (Wine): its line ends are CR LF.
  "$KTS3_RUNNER" "$example" 127.0.0.1 "$port" serveradmin beispiel "$dir/Urlaubsbild.jpg" | tr -d '\r'
else
  "$example" 127.0.0.1 "$port" serveradmin beispiel "$dir/Urlaubsbild.jpg"
fi

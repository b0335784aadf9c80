#!/usr/bin/env bash
# Starts the simulator with its SSH port, runs an example against it as
# "<example> 127.0.0.1 <ssh port> serveradmin beispiel <fingerprint> [ARGS...]", and stops the
# simulator again.
# Usage: run_ssh_example.sh <ts3sim> <example> [ARGS...]
set -euo pipefail
sim=$1
example=$2
shift 2
dir=$(mktemp -d)
: >"$dir/sim.out"  # made before the wait below reads it, which may be before the job starts
"$sim" --quiet --join-ms 300 --pass beispiel --ssh-port 0 >"$dir/sim.out" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
port= print=
for _ in $(seq 100); do
  port=$(sed -n 's/^ssh port \([0-9]*\)$/\1/p' "$dir/sim.out")
  print=$(sed -n 's/^ssh fingerprint \(SHA256:.*\)$/\1/p' "$dir/sim.out")
  [ -n "$port" ] && [ -n "$print" ] && break
  sleep 0.05
done
[ -n "$port" ] && [ -n "$print" ] || { echo "the simulator did not start" >&2; exit 1; }
"$example" 127.0.0.1 "$port" serveradmin beispiel "$print" "$@"

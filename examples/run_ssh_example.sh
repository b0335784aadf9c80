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
. "$(dirname "$0")/../scripts/simulator.sh"
trap 'ts3sim_stop; rm -rf "$dir"' EXIT
ts3sim_start "$sim" "$dir/sim.out" --quiet --join-ms 300 --pass beispiel --ssh-port 0
ts3sim_await_ssh
"$example" 127.0.0.1 "$ts3sim_ssh_port" serveradmin beispiel "$ts3sim_fingerprint" "$@"

# Sourced by the scripts that run something against the simulator on loopback.
# ts3sim_start SIMULATOR OUTPUT [OPTIONS...]: starts it on a free loopback port with OPTIONS,
# its standard output in OUTPUT and its errors in OUTPUT.err, and waits until it listens. Sets
# ts3sim_pid and ts3sim_port; fails, with the simulator's errors, when it does not start.
# ts3sim_await_ssh: after a start with --ssh-port, waits for its SSH lines. Sets
# ts3sim_ssh_port and ts3sim_fingerprint (the Ed25519 host key's); fails when they do not come.
# ts3sim_stop: stops it again (nothing when none runs).
ts3sim_pid=""
ts3sim_port=""
ts3sim_out=""
ts3sim_ssh_port=""
ts3sim_fingerprint=""
ts3sim_start() {
  local sim=$1 out=$2
  shift 2
  ts3sim_out=$out
  # Made here, not by the background job's redirect: the wait below may read before that job
  # has run, and a restart must not read the last run's port.
  : >"$out"
  : >"$out.err"
  "$sim" --host 127.0.0.1 --port 0 "$@" >"$out" 2>"$out.err" &
  ts3sim_pid=$!
  for _ in $(seq 100); do
    ts3sim_port=$(sed -n 's/^listening on .* port \([0-9][0-9]*\)$/\1/p' "$out")
    [ -n "$ts3sim_port" ] && return 0
    kill -0 "$ts3sim_pid" 2>/dev/null || break  # it has ended: no use waiting
    sleep 0.05
  done
  echo "the simulator did not start:" >&2
  cat "$out.err" >&2
  return 1
}
ts3sim_await_ssh() {
  for _ in $(seq 100); do
    # The SSH lines come out together, after the listening line.
    ts3sim_fingerprint=$(sed -n 's/^ssh fingerprint \(SHA256:.*\)$/\1/p' "$ts3sim_out")
    [ -n "$ts3sim_fingerprint" ] && break
    kill -0 "$ts3sim_pid" 2>/dev/null || break
    sleep 0.05
  done
  ts3sim_ssh_port=$(sed -n 's/^ssh port \([0-9][0-9]*\)$/\1/p' "$ts3sim_out")
  [ -n "$ts3sim_ssh_port" ] && [ -n "$ts3sim_fingerprint" ] && return 0
  echo "the simulator's SSH port did not start:" >&2
  cat "$ts3sim_out.err" >&2
  return 1
}
ts3sim_stop() {
  [ -n "$ts3sim_pid" ] || return 0
  kill "$ts3sim_pid" 2>/dev/null || true
  wait "$ts3sim_pid" 2>/dev/null || true
  ts3sim_pid=""
}

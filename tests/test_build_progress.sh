#!/usr/bin/env bash
# The build progress of scripts/build_progress.sh: plain lines into a file or pipe, one
# overwritten line on a terminal (a pseudo-terminal made by script(1)).
set -euo pipefail
scripts=$(cd "$(dirname "$0")/../scripts" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Repeated figures, lines without one and a figure of three digits, as make writes them.
cat >"$work/build.out" <<'OUT'
-- Configuring done
[  3%] Building CXX object CMakeFiles/KestrunTS3A.dir/query/errors.cpp.o
[  3%] Building CXX object CMakeFiles/KestrunTS3A.dir/query/events.cpp.o
In file included from query/session.h:12,
[ 50%] Linking CXX static library libKestrunTS3A.a
[100%] Built target wendmoor
OUT
status=0
check() {
  if [ "$2" != "$3" ]; then
    echo "$1: expected $(printf '%q' "$2"), got $(printf '%q' "$3")"
    status=1
  fi
}

got=$(bash -c '. "$1"; build_progress <"$2"; printf end' _ "$scripts/build_progress.sh" "$work/build.out")
check "into a pipe" $'[  3%]\n[ 50%]\n[100%]\nend' "$got"

script -qec "bash -c '. \"$scripts/build_progress.sh\"; build_progress <\"$work/build.out\"; printf end'" \
  /dev/null </dev/null >"$work/terminal.out"
check "on a terminal" $'\r[  3%]\r[ 50%]\r[100%]\r      \rend' "$(cat "$work/terminal.out")"

got=$(bash -c '. "$1"; build_progress </dev/null; printf end' _ "$scripts/build_progress.sh")
check "no figures" "end" "$got"
exit $status

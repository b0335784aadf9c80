#!/usr/bin/env bash
# Instructions per call of a library method, counted by callgrind: a figure that a busy machine
# does not move, beside the timed ratios. Counts only while METHOD runs and divides by the number
# of calls of CALLEE made in it (for a list method: 'TListFill::Fill()', one per list).
# Usage: bench/instructions.sh BINARY FILTER METHOD CALLEE
# Example: bench/instructions.sh build/bench/bench_clients BM_ClientListAllFlags \
#            'KestrunTS3A::TKestrunTS3::ClientList(*' 'TListFill::Fill()'
set -euo pipefail
bin=$1 filter=$2 method=$3 callee=$4
out=$(mktemp)
trap 'rm -f "$out"' EXIT
valgrind --tool=callgrind --callgrind-out-file="$out" --toggle-collect="$method" "$bin" \
  --benchmark_filter="$filter" --benchmark_min_time=0.01 >/dev/null 2>&1
python3 - "$out" "$callee" <<'PY'
import re, sys
path, callee = sys.argv[1], sys.argv[2]
lines = open(path).read().split('\n')
names, calls, total = {}, 0, 0
for i, line in enumerate(lines):
    m = re.match(r'(c?fn)=\((\d+)\)(?: (.*))?', line)
    if m:
        if m.group(3):
            names[m.group(2)] = m.group(3)
        if m.group(1) == 'cfn' and callee in names.get(m.group(2), '') and \
                lines[i + 1].startswith('calls='):
            calls += int(lines[i + 1].split('=')[1].split()[0])
    if line.startswith(('totals:', 'summary:')):
        total = int(line.split()[1])
print(f"{total // max(calls, 1)} instructions per call ({calls} calls)")
PY

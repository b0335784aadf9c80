#!/usr/bin/env bash
# Two builds of one benchmark binary (before and after a change), run N times interleaved on
# the same machine; prints, per benchmark, the smallest real time of each and after/before.
# Usage: bench/compare.sh BEFORE_BINARY AFTER_BINARY [FILTER] [N]
# Example: bench/compare.sh ../old/build/bench/bench_core build/bench/bench_core '' 7
set -euo pipefail
before=$1 after=$2 filter=${3:-.} n=${4:-5}
runs=$(mktemp)
trap 'rm -f "$runs"' EXIT
for _ in $(seq "$n"); do
  for side in before after; do
    bin=$before
    [ "$side" = after ] && bin=$after
    "$bin" --benchmark_filter="$filter" --benchmark_format=csv 2>/dev/null |
      awk -F, -v side="$side" 'NR > 1 { print side "," $1 "," $3 "," $5 }' >>"$runs"
  done
done
# name: the smallest time of each side (the unit as the benchmark reports it).
awk -F, '{
    key = $2; t = $3 + 0
    if (!(key in order)) { order[key] = ++count; names[count] = key; unit[key] = $4 }
    if ($1 == "before" && (!(key in b) || t < b[key])) b[key] = t
    if ($1 == "after" && (!(key in a) || t < a[key])) a[key] = t
  }
  END {
    printf "%-50s %12s %12s %6s\n", "benchmark", "before", "after", "ratio"
    for (i = 1; i <= count; ++i) {
      k = names[i]
      printf "%-50s %12.3f %12.3f %6.2f  %s\n", k, b[k], a[k], (b[k] > 0 ? a[k] / b[k] : 0), unit[k]
    }
  }' "$runs"

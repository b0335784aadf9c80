#!/usr/bin/env bash
# Ratio of two benchmarks of one binary, robust against a busy machine: runs each N times,
# interleaved, and divides the smallest real times.
# Usage: bench/ratio.sh BINARY FILTER_A FILTER_B [N]   (prints A, B and A/B; times as reported)
# Example: bench/ratio.sh build/bench/bench_administration 'BM_ServerList1000/' \
#            'BM_ServerList1000_RawFloor' 7
set -euo pipefail
bin=$1 a=$2 b=$3 n=${4:-5}
best() { # the real time of the first benchmark matching $1
  "$bin" --benchmark_filter="$1" --benchmark_format=csv 2>/dev/null | sed -n 2p | cut -d, -f3
}
ma= mb=
for _ in $(seq "$n"); do
  ta=$(best "$a") tb=$(best "$b")
  ma=$(awk -v x="$ta" -v m="${ma:-$ta}" 'BEGIN { print (x < m ? x : m) }')
  mb=$(awk -v x="$tb" -v m="${mb:-$tb}" 'BEGIN { print (x < m ? x : m) }')
done
awk -v a="$ma" -v b="$mb" 'BEGIN { printf "A=%s B=%s ratio=%.2f\n", a, b, a / b }'

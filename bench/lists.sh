#!/usr/bin/env bash
# The cost table of the lists: runs bench_lists N times (default 5), and gives, per list and path,
# the smallest time over the runs divided by the smallest time of the raw floor of the same reply
# (which holds up on a shared machine, where single runs scatter), and in brackets the range of
# the ratios run by run (the README keeps this table). A view is held from the reply (no copy) and then read field
# by field ("view") or only held ("held"); "view memory" is what the view holds against the
# reply's size.
# Usage: bench/lists.sh [BINARY] [N] [MIN_TIME]
# Example: bench/lists.sh build/bench/bench_lists 5 0.3
set -euo pipefail
bin=${1:-build/bench/bench_lists}
n=${2:-5}
min_time=${3:-0.3}
runs=$(mktemp -d)
trap 'rm -rf "$runs"' EXIT
for round in $(seq "$n"); do
  "$bin" --benchmark_min_time="$min_time" --benchmark_format=json >"$runs/$round.json" 2>/dev/null
done
python3 - "$runs" <<'PY'
import glob, json, sys
from collections import OrderedDict

ratios = OrderedDict()  # list -> path -> [ratio per run]
memory = {}
best = {}  # (list, path) -> the smallest time over the runs
for path_ in sorted(glob.glob(sys.argv[1] + "/*.json")):
    times = {}
    for b in json.load(open(path_))["benchmarks"]:
        lst, path = b["name"].split("/")[:2]
        times[(lst, path)] = b["real_time"]
        ratios.setdefault(lst, OrderedDict()).setdefault(path, [])
        if path == "held" and b.get("reply_bytes"):
            memory[lst] = b["view_bytes"] / b["reply_bytes"]
    for (lst, path), real in times.items():
        best[(lst, path)] = min(best.get((lst, path), real), real)
        floor = times.get((lst, "floor"))
        if floor and path != "floor":
            ratios[lst][path].append(real / floor)

def cell(lst, path):
    values = ratios[lst].get(path)
    if not values:
        return "—"
    lo, hi = min(values), max(values)
    spread = f"{lo:.1f}" if f"{lo:.1f}" == f"{hi:.1f}" else f"{lo:.1f}–{hi:.1f}"
    return f"{best[(lst, path)] / best[(lst, 'floor')]:.1f}× ({spread})"

print("| list | record | in-place | view, every field read | view, held | view memory |")
print("|---|---|---|---|---|---|")
for lst, paths in ratios.items():
    mem = f"{memory[lst]:.2f}× the reply" if lst in memory else "—"
    print(f"| {lst} | {cell(lst, 'record')} | {cell(lst, 'in-place')} | "
          f"{cell(lst, 'view')} | {cell(lst, 'held')} | {mem} |")
PY

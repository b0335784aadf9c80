#!/usr/bin/env bash
# Installs the library from the build tree into a scratch prefix and builds a consumer of it.
set -euo pipefail
build=$1
src=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
cmake -S "$src" -B "$work/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/build" >/dev/null
out=$("$work/build/consumer" "a b|c")
[ "$out" = 'a\sb\pc' ] || { echo "unexpected output: $out"; exit 1; }
echo "consumer built against the installed package: $out"

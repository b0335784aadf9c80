#!/usr/bin/env bash
# Builds a user's program against an installed library twice, once finding it as a CMake
# package and once through pkg-config, and runs both.
# Usage: run.sh BUILD_DIR     installs that build tree into a scratch root first
#        run.sh --root ROOT   uses the installation under ROOT (an unpacked Debian package)
set -euo pipefail
src=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ "$1" = --root ]; then
  root=$(cd "$2" && pwd)
else
  root=$work/root
  DESTDIR=$root cmake --install "$1" >/dev/null
fi
config=$(dirname "$(find "$root" -name KestrunTS3AConfig.cmake | head -n1)")
pcdir=$(dirname "$(find "$root" -name KestrunTS3A.pc | head -n1)")
libdir=$(dirname "$(find "$root" -name 'libKestrunTS3A.*' | head -n1)")
find "$root" -path '*/include/KestrunTS3A/query/session.h' | grep -q . ||
  { echo "no include/KestrunTS3A/query/session.h under $root"; exit 1; }
empty=$(find "$root" -mindepth 1 -type d -empty)
[ -z "$empty" ] || { echo "empty folders installed: $empty"; exit 1; }
expected='a\sb\pc '
check() {
  local out
  out=$(LD_LIBRARY_PATH=$libdir "$1" "a b|c")
  [ "$out" = "$expected$version"$'\n'"ETcpError" ] || { echo "$2: unexpected output: $out"; exit 1; }
  echo "$2: $(echo "$out" | tr '\n' ' ')"
}
version=$(sed -n 's/^inline constexpr char Version\[\] = "\(.*\)";$/\1/p' "$src/../../query/version.h")

cmake -S "$src" -B "$work/cmake" -DKestrunTS3A_DIR="$config" >/dev/null
cmake --build "$work/cmake" >/dev/null
check "$work/cmake/consumer" "find_package consumer"

flags=$(PKG_CONFIG_PATH=$pcdir PKG_CONFIG_SYSROOT_DIR=$root pkg-config --cflags --libs KestrunTS3A)
# shellcheck disable=SC2086
c++ -std=c++20 -o "$work/pc-consumer" "$src/main.cpp" $flags
check "$work/pc-consumer" "pkg-config consumer"

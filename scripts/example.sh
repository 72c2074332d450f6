#!/bin/sh
# Builds and installs tallyrep under build/prefix, then writes the reports
# (and graphic results) of the bundled example results files.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build -DTALLYREP_TESTS=OFF -DTALLYREP_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)"
cmake --install build --prefix build/prefix >/dev/null
rm -rf build/example
mkdir -p build/example
cp examples/*.rod build/example/
for rod in build/example/*.rod; do
  TOLVEXDIR="$PWD/build/prefix" build/prefix/bin/tallyrep -g -lbuild/example/example.log "$rod"
done
echo "Reports and graphic results written:"
for xrd in build/example/*.xrd; do
  [ -e "$xrd" ] && echo "  $PWD/$xrd"
done
for grx in build/example/*.grx; do
  [ -e "$grx" ] && echo "  $PWD/$grx"
done
echo "Log: $PWD/build/example/example.log"

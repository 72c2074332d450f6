#!/bin/sh
# Builds and installs tallyrep under build-example/prefix, then writes the reports
# (and graphic results) of the bundled example results files, with a
# browser page for each.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build-example -DTALLYREP_TESTS=OFF -DTALLYREP_BENCH=OFF >/dev/null
cmake --build build-example -j"$(nproc)"
cmake --install build-example --prefix build-example/prefix >/dev/null
rm -rf build-example/example
mkdir -p build-example/example
cp examples/*.rod build-example/example/
for rod in build-example/example/*.rod; do
  TOLVEXDIR="$PWD/build-example/prefix" build-example/prefix/bin/tallyrep --html -g -lbuild-example/example/example.log "$rod"
done
echo "Reports and graphic results written:"
for xrd in build-example/example/*.xrd; do
  [ -e "$xrd" ] && echo "  $PWD/$xrd"
done
for grx in build-example/example/*.grx; do
  [ -e "$grx" ] && echo "  $PWD/$grx"
done
echo "Pages to open in a browser:"
for html in build-example/example/*.html; do
  [ -e "$html" ] && echo "  file://$PWD/$html"
done
echo "Log: $PWD/build-example/example/example.log"

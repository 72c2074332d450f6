#!/bin/sh
# Builds and installs tallyrep under build-example/prefix, then writes the reports
# (and graphic results) of the bundled example results files, with a
# browser page for each and an index page of the run.
set -e
cd "$(dirname "$0")/.."
sh scripts/deps.sh
cmake -S . -B build-example -DTALLYREP_TESTS=OFF -DTALLYREP_BENCH=OFF >/dev/null
cmake --build build-example -j"$(nproc)"
cmake --install build-example --prefix build-example/prefix >/dev/null
rm -rf build-example/example
mkdir -p build-example/example
cp examples/*.rod build-example/example/
# One run over every results file: a page per report and graphic results
# file, and the run's index page.
TOLVEXDIR="$PWD/build-example/prefix" build-example/prefix/bin/tallyrep --html -g \
  -lbuild-example/example/example.log build-example/example/*.rod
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

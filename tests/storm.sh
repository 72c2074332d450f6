#!/bin/sh
# The storm: 3 000 runs of the tool over 30 results files and 6 shared
# report names, with split files and one database, a third of them killed
# at random; then every report and split set, the lock and the database
# totals are checked.  Takes minutes, so it is not part of the test
# command; a short storm of a few dozen runs is.
#
#   sh tests/storm.sh [runs [parallel]]
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -DTALLYREP_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)" --target tallyrep catalogues storm >/dev/null
exec build/storm "$@"

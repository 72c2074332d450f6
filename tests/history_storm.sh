#!/bin/sh
# The history storm: 50 runs recording at once into one SQLite file, then
# 50 into one PostgreSQL database of a private cluster, a third of them
# killed at random; then every finished run must be held once, a killed one
# whole or not at all, and the answers of tallyrep-history those of the
# held runs.  Takes a minute, so it is not part of the test command; a
# short storm of a dozen runs is.
#
#   sh tests/history_storm.sh [runs [tests per file [longest ms before a kill [seed]]]]
set -e
cd "$(dirname "$0")/.."
cmake -S . -B build -DTALLYREP_TESTS=ON >/dev/null
cmake --build build -j4 --target tallyrep tallyrep-history catalogues history_storm >/dev/null
exec build/history_storm "$@"

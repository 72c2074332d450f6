#!/bin/sh
# Run history benchmark: records runs of a 10 000-test results file into an
# SQLite file (one writer) and into a database of a private PostgreSQL
# cluster (8 writers at once), and prints for each the runs recorded per
# second, the store's size per run, and the time of tallyrep-history's
# failing, flaky and trend over those runs (bench/history_bench.cpp says
# what the runs hold).
#
#   sh bench/history_bench.sh [runs [work directory]]
#                                (default 1000, /tmp/tallyrep-history-bench)
set -e
cd "$(dirname "$0")/.."
root="$PWD"
runs="${1:-1000}"
work="${2:-/tmp/tallyrep-history-bench}"
build="$root/build-bench"
tests=10000
writers=8

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALLYREP_TESTS=OFF -DTALLYREP_BENCH=ON \
  >/dev/null
cmake --build "$build" -j4 --target history_bench tallyrep-history >/dev/null

# The server refuses to run as root: then it runs as nobody.
owner() { if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi; }
pg_bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
rm -rf "$work"
mkdir -p "$work"
[ "$(id -u)" = 0 ] && chown nobody "$work"
owner "$pg_bin/initdb" -D "$work/pg" -A trust -U tallyrep -E UTF8 --locale=C >/dev/null
owner "$pg_bin/pg_ctl" -D "$work/pg" -l "$work/pg.log" -w \
  -o "-k $work -c listen_addresses=" start >/dev/null
trap 'owner "$pg_bin/pg_ctl" -D "$work/pg" -m fast -w stop >/dev/null' EXIT
owner "$pg_bin/createdb" -h "$work" -U tallyrep bench

# queries STORE: the time of each command over the runs.
queries() {
  for command in failing flaky trend; do
    start=$(date +%s.%N)
    "$build/tallyrep-history" --key=bench "$1" "$command" >/dev/null
    end=$(date +%s.%N)
    awk -v c="$command" -v a="$start" -v b="$end" 'BEGIN { printf "  %-8s %.3f s\n", c, b - a }'
  done
}

echo "SQLite file:"
"$build/history_bench" "$work/history.db" "$runs" 1 "$tests" "$work"
queries "$work/history.db"
address="postgresql:///bench?host=$work&user=tallyrep"
echo "PostgreSQL database:"
"$build/history_bench" "$address" "$runs" "$writers" "$tests" "$work"
queries "$address"

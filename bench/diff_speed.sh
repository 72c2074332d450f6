#!/bin/sh
# Comparison benchmark: builds Release programs, generates a results file of
# 200 MB and a second one with a value changed in one obtained-value line of
# a thousand, and prints the time and peak resident set of tallyrep writing
# the report of the first, of tallyrep-diff comparing the two and of reading
# the two trees alone (rod_pair_read, as the comparison reads them), and
# their ratios (the aim: the comparison at most 1.5 times the report's time,
# its memory that of the two result trees).  Every figure is the minimum of three
# runs, each started with no dirty pages (sync).
#
#   sh bench/diff_speed.sh [work directory] [megabytes]
#                                        (default /tmp/tallyrep-diff-speed 200)
set -e
cd "$(dirname "$0")/.."
root="$PWD"
work="${1:-/tmp/tallyrep-diff-speed}"
megabytes="${2:-200}"
build="$root/build-bench"
rounds=3
# One obtained value of this many is changed in the new run.
change_every=1000

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALLYREP_TESTS=OFF >/dev/null
cmake --build "$build" -j3 --target tallyrep tallyrep-diff rod_generate rod_pair_read run_measure \
  catalogues \
  >/dev/null
measure="$build/run_measure"
export TOLVEXDIR="$build/stage"
mkdir -p "$work"
[ -s "$work/old.rod" ] || "$build/rod_generate" "$megabytes" "$work/old.rod"
[ -s "$work/new.rod" ] || awk -v every="$change_every" \
  '/^V1 / && ++n % every == 0 { print "V1 changed_" n; next } { print }' \
  "$work/old.rod" > "$work/new.rod"

min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a ? b : a) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# measure_best command...: the best time and peak RSS of rounds runs, in
# best_s and best_kb.
measure_best() {
  best_s=""; best_kb=""
  i=0
  while [ $i -lt $rounds ]; do
    rm -f "$work/old.xrd"
    sync
    figures=$(cd "$work" && "$measure" "$@" 2>"$work/stderr.txt" | tail -1)
    seconds=${figures% *}; kb=${figures#* }
    [ -n "$seconds" ] && [ "$seconds" != "$figures" ] || { cat "$work/stderr.txt" >&2; exit 1; }
    best_s=$(min "${best_s:-$seconds}" "$seconds"); best_kb=$(min "${best_kb:-$kb}" "$kb")
    i=$((i + 1))
  done
}

# The comparison's own exit status is 1 when a test newly failed; the
# measure wants 0, so the gate is given a group the changes leave empty.
diff_command="$build/tallyrep-diff --quiet --fail-on=removed old.rod new.rod"

echo "tallyrep-diff speed, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "input: $(wc -c < "$work/old.rod") and $(wc -c < "$work/new.rod") bytes"
(cd "$work" && $diff_command)
measure_best "$build/tallyrep" old.rod
report_s=$best_s; report_kb=$best_kb
measure_best $diff_command
diff_s=$best_s; diff_kb=$best_kb
measure_best "$build/rod_pair_read" old.rod new.rod
trees_s=$best_s; trees_kb=$best_kb
echo
echo '| run | s | peak RSS MiB |'
echo '|---|---|---|'
echo "| tallyrep old.rod (report) | $report_s | $(mib "$report_kb") |"
echo "| tallyrep-diff old.rod new.rod | $diff_s | $(mib "$diff_kb") |"
echo "| rod_pair_read old.rod new.rod (the two trees) | $trees_s | $(mib "$trees_kb") |"
echo
echo "comparison / report time: $(ratio "$diff_s" "$report_s") (aim: at most 1.50)"
echo "comparison / report peak RSS: $(ratio "$diff_kb" "$report_kb") (two trees against one)"
beyond_kb=$((diff_kb - trees_kb))
echo "comparison / two trees peak RSS: $(ratio "$diff_kb" "$trees_kb") (aim: the trees and little beyond), $(mib "$beyond_kb") MiB beyond them"
rm -f "$work/old.xrd"

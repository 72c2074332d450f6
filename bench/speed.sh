#!/bin/sh
# Speed benchmark: builds a Release tallyrep, generates results files of 20
# and 200 MB and prints, for each, the input and report sizes, the tool's
# time and peak resident set, the floor (reading the input and writing the
# report's bytes once: cat input >/dev/null; cat report > copy) and their
# ratio; then time(200)/time(20), and at 20 MB the -g and -s50 runs as
# ratios to the plain run.  Before them, 1 000 and 10 000 copies of
# examples/stack.rod in one call against their floor (files_floor: every
# input read and every report written with plain system calls), with every
# core (the default jobs) and with --jobs=1, each the minimum and the
# largest of five runs, and time(10 000)/time(1 000).
#
# Writing into memory that has been free for a while costs more than into
# memory just freed, so tool and floor runs alternate and every figure is
# the minimum of three.  Every run starts with no dirty pages (sync): a
# 200 MB run writes 1.7 GB, and the report and the floor's copy together
# pass the level at which the system starts writing them back, which would
# slow whichever run comes second.
#
#   sh bench/speed.sh [work directory [files]]   (default /tmp/tallyrep-speed)
#
# With "files" after the directory, only the many-files figures are made;
# with "html", only those of tallyrep --html: the report of a results file
# of 24 MB and of 200 MB written alone and with its page, each the minimum
# of three runs, with both peak resident sets;
# with "view", only the converter's: tallyrep writing the report of a
# results file of 24 MB (a report of about 200 MB) and of 200 MB (about
# 1.7 GB), and tallyrep-view converting that report into its page, each
# the minimum of three runs, with the converter's peak resident set and
# its time as a ratio to the tool's.
#
# TALLYREP_THREADS is passed on to the tool as it is set.
set -e
cd "$(dirname "$0")/.."
root="$PWD"
work="${1:-/tmp/tallyrep-speed}"
build="$root/build-bench"
rounds=3
files_rounds=5
only="${2:-}"

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DTALLYREP_TESTS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tallyrep tallyrep-view rod_generate run_measure files_floor catalogues >/dev/null
tool="$build/tallyrep"
viewer="$build/tallyrep-view"
measure="$build/run_measure"
export TOLVEXDIR="$build/stage"
mkdir -p "$work"

# min A B: the smaller of two decimal numbers; max A B the larger.
min() { awk -v a="$1" -v b="$2" 'BEGIN { print (b < a ? b : a) }'; }
max() { awk -v a="$1" -v b="$2" 'BEGIN { print (b > a ? b : a) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# run_tool dir options...: one tool run on dir/in.rod, report in dir; sets
# tool_s and tool_kb.
run_tool() {
  dir="$1"; shift
  rm -rf "$dir/in.xrd" "$dir"/in_*.xrd "$dir"/*.grx
  sync
  set -- $(cd "$dir" && "$measure" "$tool" "$@" in.rod 2>"$dir/stderr.txt")
  [ $# -eq 2 ] || { cat "$dir/stderr.txt" >&2; exit 1; }
  tool_s="$1"; tool_kb="$2"
}

# run_floor dir: reads the input and copies the report once; sets floor_s.
run_floor() {
  rm -f "$1/copy.xrd"
  sync
  set -- $("$measure" sh -c "cat '$1/in.rod' >/dev/null; cat '$1/in.xrd' > '$1/copy.xrd'")
  floor_s="$1"
}

# bench megabytes: the plain run against the floor.
bench() {
  dir="$work/$1"
  mkdir -p "$dir"
  [ -s "$dir/in.rod" ] || "$build/rod_generate" "$1" "$dir/in.rod"
  best_tool=""; best_floor=""; best_kb=""
  i=0
  while [ $i -lt $rounds ]; do
    run_tool "$dir"
    run_floor "$dir"
    best_tool=$(min "${best_tool:-$tool_s}" "$tool_s")
    best_floor=$(min "${best_floor:-$floor_s}" "$floor_s")
    best_kb=$(min "${best_kb:-$tool_kb}" "$tool_kb")
    i=$((i + 1))
  done
  in_bytes=$(wc -c < "$dir/in.rod")
  out_bytes=$(wc -c < "$dir/in.xrd")
  rm -f "$dir/copy.xrd"
  printf '| %s MB | %s | %s | %s | %s | %s | %s |\n' "$1" "$in_bytes" "$out_bytes" \
    "$best_tool" "$(awk -v k="$best_kb" 'BEGIN { printf "%.1f", k / 1024 }')" "$best_floor" \
    "$(ratio "$best_tool" "$best_floor")"
  eval "time_$1=$best_tool"
  eval "rss_$1=$best_kb"
  eval "in_$1=$in_bytes"
}

# option_ratio option: the 20 MB run with option, as a ratio to the plain run.
option_ratio() {
  dir="$work/20"
  best_plain=""; best_option=""
  i=0
  while [ $i -lt $rounds ]; do
    run_tool "$dir"
    best_plain=$(min "${best_plain:-$tool_s}" "$tool_s")
    run_tool "$dir" "$1"
    best_option=$(min "${best_option:-$tool_s}" "$tool_s")
    i=$((i + 1))
  done
  printf '%s %s %s\n' "$best_option" "$best_plain" "$(ratio "$best_option" "$best_plain")"
}

# bench_html megabytes: the tool writing the report of a generated results
# file alone and with --html (its page built too), each the minimum of
# three runs, with both peak resident sets and the ratio of the times.
bench_html() {
  megabytes="$1"
  dir="$work/html_$megabytes"
  mkdir -p "$dir"
  [ -s "$dir/in.rod" ] || "$build/rod_generate" "$megabytes" "$dir/in.rod"
  best_plain=""; best_html=""; plain_kb=""; html_kb=""
  i=0
  while [ $i -lt $rounds ]; do
    rm -f "$dir/in.html"
    run_tool "$dir"
    best_plain=$(min "${best_plain:-$tool_s}" "$tool_s")
    plain_kb=$(min "${plain_kb:-$tool_kb}" "$tool_kb")
    run_tool "$dir" --html
    best_html=$(min "${best_html:-$tool_s}" "$tool_s")
    html_kb=$(min "${html_kb:-$tool_kb}" "$tool_kb")
    i=$((i + 1))
  done
  printf '| %s MB | %s | %s | %s | %s | %s | %s | %s |\n' "$megabytes" "$(wc -c < "$dir/in.xrd")" \
    "$(wc -c < "$dir/in.html")" "$best_plain" "$best_html" \
    "$(awk -v k="$plain_kb" 'BEGIN { printf "%.1f", k / 1024 }')" \
    "$(awk -v k="$html_kb" 'BEGIN { printf "%.1f", k / 1024 }')" "$(ratio "$best_html" "$best_plain")"
}

# files_run dir options...: one tool run on every results file of dir;
# sets run_s.
files_run() {
  dir="$1"; shift
  find "$dir" -name '*.xrd' -delete
  sync
  set -- $(cd "$dir" && "$measure" "$tool" "$@" c*.rod 2>"$work/files_stderr.txt")
  [ $# -eq 2 ] || { cat "$work/files_stderr.txt" >&2; exit 1; }
  run_s="$1"
}

# bench_files count: count copies of the example results file in one call,
# with every core (the default) and with --jobs=1, against the floor; sets
# files_<count> and files1_<count> to the tool's best times.
bench_files() {
  dir="$work/files_$1"
  if [ ! -s "$dir/c$1.rod" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    i=1
    while [ $i -le "$1" ]; do
      cp "$root/examples/stack.rod" "$dir/c$i.rod"
      i=$((i + 1))
    done
  fi
  best_tool=""; worst_tool=""; best_one=""; worst_one=""; best_floor=""; worst_floor=""
  i=0
  while [ $i -lt $files_rounds ]; do
    files_run "$dir"
    best_tool=$(min "${best_tool:-$run_s}" "$run_s"); worst_tool=$(max "${worst_tool:-$run_s}" "$run_s")
    files_run "$dir" --jobs=1
    best_one=$(min "${best_one:-$run_s}" "$run_s"); worst_one=$(max "${worst_one:-$run_s}" "$run_s")
    sync
    floor_s=$("$build/files_floor" "$dir")
    best_floor=$(min "${best_floor:-$floor_s}" "$floor_s")
    worst_floor=$(max "${worst_floor:-$floor_s}" "$floor_s")
    i=$((i + 1))
  done
  printf '| %s files | %s | %s to %s | %s to %s | %s to %s | %s | %s |\n' "$1" \
    "$(($(wc -c < "$dir/c1.rod") * $1))" "$best_tool" "$worst_tool" "$best_one" "$worst_one" \
    "$best_floor" "$worst_floor" "$(ratio "$best_tool" "$best_floor")" \
    "$(ratio "$best_one" "$best_floor")"
  eval "files_$1=$best_tool"
  eval "files1_$1=$best_one"
}

# bench_view megabytes: the tool writing the report, then tallyrep-view
# converting it, alternating.
bench_view() {
  megabytes="$1"
  dir="$work/view_$megabytes"
  mkdir -p "$dir"
  [ -s "$dir/in.rod" ] || "$build/rod_generate" "$megabytes" "$dir/in.rod"
  best_tool=""; best_view=""; best_kb=""
  i=0
  while [ $i -lt $rounds ]; do
    run_tool "$dir"
    rm -f "$dir/in.html"
    sync
    set -- $("$measure" "$viewer" "$dir/in.xrd" 2>"$dir/stderr.txt" | tail -n 1)
    [ $# -eq 2 ] || { cat "$dir/stderr.txt" >&2; exit 1; }
    best_tool=$(min "${best_tool:-$tool_s}" "$tool_s")
    best_view=$(min "${best_view:-$1}" "$1")
    best_kb=$(min "${best_kb:-$2}" "$2")
    i=$((i + 1))
  done
  printf '| %s MB | %s | %s | %s | %s | %s | %s |\n' "$megabytes" "$(wc -c < "$dir/in.xrd")" \
    "$(wc -c < "$dir/in.html")" "$best_tool" "$best_view" \
    "$(awk -v k="$best_kb" 'BEGIN { printf "%.1f", k / 1024 }')" "$(ratio "$best_view" "$best_tool")"
  rm -f "$dir/in.xrd" "$dir/in.html"
}

# The machine's load, as the figures depend on it.
load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "tallyrep speed, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, TALLYREP_THREADS=${TALLYREP_THREADS:-(default)}, load average $(load)"
if [ "$only" = html ]; then
  echo '| input | report bytes | page bytes | tallyrep s | tallyrep --html s | peak RSS MiB | with --html MiB | --html/plain |'
  echo '|---|---|---|---|---|---|---|---|'
  bench_html 24
  bench_html 200
  exit 0
fi

if [ "$only" = view ]; then
  echo
  echo '| input | report bytes | page bytes | tallyrep s | tallyrep-view s | view peak RSS MiB | view/tallyrep |'
  echo '|---|---|---|---|---|---|---|'
  bench_view 24
  bench_view 200
  echo "load average at the end: $(load)"
  exit 0
fi
echo
echo '| input | input bytes | tool s, least to most | --jobs=1 s, least to most | floor s, least to most | tool/floor (least) | --jobs=1/floor (least) |'
echo '|---|---|---|---|---|---|---|'
bench_files 1000
bench_files 10000
echo
echo "time(10 000 files)/time(1 000 files): $(ratio "$files_10000" "$files_1000"), with --jobs=1 $(ratio "$files1_10000" "$files1_1000")"
if [ "$only" = files ]; then
  echo "load average at the end: $(load)"
  exit 0
fi
echo
echo '| input | input bytes | report bytes | tool s | peak RSS MiB | floor s | tool/floor |'
echo '|---|---|---|---|---|---|---|'
bench 20
bench 200
echo
growth=$(ratio "$time_200" "$time_20")
size=$(ratio "$in_200" "$in_20")
echo "time(200)/time(20): $growth (input sizes $size apart)"
echo "peak RSS at 200 MB: $(awk -v k="$rss_200" -v b="$in_200" 'BEGIN { printf "%.2f x input", k * 1024 / b }')" \
  "(target <= 0.9 x input + 12 MiB = $(awk -v b="$in_200" 'BEGIN { printf "%.1f MiB", 0.9 * b / 1048576 + 12 }'))"
set -- $(option_ratio -g)
echo "-g at 20 MB: $1 s against $2 s plain: $3 x"
set -- $(option_ratio -s50)
echo "-s50 at 20 MB: $1 s against $2 s plain: $3 x"
echo "load average at the end: $(load)"
rm -rf "$work/20"/in*.xrd "$work/20"/*.grx "$work/200"/in*.xrd

#!/bin/sh
# Builds the fuzz targets (fuzz/*_fuzz.cpp) with clang and runs every one at
# once for SECONDS seconds (default 600), one libFuzzer process per target,
# each with its own corpus, work directory and log under build-fuzz/work/.
# The seeds come from fuzz/corpus/<target>/.  Prints one line per target
# (executions, coverage edges, features, findings) and exits non-zero when
# any target found a crash, a leak, a timeout or an out-of-memory, or did
# not run to its end.  Naming targets after SECONDS runs only those.
#
#   sh fuzz/run.sh [SECONDS [TARGET...]]
set -eu
seconds="${1:-600}"
[ "$#" -eq 0 ] || shift
cd "$(dirname "$0")/.."
root="$PWD"
build="$root/build-fuzz"
work="$build/work"

# clang and its fuzzer runtime, on top of what every build needs.
sh scripts/deps.sh
FUZZ_PACKAGES="clang-14 libclang-rt-14-dev"
missing=""
for p in $FUZZ_PACKAGES; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO=sudo
  echo "Installing:$missing"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends $missing
fi

targets="$*"
if [ -z "$targets" ]; then
  for src in fuzz/*_fuzz.cpp; do
    name="$(basename "$src" .cpp)"
    targets="$targets ${name%_fuzz}"
  done
fi
for t in $targets; do
  [ -f "fuzz/${t}_fuzz.cpp" ] || { echo "fuzz/run.sh: no target '$t' (fuzz/${t}_fuzz.cpp)" >&2; exit 2; }
done

# At most 8 compile jobs: the machine is shared.
jobs="$(nproc)"
[ "$jobs" -le 8 ] || jobs=8
CXX=clang++-14 cmake -S . -B "$build" -DTALLYREP_FUZZ=ON -DTALLYREP_TESTS=OFF \
  -DTALLYREP_BENCH=OFF >/dev/null
for t in $targets; do
  cmake --build "$build" -j"$jobs" --target "${t}_fuzz" >"$build/build_$t.log" 2>&1 || {
    cat "$build/build_$t.log"
    exit 1
  }
done

# Per target: the longest input worth trying and whether the record codes
# and keywords help it.
options_of() {
  case "$1" in
    tpm) echo "-max_len=1024" ;;
    xml_write | header) echo "-max_len=32768 -dict=$root/fuzz/rod.dict" ;;
    view) echo "-max_len=65536 -dict=$root/fuzz/xrd.dict" ;;
    *) echo "-max_len=65536 -dict=$root/fuzz/rod.dict" ;;
  esac
}

for t in $targets; do
  dir="$work/$t"
  mkdir -p "$dir/corpus" "$dir/tmp"
  rm -f "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* "$dir/status"
  (
    cd "$dir"
    rc=0
    # shellcheck disable=SC2046
    TMPDIR="$dir/tmp" \
    ASAN_OPTIONS="detect_leaks=1" \
    LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0" \
    UBSAN_OPTIONS="print_stacktrace=1" \
    "$build/${t}_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$dir/" $(options_of "$t") \
      "$dir/corpus" "$root/fuzz/corpus/$t" >"$dir/log" 2>&1 || rc=$?
    echo "$rc" >"$dir/status"
  ) &
done
wait

status=0
printf '%-10s %12s %8s %9s %9s\n' target executions edges features findings
for t in $targets; do
  dir="$work/$t"
  log="$dir/log"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  edges="$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)"
  features="$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)"
  findings="$(find "$dir" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
    -o -name 'oom-*' \) | wc -l)"
  if [ "$(cat "$dir/status" 2>/dev/null || echo 1)" -ne 0 ] && [ "$findings" -eq 0 ]; then
    findings=1 # ended early without leaving an input: see its log
  fi
  printf '%-10s %12s %8s %9s %9s\n' "$t" "${execs:-?}" "${edges:-?}" "${features:-?}" "$findings"
  [ "$findings" -eq 0 ] || status=1
done
if [ "$status" -ne 0 ]; then
  echo "Findings (inputs and logs under $work):"
  for t in $targets; do
    find "$work/$t" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
      -o -name 'oom-*' \) -exec echo "  {}" \;
    grep -h -m 3 -E '^(finding:|SUMMARY:|==[0-9]+==ERROR)' "$work/$t/log" | sed 's/^/    /' || true
  done
fi
exit "$status"

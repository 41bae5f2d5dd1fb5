#!/usr/bin/env bash
# Builds the fuzz programs in build-fuzz/ (clang, sanitizers, every library with coverage), writes
# their seeds and runs each over a copy of its seeds for the given seconds with leak detection.
# Usage: scripts/fuzz.sh [seconds per program, default 60] [program ...]   (e.g. page_index)
# VT_FUZZ_BUILD names another folder of scripts/sanitizer-build.sh (CI uses its sanitizer build).
# A run fails when the fuzzer reports a fault (its input is kept in build-fuzz/artifacts/) or when
# its coverage does not grow past what its seeds reach.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=true
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(score_file page_data image_readers page_index image_pages pdf_import
                                    stored_scan score_open result_file project_file png_page settings
                                    scan_transfer user_words handwriting_files)

fb=${VT_FUZZ_BUILD:-build-fuzz}
if [ -f "$fb/CMakeCache.txt" ] && grep -q '^VT_FUZZ:BOOL=ON' "$fb/CMakeCache.txt"; then
  cmake --build "$fb" --target fuzzers   # keeps that build's own settings
else
  # VT_FUZZ_CMAKE_ARGS: further configure arguments (CI copies the generated data of its first build).
  bash scripts/sanitizer-build.sh "$fb" ${VT_FUZZ_CMAKE_ARGS:-} -- fuzzers
fi
bash scripts/make-fuzz-seeds.sh "$fb" "$fb"/seeds

export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1
mkdir -p "$fb"/artifacts
artifacts=$(cd "$fb"/artifacts && pwd)
failed=()
# What the run makes lies in two folders of its own, removed however the run ends: at its end, on a
# fault, or stopped by a signal or a time-out (the programs still running are stopped first; a
# program stopped so skips its own clean-up). The programs' scratch folders are in memory where
# there is /dev/shm; the copies of the seeds, which grow as the programs run, in the temporary folder.
shm=/dev/shm
[ -d "$shm" ] || shm=${TMPDIR:-/tmp}
run_dir=$(mktemp -d "$shm/vt-fuzz-run.XXXXXX")
corpora=$(mktemp -d)
export VT_FUZZ_SCRATCH="$run_dir"
end_run() {
  local f
  trap '' INT TERM   # a second signal (timeout signals the script, then its group) must not cut this short
  for f in "$run_dir"/*.pid; do
    [ -f "$f" ] && kill "$(cat "$f")" 2>/dev/null || true
  done
  wait || true
  rm -rf "$run_dir" "$corpora"
}
trap end_run EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The first frames of the fault report in a log (empty when there is none).
report() { grep -E -A40 '^==[0-9]+==ERROR|runtime error' "$1" | head -60 || true; }

# Each program runs on one core, so they run side by side, at most one per core; their results are
# reported in the order given.
run_one() {
  local target=$1 corpus
  corpus=$(mktemp -d "$corpora/$target.XXXXXX")
  cp "$fb"/seeds/"$target"/* "$corpus"/
  local status=0
  "$fb"/bin/fuzz_"$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 \
    -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$corpus" \
    >"$fb"/fuzz-"$target".log 2>&1 &
  echo $! >"$run_dir/$target.pid"
  wait $! || status=$?
  rm -f "$run_dir/$target.pid"
  rm -rf "$corpus"
  echo "$status" >"$fb"/fuzz-"$target".status
}
rm -f "$fb"/fuzz-*.status
jobs_max=${VT_JOBS:-$(nproc)}
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  run_one "$target" &
done
wait

for target in "${targets[@]}"; do
  log="$fb"/fuzz-$target.log
  status=$(cat "$fb"/fuzz-"$target".status 2>/dev/null || echo 1)
  seeds=$(grep -m1 -o 'INITED cov: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  final=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  runs=$(grep -o 'number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  echo "fuzz_$target: coverage ${seeds:-0} at the seeds, ${final:-0} after ${seconds}s ($runs runs)"
  if [ "$status" -ne 0 ]; then
    echo "fuzz_$target found a fault (exit $status):"
    report "$log"
    failed+=("$target")
  elif [ "${final:-0}" -le "${seeds:-0}" ]; then
    echo "fuzz_$target reached nothing past its seeds"
    failed+=("$target")
  fi
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz programs failing: ${failed[*]} (logs in $fb/, inputs in $fb/artifacts/)"
  exit 1
fi

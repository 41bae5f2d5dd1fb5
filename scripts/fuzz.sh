#!/usr/bin/env bash
# Builds the fuzz programs in build-fuzz/ (clang, sanitizers, every library with coverage), writes
# their seeds and runs each over a copy of its seeds for the given seconds with leak detection.
# Usage: scripts/fuzz.sh [seconds per program, default 60] [program ...]   (e.g. page_index)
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
                                    scan_transfer user_words)

cmake -S . -B build-fuzz -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVT_SANITIZE=ON -DVT_FUZZ=ON -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build-fuzz --target fuzzers
bash scripts/make-fuzz-seeds.sh build-fuzz build-fuzz/seeds

export ASAN_OPTIONS=detect_leaks=1
export LSAN_OPTIONS="suppressions=$top/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1
mkdir -p build-fuzz/artifacts
failed=()
# The first frames of the fault report in a log (empty when there is none).
report() { grep -E -A40 '^==[0-9]+==ERROR|runtime error' "$1" | head -60 || true; }

# Each program runs on one core, so they run side by side, at most one per core; their results are
# reported in the order given.
run_one() {
  local target=$1 corpus
  corpus=$(mktemp -d)
  cp build-fuzz/seeds/"$target"/* "$corpus"/
  local status=0
  build-fuzz/bin/fuzz_"$target" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=30 \
    -print_final_stats=1 -artifact_prefix="$top/build-fuzz/artifacts/$target-" "$corpus" \
    >build-fuzz/fuzz-"$target".log 2>&1 || status=$?
  rm -rf "$corpus"
  echo "$status" >build-fuzz/fuzz-"$target".status
}
rm -f build-fuzz/fuzz-*.status
jobs_max=$(nproc)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs_max" ]; do wait -n || true; done
  run_one "$target" &
done
wait

for target in "${targets[@]}"; do
  log=build-fuzz/fuzz-$target.log
  status=$(cat build-fuzz/fuzz-"$target".status 2>/dev/null || echo 1)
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
  echo "fuzz programs failing: ${failed[*]} (logs in build-fuzz/, inputs in build-fuzz/artifacts/)"
  exit 1
fi

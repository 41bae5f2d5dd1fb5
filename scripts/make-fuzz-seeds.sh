#!/usr/bin/env bash
# Writes the seeds of every fuzz program into <seeds folder>/<target>/, with the seed writer of a
# fuzz build (cmake -DVT_FUZZ=ON ...; cmake --build <build> --target fuzzers).
# Usage: scripts/make-fuzz-seeds.sh <fuzz build folder> <seeds folder>
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 <fuzz build folder> <seeds folder>" >&2
  exit 2
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
rm -rf "$2"
mkdir -p "$2"
# The writer goes through our own page-index and scan writers; leaks are the fuzz runs' business.
ASAN_OPTIONS=detect_leaks=0 "$build/bin/fuzz_seed_writer" "$top/tests/fixtures" "$2"
for target in "$2"/*/; do
  echo "$(basename "$target"): $(ls "$target" | wc -l) seeds"
done

#!/usr/bin/env bash
# Installs what is missing, builds from scratch in build/ and runs every test.
# Extra arguments are passed to ctest (for example -L platform).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# Paths relative to the tree, so a clone elsewhere on this machine reuses the compiler cache.
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=true
TIMEFORMAT="time of %s: %1R s, CPU %1U s user + %1S s system"
phase() { local name=$1; shift; local TIMEFORMAT="${TIMEFORMAT/\%s/$name}"; time "$@"; }
phase "the dependencies" bash scripts/deps.sh
rm -rf build
phase "the configure" cmake -S . -B build -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache \
  -DCMAKE_C_COMPILER_LAUNCHER=ccache >/dev/null
phase "the build" cmake --build build
# No test takes more than a few seconds here: one still running after a minute is hung.
VT_TEST_TIMEOUT=${VT_TEST_TIMEOUT:-60} phase "the tests" bash scripts/run-tests.sh build "$@"

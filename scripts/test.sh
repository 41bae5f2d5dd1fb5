#!/usr/bin/env bash
# Installs what is missing, builds from scratch in build/ and runs every test.
# Extra arguments are passed to ctest (for example -L platform).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
# Paths relative to the tree, so a clone elsewhere on this machine reuses the compiler cache.
export CCACHE_BASEDIR="$top" CCACHE_NOHASHDIR=true
bash scripts/deps.sh
rm -rf build
cmake -S . -B build -G Ninja -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache
cmake --build build
cd build
ctest --output-on-failure -j "$(nproc)" "$@"

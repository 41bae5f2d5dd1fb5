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
# No test takes more than a few seconds; one that runs for five minutes is hung and is run once
# more. SANE's test back-end cancels its reader thread at the end of each scan, which
# now and then leaves a lock of the C library taken and the next scan of the process waiting on it
# for ever; a second run of the test seldom meets it again.
ctest --output-on-failure -j "$(nproc)" --timeout 300 --repeat after-timeout:2 "$@"

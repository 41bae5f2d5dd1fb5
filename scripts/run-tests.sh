#!/usr/bin/env bash
# Runs the tests of a build folder with CTest, as scripts/test.sh and CI do. Extra arguments are
# passed to ctest (for example -L platform or -LE display).
# The scanner tests scan from SANE's test back-end, whose reader thread is stopped at the end of a
# scan wherever it is; a scan that then never ends is stopped by the time-out and run once more, and
# only those tests are run again. The others are run once, each stopped at VT_TEST_TIMEOUT seconds.
# Under CI=true a test skipped for a missing tool fails the run (scripts/tool-skips.sh).
# Usage: scripts/run-tests.sh <build folder> [ctest arguments]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
shift
jobs=${VT_JOBS:-$(nproc)}
timeout=${VT_TEST_TIMEOUT:-120}
cd "$build"
status=0
ctest --output-on-failure -j "$jobs" --timeout "$timeout" --repeat after-timeout:2 -L scanner "$@" || status=$?
bash "$top/scripts/tool-skips.sh" "$build" || status=1
ctest --output-on-failure -j "$jobs" --timeout "$timeout" -LE scanner "$@" || status=$?
bash "$top/scripts/tool-skips.sh" "$build" || status=1
exit $status

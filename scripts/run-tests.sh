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
# The OCR library spreads each recognition over every core with spinning threads; with tests run side
# by side that costs several times the work and, on a loaded machine, hangs the OCR tests past their
# time-out. Each test reads with one thread (the results are the same).
export OMP_THREAD_LIMIT=${OMP_THREAD_LIMIT:-1}
timeout=${VT_TEST_TIMEOUT:-120}
cd "$build"
status=0
# A CTest test runs a whole suite of a test program (or one case of the few slow suites): the test
# cases passed are counted from the programs' own reports.
cases=0
count() {
  local n
  # (a pass that ran no test, as the scanner pass under -L platform, has no report to count)
  n=$( { grep -hoE '^\[  PASSED  \] [0-9]+ test' Testing/Temporary/LastTest.log 2>/dev/null || true; } |
      awk '{ s += $4 } END { print s + 0 }')
  cases=$((cases + n))
}
# A caller's -LE joins the scanner pass's own: ctest keeps only one -LE, so two would drop one.
userExclude=""
extra=()
while [ $# -gt 0 ]; do
  if [ "$1" = -LE ] && [ $# -ge 2 ]; then
    userExclude="${userExclude:+$userExclude|}$2"
    shift 2
  else
    extra+=("$1")
    shift
  fi
done
ctest --output-on-failure -j "$jobs" --timeout "$timeout" --repeat after-timeout:2 -L scanner \
  ${userExclude:+-LE "$userExclude"} ${extra[@]+"${extra[@]}"} || status=$?
bash "$top/scripts/tool-skips.sh" "$build" || status=1
count
ctest --output-on-failure -j "$jobs" --timeout "$timeout" -LE "scanner${userExclude:+|$userExclude}" \
  ${extra[@]+"${extra[@]}"} || status=$?
bash "$top/scripts/tool-skips.sh" "$build" || status=1
count
echo "$cases test cases passed"
exit $status

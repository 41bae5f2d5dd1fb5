#!/usr/bin/env bash
# Lists the tests of the last CTest run in <build folder> that skipped because a tool or a package
# is missing (lilypond, ImageMagick, tesseract, xmllint, MuseScore, ...), and fails when there are
# any and CI=true: deps.sh installs them all, so under CI such a skip is a fault of the machine.
# Usage: scripts/tool-skips.sh <build folder>
set -euo pipefail
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
# GoogleTest prints "<file>:<line>: Skipped" and the reason on the next line.
missing=$(awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = $3 }
  /: Skipped$/ { getline reason
                 if (reason ~ /not installed|[Ll]ily[Pp]ond|ImageMagick|[Tt]esseract|xmllint|MuseScore|mscore|xvfb|SoundFont/)
                   print "  " name ": " reason }' "$log" | sort -u)
[ -z "$missing" ] && exit 0
echo "Tests skipped for a missing tool:"
echo "$missing"
if [ "${CI:-}" = "true" ]; then
  echo "CI=true: a missing tool is a failure (scripts/deps.sh installs them all)"
  exit 1
fi

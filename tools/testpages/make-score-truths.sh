#!/bin/sh
# Writes the score truth files of the reading tests (tests/fixtures/reading/truth) from the test
# sources, keeping each page's SVG and event listing beside them when a second folder is given.
# Usage: make-score-truths.sh <truth folder> [<folder for the SVG and listings>]
set -eu
here=$(dirname "$0")
for source in single piano marks keys symbols appendages articulation links scoretexts guitar melody duet pianokeys songintro guitarduo clefchange oldprint tuplets sharedheads pianosong chords voices pianoruns thin heavy; do
  python3 "$here/make-score-truth.py" "$here/sources/$source.ly" 300 "$1/$source-300.truth" ${2:-}
done
# The engine's coda page (make-pages.sh): its source keeps the page's name.
python3 "$here/make-score-truth.py" "$here/sources/codahidden.ly" 300 "$1/coda-300.truth" ${2:-}
for source in noteheads-a noteheads-b; do
  for dpi in 200 300 400; do
    python3 "$here/make-score-truth.py" "$here/sources/$source.ly" $dpi "$1/$source-$dpi.truth" ${2:-}
  done
done
for dpi in 300 600; do
  python3 "$here/make-score-truth.py" "$here/sources/notevalues.ly" $dpi "$1/notevalues-$dpi.truth" ${2:-}
done

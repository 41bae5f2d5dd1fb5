#!/bin/sh
# Typesets the finder test pages with their truth by layers into the given folder (the committed
# fixtures are tests/fixtures/Quenz/pages): each source at 150, 300 and 600 dpi, the 300 dpi page
# also in its scan-like copies.
# Usage: make-finder-pages.sh <output folder>
set -eu
here=$(dirname "$0")
for source in heads beams marks; do
  python3 "$here/make-truth.py" "$here/sources/$source.ly" 150 "$1"
  python3 "$here/make-truth.py" "$here/sources/$source.ly" 300 "$1" --degraded
  python3 "$here/make-truth.py" "$here/sources/$source.ly" 600 "$1"
done

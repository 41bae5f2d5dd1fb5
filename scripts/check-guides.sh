#!/bin/bash
# Checks the guides of the libraries: every folder of Code/ has a README.md, its
# "## Files" section names every code file of the folder (recursively, by its name without the
# extension, in backticks) and names no file the folder does not have. Folder names (ending in /)
# are left out of the comparison.
set -u
code=${1:-$(dirname "$0")/../Code}
status=0
for dir in "$code"/*/; do
  dir=${dir%/}
  [ -d "$dir" ] || continue
  name=$(basename "$dir")
  guide=$dir/README.md
  if [ ! -f "$guide" ]; then
    echo "$name: no README.md"; status=1; continue
  fi
  named=$(awk '/^## /{on = ($0 ~ /^## Files/)} on' "$guide" | grep -o '`[^`]*`' | tr -d '`' |
          grep -v '/$' | sed -E 's#.*/##; s#\.(h|cpp|hpp|c)$##' | sort -u)
  have=$(find "$dir" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.hpp' -o -name '*.c' \) |
         sed -E 's#.*/##; s#\.(h|cpp|hpp|c)$##' | sort -u)
  for f in $(comm -13 <(echo "$named") <(echo "$have")); do
    echo "$name: $f is not named in README.md"; status=1
  done
  for f in $(comm -23 <(echo "$named") <(echo "$have")); do
    echo "$name: README.md names $f, which is not in the folder"; status=1
  done
done
[ $status = 0 ] && echo "every guide matches its folder"
exit $status

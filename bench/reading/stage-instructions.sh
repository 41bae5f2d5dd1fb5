#!/bin/bash
# The instructions each stage of a page's read costs, from callgrind profiles of the page reader:
#   stage-instructions.sh profile READPAGE PAGE OUT.cg   profiles one read (on the core in CORE, default 2)
#   stage-instructions.sh table A.cg [B.cg ...]         a row per stage, a column per profile (G)
# Build the reader as a Release build: that is the build the figures are given for.
set -u
stages=(
  "Whole run|PROGRAM TOTALS"
  "PNG to grey TIFF|ConvertPngToGreyTiff("
  "Page intake|LoadPageImage(char16_t const*)"
  "  grey preparation|(anonymous namespace)::BinarisedLoadedGreyPage("
  "  skew measure|MeasurePageImageSkew("
  "Staves|(anonymous namespace)::FindReadingPageStaves("
  "Stave strips|(anonymous namespace)::ReadingStrip("
  "Engine|(anonymous namespace)::RecogniseWithEngine("
  "  note-head finder|quenz::FindNoteHeads()"
  "  stave-line erasure|quenz::EraseStaveLines()"
  "  beams|quenz::FindBeams()"
  "Text|ReadPageTextStage("
  "Noteheads|InstallNoteheadStage()::{lambda"
  "Big symbols|(anonymous namespace)::ReadingBigSymbols("
  "Stave groups|(anonymous namespace)::ReadingStaveGroup("
)
case "${1:-}" in
  profile)
    taskset -c "${CORE:-2}" valgrind --tool=callgrind --callgrind-out-file="$4" "$2" "$3" >/dev/null 2>&1 ;;
  table)
    shift
    printf '%-22s' stage
    for f in "$@"; do printf ' %14s' "$(basename "$f" .cg)"; done
    echo
    declare -A made
    for f in "$@"; do made[$f]=$(callgrind_annotate --inclusive=yes --threshold=100 "$f" 2>/dev/null); done
    for s in "${stages[@]}"; do
      name=${s%%|*} key=${s#*|}
      printf '%-22s' "$name"
      for f in "$@"; do
        n=$(grep -F -- "$key" <<<"${made[$f]}" | head -1 | awk '{gsub(",", "", $1); print $1}')
        if [ -n "$n" ]; then printf ' %14.2f' "$(echo "$n / 1000000000" | bc -l)"; else printf ' %14s' -; fi
      done
      echo
    done ;;
  *) sed -n '2,5p' "$0"; exit 2 ;;
esac

#!/bin/sh
# Typesets the test sources into page images and makes scan-like copies of some of them.
# Usage: make-pages.sh <sources folder> <output folder>
# Every page is written as a 1-bit PNG "<source>-<dpi>[-<degradation>].png".
set -eu
src=$1
out=$2
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
page() {  # source dpi [page name, the source's by default]
  lilypond -s -dno-point-and-click -dresolution="$2" --png -o "$work/$1-$2" "$src/$1.ly"
  convert "$work/$1-$2.png" -colorspace Gray -threshold 50% -type bilevel "$out/${3:-$1}-$2.png"
}
page single 200
page single 300
page piano 300
page tab 400
page perc 300
# The engine's coda page: two hidden bars in its first stave's gap (the reading pages' coda page is
# typeset from coda.ly).
page codahidden 300 coda
# Pages the engine's output chain is timed on against their truth: two voices and chords, clef
# changes inside a piano system, keys with ties and slurs on a piano staff, ties over system breaks.
page duet 300
page clefchange 300
page pianokeys 300
page links 300
# Scan-like copies: a small rotation, noise with blur, a grey scan under uneven light.
convert "$work/piano-300.png" -colorspace Gray -background white -rotate 1.2 -threshold 50% -type bilevel "$out/piano-300-rotated.png"
convert "$work/single-300.png" -colorspace Gray -background white -rotate -1.5 -threshold 50% -type bilevel "$out/single-300-rotated.png"
convert "$work/single-300.png" -colorspace Gray -blur 0x1 -attenuate 0.4 +noise Gaussian -threshold 50% -type bilevel "$out/single-300-noisy.png"
convert "$work/piano-300.png" -colorspace Gray \( +clone -sparse-color Barycentric '0,0 gray(100%) %[fx:w],%[fx:h] gray(70%)' \) -compose Multiply -composite -blur 0x0.8 -threshold 45% -type bilevel "$out/piano-300-grey.png"

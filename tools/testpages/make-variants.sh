#!/bin/sh
# Makes the page files that page preparation is tested and timed on: typeset test pages turned,
# skewed, inverted, greyed under uneven light and stored in the file formats page input reads.
# Usage: make-variants.sh <sources folder> <truth folder> <output folder>
# Every truth file "<name>.txt" of the truth folder describes one page and says how it is made:
#   from <source> <dpi>     the LilyPond source typeset at that resolution
#   make <kind> [angle]     bilevel (1-bit as typeset), grey (8-bit grey as typeset), grey8, grey4, inverted, grey-inverted, side, grey-side, skew <degrees>,
#                           grey-skew <degrees> (8-bit grey as typeset, turned),
#                           palette, wave <amplitude>x<wavelength> (columns shifted along a sine, bending the lines),
#                           gap <x0,y0:x1,y1> (that rectangle of the page made white),
#                           degraded (a worn copy: blurred, speckled and thresholded darker, fixed seed),
#                           old (an old engraving's print: blurred, ink made uneven by a fixed seed's grain
#                           and thresholded, so that thin lines fray and heads swell),
#                           photo (a camera's grey picture of the page: a slight perspective, light falling
#                           off towards the bottom right, ink short of black, soft focus, a fixed seed's noise)
#   image <file name>       the file written into the output folder
# The rest of the truth file (staves, angle) is for the tests. Besides, the output folder receives
# "<source>.pdf" of every source named, the two A4 pages of the benchmark and the text pages.
set -eu
# ImageMagick shares a noise out among its threads in blocks, so that the same seed gives other
# specks with another number of threads: eight, on every machine, keep each page as it was made where
# its tests' floors were set.
export OMP_NUM_THREADS=8 MAGICK_THREAD_LIMIT=8
src=$1
truth=$2
out=$3
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
density="-units PixelsPerInch -density"
# Every bilevel page is thresholded first, so it is two-level already: "-type Bilevel" would only
# quantise it again (two seconds a page) for the same bytes (but where a step added an alpha channel).
bilevel="-depth 1 -compress Group4"

typeset() {  # source dpi [pdf]: the grey rendering, once; with "pdf" also "<source>.pdf" of the output
  # folder, typeset in the same run when it is not there yet (LilyPond's time goes into the layout)
  if [ ! -f "$work/$1-$2.png" ]; then
    if [ "${3:-}" = pdf ] && [ ! -f "$out/$1.pdf" ]; then
      lilypond -s -dno-point-and-click -dresolution="$2" --png --pdf -o "$work/$1-$2" "$src/$1.ly"
      mv "$work/$1-$2.pdf" "$out/$1.pdf"
    else
      lilypond -s -dno-point-and-click -dresolution="$2" --png -o "$work/$1-$2" "$src/$1.ly"
    fi
    convert "$work/$1-$2.png" -colorspace Gray "$work/$1-$2.png"
  fi
}

# Light falling off from the top left corner to 60 % at the bottom right, over a grey page.
uneven() {  # in out
  convert "$1" \( +clone -sparse-color Barycentric '0,0 gray(100%) %[fx:w],%[fx:h] gray(60%)' \) \
    -compose Multiply -composite -blur 0x0.6 "$2"
}

# A photograph of the page held not quite square to the lens: the top edge drawn in by about a
# degree on the left and the right edge leaning in towards the bottom, the light falling off from
# 96 % at the top left to 72 % at the bottom right, black lifted to 6 %, a soft blur and noise.
photo() {  # in out
  convert "$1" -background white -virtual-pixel white -distort Perspective \
    '0,0 %[fx:w*0.012],%[fx:h*0.008]  %[fx:w],0 %[fx:w*0.994],%[fx:h*0.014]  0,%[fx:h] 0,%[fx:h*0.994]  %[fx:w],%[fx:h] %[fx:w*0.99],%[fx:h]' \
    \( +clone -sparse-color Barycentric '0,0 gray(96%) %[fx:w],%[fx:h] gray(72%)' \) -compose Multiply -composite \
    +level 6%,100% -blur 0x1.0 -seed 53 -attenuate 0.25 +noise Gaussian "$2"
}

# LilyPond takes most of this script's time, and most of LilyPond's time is its start (three seconds
# of CPU even for one note): the pages are typeset first, side by side, several sources a run where
# they share a resolution (and whether the run writes their PDFs), each as its first use below
# typesets it (with its PDF where that use makes the source's PDF), and the steps below find them
# made. A run of several files writes each one's output under its own name in the folder it runs in.
{
  for t in "$truth"/*.txt; do awk '$1 == "from" { print $2, $3, "truth" }' "$t"; done
  echo piano 300 extra
  for s in textpage textsystems songverses leadsheet credits pianodynamics; do echo $s 300 extra; done
} | awk '!made[$1 " " $2]++ { print $1, $2, ($3 == "truth" && !pdf[$1]++) ? "pdf" : "-" }' |
  sort -k2,2n -k3,3 -k1,1 |
  awk -v jobs="$(nproc)" '{ line[NR] = $0 }
    END {
      per = int((NR + jobs - 1) / jobs)
      for (i = 1; i <= NR; i++) {
        split(line[i], f, " ")
        key = f[2] " " f[3]
        if (key != last || count == per) { if (i > 1) printf "\n"; printf "%s", key; count = 0; last = key }
        printf " %s", f[1]
        count++
      }
      if (NR) printf "\n"
    }' |
  xargs -P "$(nproc)" -L 1 sh -c '
    work=$0 src=$1 out=$2 dpi=$3 pdf=$4
    shift 4
    run=$(mktemp -d "$work/run.XXXXXX")
    files=""
    for source in "$@"; do files="$files $src/$source.ly"; done
    formats=--png
    [ "$pdf" = pdf ] && formats="--png --pdf"
    (cd "$run" && lilypond -s -dno-point-and-click -dresolution="$dpi" $formats $files)
    for source in "$@"; do
      [ "$pdf" = pdf ] && mv "$run/$source.pdf" "$out/$source.pdf"
      convert "$run/$source.png" -colorspace Gray "$work/$source-$dpi.png"
    done
    rm -rf "$run"' "$work" "$src" "$out"

# Each page of a truth file is made apart from the others, side by side; a page whose steps failed
# leaves no mark in the work folder, and the script then fails.
variant() {  # truth file
  t=$1
  set -- $(awk '$1 == "from" { print $2, $3 }' "$t")
  source=$1 dpi=$2
  set -- $(awk '$1 == "make" { print $2, $3 }' "$t") 0
  kind=$1 angle=$2
  image=$(awk '$1 == "image" { print $2 }' "$t")
  typeset "$source" "$dpi" pdf
  page="$work/$source-$dpi.png"
  d="$density $dpi"
  case $kind in
    bilevel) convert "$page" -threshold 50% $d $bilevel "$out/$image" ;;
    grey) convert "$page" $d -depth 8 -type Grayscale "$out/$image" ;;
    grey8) uneven "$page" "$work/u-$image.png"; convert "$work/u-$image.png" $d -depth 8 -type Grayscale "$out/$image" ;;
    grey4) uneven "$page" "$work/u-$image.png"; convert "$work/u-$image.png" $d -depth 4 -type Grayscale "$out/$image" ;;
    inverted) convert "$page" -threshold 50% -negate $d $bilevel "$out/$image" ;;
    grey-inverted) uneven "$page" "$work/u-$image.png"
                   convert "$work/u-$image.png" -seed 43 -attenuate 0.5 +noise Gaussian -negate $d -depth 8 -type Grayscale "$out/$image" ;;
    grey-side) uneven "$page" "$work/u-$image.png"; convert "$work/u-$image.png" -rotate -90 +repage $d -depth 8 -type Grayscale "$out/$image" ;;
    side) convert "$page" -threshold 50% -rotate 90 +repage $d $bilevel "$out/$image" ;;
    skew) convert "$page" -background white -rotate "$angle" +repage -threshold 50% $d $bilevel "$out/$image" ;;
    grey-skew) convert "$page" -background white -rotate "$angle" +repage $d -depth 8 -type Grayscale "$out/$image" ;;
    wave) convert "$page" -background white -wave "$angle" +repage -threshold 50% $d $bilevel "$out/$image" ;;
    palette) convert "$page" -colorspace sRGB +level-colors 'rgb(20,30,90)','rgb(250,240,215)' -colors 16 $d \
               -type Palette "BMP3:$out/$image" ;;
    degraded) convert "$page" -seed 41 -blur 0x0.9 -attenuate 0.35 +noise Gaussian -threshold 58% $d $bilevel "$out/$image" ;;
    old) convert "$page" -seed 47 -blur 0x1.1 -attenuate 0.25 +noise Multiplicative -threshold 55% $d $bilevel \
           "$out/$image" ;;
    gap) convert "$page" -fill white -draw "rectangle $(echo "$angle" | tr : ' ')" -threshold 50% $d -type Bilevel $bilevel \
           "$out/$image" ;;   # the drawing gave the page an alpha channel, which -type Bilevel takes off
    photo) photo "$page" "$work/p-$image.png"; convert "$work/p-$image.png" $d -depth 8 -type Grayscale "$out/$image" ;;
    *) echo "make-variants: unknown kind $kind in $t" >&2; exit 1 ;;
  esac
  if [ ! -f "$out/$source.pdf" ]; then
    lilypond -s -dno-point-and-click --pdf -o "$out/$source" "$src/$source.ly"
  fi
  touch "$work/made-$image"
}
n=0
for t in "$truth"/*.txt; do
  variant "$t" &
  n=$((n + 1))
  [ $((n % $(nproc))) -eq 0 ] && wait
done
wait
for t in "$truth"/*.txt; do
  image=$(awk '$1 == "image" { print $2 }' "$t")
  [ -f "$work/made-$image" ] || { echo "make-variants: $image was not made ($t)" >&2; exit 1; }
done

# The benchmark's A4 pages at 300 dpi: the piano page six times over on a sheet, grey under uneven
# light, and 1-bit turned 1.5 degrees.
typeset piano 300
convert "$work/piano-300.png" -crop 1240x1000+90+20 +repage "$work/tile.png"
convert \( "$work/tile.png" "$work/tile.png" +append \) -write mpr:row +delete mpr:row mpr:row mpr:row -append \
  -background white -gravity center -extent 2480x3508 -colorspace Gray "$work/a4.png"
uneven "$work/a4.png" "$work/a4u.png"
convert "$work/a4u.png" $density 300 -depth 8 -type Grayscale "$out/a4-grey.tif"
convert "$work/a4.png" -background white -rotate 1.5 +repage -threshold 50% $density 300 $bilevel "$out/a4-skewed.tif"

# The text pages, in "text/" of the output folder: typeset at 300 dpi, 1 bit, with a copy turned 0.4 degrees clockwise
# about the page's centre (the canvas kept) and a dusty copy (blurred a little, black specks of a
# fixed seed), both of which keep the clean page's truth (turned for the first).
mkdir -p "$out/text"
for s in textpage textsystems; do
  typeset $s 300
  convert "$work/$s-300.png" -threshold 50% -type Bilevel "$out/text/$s-300.png"
  convert "$work/$s-300.png" -background white -virtual-pixel white -distort SRT 0.4 -threshold 50% \
    -type Bilevel "$out/text/$s-300-rotated.png"
  convert "$work/$s-300.png" -seed 7 -blur 0x0.8 -attenuate 0.05 +noise Impulse -threshold 50% -type Bilevel \
    "$out/text/$s-300-noisy.png"
done

# The score-text pages, in "scoretexts/" of the output folder: a song of two verses, a lead sheet with
# a chord name over every bar, a page of credits with a tempo word, a piano piece with dynamics
# and hairpins on both staves, and a song and a piano study laid out as LilyPond does by default;
# each 1 bit as typeset and as a worn scan (blurred, speckled and thresholded darker, fixed seed),
# with the truth of its texts at the notes (make-score-truth.py), which measure-texts.py compares
# with what the reading gives.
mkdir -p "$out/scoretexts"
for s in songverses leadsheet credits pianodynamics songsheet pianostudy; do
  typeset $s 300
  convert "$work/$s-300.png" -threshold 50% $density 300 $bilevel "$out/scoretexts/$s-300.tif"
  convert "$work/$s-300.png" -seed 41 -blur 0x0.9 -attenuate 0.35 +noise Gaussian -threshold 58% $density 300 \
    $bilevel "$out/scoretexts/$s-300-scanned.tif"
  python3 "$(dirname "$0")/make-score-truth.py" "$src/$s.ly" 300 "$out/scoretexts/$s-300.truth"
done

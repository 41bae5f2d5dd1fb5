\version "2.24.0"
% The chord accompaniment page engraved heavy: stave lines, stems and bar lines at about twice LilyPond's
% weight and thicker beams, the heads as the font draws them.
\layout { \context { \Score
  \override StaffSymbol.thickness = #1.7 \override Stem.thickness = #2.1
  \override BarLine.hair-thickness = #2.6 \override Beam.beam-thickness = #0.6 } }
\include "chords.ly"

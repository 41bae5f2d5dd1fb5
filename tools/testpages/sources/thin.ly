\version "2.24.0"
% The chord accompaniment page engraved thin: stave lines, stems, bar lines and ledger lines at half
% LilyPond's weight and beams a third thinner, the heads as the font draws them.
\layout { \context { \Score
  \override StaffSymbol.thickness = #0.5 \override Stem.thickness = #0.65
  \override BarLine.hair-thickness = #0.8 \override Beam.beam-thickness = #0.32
  \override LedgerLineSpanner.length-fraction = #0.25 } }
\include "chords.ly"

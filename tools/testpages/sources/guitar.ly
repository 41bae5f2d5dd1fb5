\version "2.24.0"
#(set-global-staff-size 20)
\paper { paper-width = 180\mm paper-height = 140\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm
  line-width = 160\mm indent = 0 ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f
  system-system-spacing.basic-distance = #22 }
\header { tagline = ##f }
\layout {
  \context { \Score \remove "Bar_number_engraver" }
  \context { \Voice \override TextScript.fret-diagram-details.number-type = #'arabic
             \override TextScript.fret-diagram-details.finger-code = #'none }
}
six = {
  \time 4/4
  c4^\markup \center-column { "C" \fret-diagram-terse "x;3;2;o;1;o;" } e8 g c'4. e'8 |
  a,4^\markup \center-column { "Am" \fret-diagram-terse "x;o;2;2;1;o;" } \deadNote e4 c'2 |
  d'4^\markup \center-column { "D" \fret-diagram-terse "x;x;5;7;7;5;" } <fis'\2>8 <a'\1> <d''\1>4 <e''\1>4 |
  g,2^\markup \center-column { "G" \fret-diagram-terse "3;2;o;o;o;3;" } <b\3>4 <g'\1>8 \deadNote g8 |
  e4^\markup \center-column { "Em" \fret-diagram-terse "o;2;2;1;o;o;" } <gis\3>8. <b\2>16 <e''\1>4 <f''\1>4 |
  a4^\markup \center-column { "A" \fret-diagram-terse "x;x;12;14;14;12;" } <e''\1>8 <cis''\2> <a'\3>2 |
}
four = {
  \time 4/4
  e,4 a, d g | <c\3>8 <e\2> <a\1>4 \deadNote a,2 | <g\1>4. <c'\1>8 <d'\1>2 | a,,4 <e,\4> <b,\3> <e\2> |
}
\score {
  <<
    \new Staff \with { \omit StringNumber } { \clef "treble_8" \six }
    \new TabStaff \six
  >>
}
\score {
  <<
    \new Staff \with { \omit StringNumber } { \clef "bass_8" \four }
    \new TabStaff \with { stringTunings = #bass-tuning } \four
  >>
}

\version "2.24.0"
% An accompaniment of chords under a plain tune: three- and four-note chords a beat, stems down,
% on the lower staff of a piano system, two systems of four bars.
#(set-global-staff-size 20)
\paper { paper-width = 150\mm paper-height = 100\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 130\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #18 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score {
  \new PianoStaff <<
    \new Staff \relative c'' { \clef treble \key g \major \time 4/4
      b4 a g2 | a4 b c2 | d4 c b a | g1 | \break
      e'4 d c b | a4 b c2 | b4 a g fis | g1 \bar "|." }
    \new Staff \relative c' { \clef bass \key g \major \time 4/4 \stemDown
      <g b d>4 <g b d> <g b d> <g b d> | <fis a d>4 <fis a d> <e a c e> <e a c e> |
      <g b d>4 <a c e> <g b d> <fis a d> | <g b d g>4 <g b d> <g b d g>2 | \break
      <g c e>4 <g c e> <a c e g> <g b d g> | <fis a d>4 <fis a d> <e a c e>2 |
      <d g b>4 <e a c> <d g b> <d fis a c> | <g b d g>1 \bar "|." }
  >>
}

\version "2.24.0"
% A guitar duo: two staves under a bracket, each with the treble clef and the 8 below; four sharps,
% two-four time with sixteenths and eighths.
#(set-global-staff-size 20)
\paper { paper-width = 180\mm paper-height = 150\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 12\mm line-width = 150\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
first = \relative c' { \clef "treble_8" \key e \major \time 2/4
  e16[ dis cis b] gis8 b | cis16[ b a gis] fis4 | gis8 b16[ cis] e8 gis, | a16[ gis fis e] e4 | \break
  b'8 e, gis b | cis16[ dis e cis] b4 | a16[ b cis a] fis8 dis' | e4 r \bar "|." }
second = \relative c { \clef "treble_8" \key e \major \time 2/4
  e8 gis, b e | a,8 cis dis4 | e16[ fis gis e] b8 e | cis8 a b4 | \break
  gis8 b e gis, | a4 dis16[ e fis gis] | a8 cis b16[ a gis fis] | e4 r \bar "|." }
\score { \new StaffGroup << \new Staff \first \new Staff \second >> }

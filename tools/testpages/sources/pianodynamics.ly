\version "2.24.0"
% A piano piece of two systems with dynamics and hairpins on both staves, a title and a composer.
#(set-global-staff-size 20)
\paper { paper-width = 180\mm paper-height = 150\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 12\mm line-width = 150\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #18 }
\header { title = "Little Study" composer = "R. Lindqvist" tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
right = \relative c'' { \clef treble \time 4/4
  c4\p d e f | g2\< a\! | g4\f f e d | c1\> | \break
  e4\mp f g a | b2\cresc c\! | c4\ff b a g | c1\pp \bar "|." }
left = \relative c { \clef bass \time 4/4
  c2\p g' | c,2\< f\! | g2\mf g, | c1 | \break
  c2\mp e | g2\> g,\! | f'2\f g | c,1\p \bar "|." }
\score { \new PianoStaff << \new Staff \right \new Staff \left >> }

\version "2.24.0"
#(set-global-staff-size 20)
\paper { paper-width = 120\mm paper-height = 130\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 100\mm indent = 0 ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score { \new Staff \relative c'' { \clef treble \time 4/4
  c4( d e f) \bar "||" g2~ g \bar ".|:" a4( b) c,2 \bar ":|." \break
  e4\< f g a\! \bar ":..:" b2\> g\! \bar "!" f1~ \bar ";" f1 \break
  d4( e f g | a1) \bar ":|.|:" c2\< ~ c4 e,\! | g,2( c4) a'~ \bar "|.|" \break
  a4\> g f e\! | <c e>2~ <c e>4( g') | c1\fermata \bar "|." } }

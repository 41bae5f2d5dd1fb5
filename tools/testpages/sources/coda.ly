\version "2.24.0"
#(set-global-staff-size 20)
\paper { paper-width = 160\mm paper-height = 90\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 140\mm indent = 0 ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #14 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score { \new Staff \relative c'' { c4 d e f | g a b c \bar "||" \noBreak \stopStaff s1 \noBreak \startStaff \mark \markup \musicglyph "scripts.coda" c4 d e f | g1 \bar "|." \break c,4 d e f | g a b c | c b a g | g1 \bar "|." } }

\version "2.24.0"
#(set-global-staff-size 20)
\paper { paper-width = 120\mm paper-height = 90\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 100\mm indent = 0 ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #14 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score { \new Staff \relative c'' { c4 d e f | g a b c | c b a g \bar "||" \stopStaff \hideNotes c1 c1 \unHideNotes \startStaff \mark \markup \musicglyph "scripts.coda" c4 d e f | g a b c | g1 \bar "|." } }

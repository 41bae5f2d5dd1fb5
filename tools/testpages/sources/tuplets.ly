\version "2.24.0"
% Tuplets with no printed number, told only by the bar's time: triplets of eighths and sextuplets
% of sixteenths under one beam, beside plain eighths and sixteenths, on one treble stave.
#(set-global-staff-size 20)
\paper { paper-width = 150\mm paper-height = 80\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 130\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } \context { \Voice \omit TupletNumber \omit TupletBracket } }
\score {
  \new Staff \relative c'' { \clef treble \key f \major \time 2/4
    \tuplet 3/2 { c8[ d e] } \tuplet 3/2 { f8[ e d] } | c8[ a] \tuplet 3/2 { bes8[ c d] } |
    \tuplet 6/4 { c16[ d e f g a] } g4 | f16[ e d c] \tuplet 6/4 { bes16[ a g a bes c] } | \break
    a4 \tuplet 3/2 { g8[ a bes] } | \tuplet 6/4 { a16[ bes c d c bes] } \tuplet 6/4 { a16[ g f g a bes] } |
    \tuplet 3/2 { c8[ bes a] } g8[ e] | f2 \bar "|." }
}

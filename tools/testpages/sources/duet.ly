\version "2.24.0"
% Two staves of a duet, treble over bass without a brace: a flat key, common time, chords,
% beamed eighths and sixteenths, dotted notes, rests, accidentals, a tie, slurs and dynamics.
#(set-global-staff-size 20)
\paper { paper-width = 150\mm paper-height = 120\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 130\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score {
  \new StaffGroup \with { systemStartDelimiter = #'SystemStartBar } <<
    \new Staff \relative c'' { \clef treble \key f \major \time 4/4
      f4\mf a8[ g] f[ e] d[ c] | bes4. c8 d4 r | <a c>4 <bes d> <c e>2 | f16[ e d c] bes8[ a] g2 | \break
      a4( bes c d) | e4 es!8[ d] c4 r | f2~ f8[ e] d[ c] | f1 \bar "|." }
    \new Staff \relative c { \clef bass \key f \major \time 4/4
      f,4\p c'8[ d] e[ f] g[ a] | bes4. a8 g4 r | f4 g a2 | d,16[ e f g] a8[ bes] c2 | \break
      <f, a>2 <g bes> | c4 fis,8[ g] a4 r | d2( c4 bes) | f1 \bar "|." }
  >>
}

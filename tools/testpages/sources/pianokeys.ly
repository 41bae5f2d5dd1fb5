\version "2.24.0"
% A piano system of two systems: a sharp key in three-four time, chords in both hands, beamed
% eighths and sixteenths, dotted notes, rests, accidentals, a tie, slurs and dynamics.
#(set-global-staff-size 20)
\paper { paper-width = 150\mm paper-height = 120\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 130\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score {
  \new PianoStaff <<
    \new Staff \relative c'' { \clef treble \key d \major \time 3/4
      fis4\mf a8[ g] fis[ e] | d4.( e8 fis4) | <d fis>4 <e g> <fis a> | b16[ a g fis] e4 r | \break
      a4 ais8[ b] cis4 | d2.~ | d4 r8 a8 fis4\p | d2. \bar "|." }
    \new Staff \relative c { \clef bass \key d \major \time 3/4
      d4 <fis a> <fis a> | d4 <g b> <g b> | a2 r4 | g16[ fis e d] a'2 | \break
      fis4 <e g> <e g> | d4( fis a) | g8[ fis] e4 a, | d2. \bar "|." }
  >>
}

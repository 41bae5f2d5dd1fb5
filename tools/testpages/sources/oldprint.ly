\version "2.24.0"
% A two-part piece set as an old engraving: thin stave lines, heavy note heads, thick beams; three
% flats, common time, running sixteenths against eighths.
#(set-global-staff-size 20)
\paper { paper-width = 180\mm paper-height = 150\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 12\mm line-width = 150\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" }
  \context { \Staff \override StaffSymbol.thickness = #0.8 \override NoteHead.font-size = #0.8
    \override Beam.beam-thickness = #0.6 \override Stem.thickness = #1.6 } }
upper = \fixed c' { \clef treble \key ees \major \time 4/4
  r16 ees[ f g] aes[ f g ees] bes8[ ees'] d'[ ees'] | f'16[ bes c' d'] ees'[ c' d' bes] f'8[ bes] aes[ bes] | \break
  g16[ c' bes aes] g[ bes aes c'] bes[ aes g f] ees[ g f aes] | g4 r16 bes[ aes g] f2 \bar "|." }
lower = \fixed c { \clef bass \key ees \major \time 4/4
  ees8[ ees,] r4 r16 ees[ f g] aes[ f g ees] | bes8[ bes,] r4 r16 bes[ c' d'] ees'[ c' d' bes] | \break
  ees'8[ c'] aes[ f] bes[ g] ees[ aes] | bes4 ees bes,2 \bar "|." }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> }

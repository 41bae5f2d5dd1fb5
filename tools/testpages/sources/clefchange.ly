\version "2.24.0"
% A piano page whose left hand changes to the treble clef inside a bar and back to the bass clef
% inside a later bar; four flats, common time.
#(set-global-staff-size 20)
\paper { paper-width = 180\mm paper-height = 150\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 12\mm line-width = 150\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
right = \relative c'' { \clef treble \key aes \major \time 4/4
  c8[ des] ees[ f] ees4 c | bes8[ c] des[ ees] c2 | aes'8[ g] f[ ees] des[ c] bes[ aes] | g4 bes ees2 | \break
  aes,8[ c] ees[ aes] g4 ees | f8[ ees] des[ c] bes2 | c8[ des] ees[ c] bes4 g | aes1 \bar "|." }
left = \relative c { \clef bass \key aes \major \time 4/4
  aes4 \clef treble c'8[ ees] aes[ g] f[ ees] | des4 f aes2 | c8[ bes] aes[ g] \clef bass f,4 des | ees4 g bes2 | \break
  aes,4 c ees aes | des,4 \clef treble f'8[ aes] des[ c] bes[ aes] | g4 \clef bass ees, ees des | aes1 \bar "|." }
\score { \new PianoStaff << \new Staff \right \new Staff \left >> }

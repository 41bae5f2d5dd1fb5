\version "2.24.0"
% A lead sheet: a melody of three systems with a chord symbol over every bar, a title and a composer.
#(set-global-staff-size 20)
\paper { paper-width = 180\mm paper-height = 150\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 12\mm line-width = 150\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f }
\header { title = "Blue Corner" composer = "M. Ferris" tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score {
  <<
    \new ChordNames \chordmode { c1 a1:m d1:m7 g1:7 | e1:m a1:7 d1 g1 | f1 d1:m g1:7 c1 }
    \new Staff \relative c'' { \clef treble \time 4/4
      e4 d c g | a2 c | f4 e d c | b2 g | \break
      g4 b e g | e2 cis | d4 fis a fis | g2 d | \break
      c4 a f a | a2 d | d4 c b g | c1 \bar "|." }
  >>
}

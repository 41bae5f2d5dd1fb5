\version "2.24.0"
% A song of two verses: one stave, a lyric line per verse under it, a title and a composer.
#(set-global-staff-size 20)
\paper { paper-width = 180\mm paper-height = 130\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 12\mm line-width = 150\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f }
\header { title = "Harvest Hymn" composer = "J. Barlow" tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
tune = \relative c' { \clef treble \key g \major \time 3/4
  d4 g a | b2 a4 | g4 e d | g2. | \break
  b4 c d | e2 d4 | c4 b a | g2. \bar "|." }
\score {
  <<
    \new Staff \new Voice = "hymn" \tune
    \new Lyrics \lyricsto "hymn" { \set stanza = "1." Come with the sing -- ing, the fields are all gold, bring in the sheaves from the val -- ley }
    \new Lyrics \lyricsto "hymn" { \set stanza = "2." Warm is the even -- ing, the barns a -- re full, rest for the reap -- ers and all }
  >>
}

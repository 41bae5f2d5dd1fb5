\version "2.24.0"
% A page of credits: title, subtitle, composer, lyricist and a tempo word over a short melody of two
% systems with its words.
#(set-global-staff-size 20)
\paper { paper-width = 180\mm paper-height = 140\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 12\mm line-width = 150\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f }
\header { title = "The River Road" subtitle = "a song for voice" composer = "Helen Marsh" poet = "Words by David Grey" tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score {
  <<
    \new Staff \new Voice = "v" \relative c'' { \clef treble \key f \major \time 4/4 \tempo "Moderato"
      c4 a f a | c2 d | c4 bes a g | f1 | \break
      a4 bes c d | c2 a | g4 a bes g | f1 \bar "|." }
    \new Lyrics \lyricsto "v" { Down by the riv -- er road, slow -- ly the wa -- ter goes, on to the sea and far a -- way }
  >>
}

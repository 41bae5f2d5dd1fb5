\version "2.24.0"
#(set-global-staff-size 20)
\paper { paper-width = 180\mm paper-height = 160\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 12\mm
  line-width = 150\mm indent = 20\mm short-indent = 10\mm ragged-last = ##f ragged-bottom = ##t
  print-page-number = ##f tagline = ##f
  system-system-spacing.basic-distance = #18 markup-system-spacing.basic-distance = #12
  score-markup-spacing.basic-distance = #12 }
\header { title = "Morning Hymn" composer = "Clara Ferrant" tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score {
  <<
    \new ChordNames \chordmode { d1 g1 a1 d1 | g1 d1 a1 d1 }
    \new Staff \with { instrumentName = "Voice" shortInstrumentName = "V." }
      \new Voice = "tune" \relative c'' { \tempo "Allegro ma non" \key d \major
        a2 b | a fis | e1 | d | \break b'2 cis | d a | g e | d1 | }
    \new Lyrics \lyricsto "tune" { Glo -- ri -- a in ex -- cel -- sis glo -- ri -- a De -- o }
    \new Staff \with { instrumentName = "Organ" shortInstrumentName = "O." }
      \relative c' { \clef bass \key d \major d,1 | g | a | d | g | fis | a | d, | }
  >>
}
\markup { \fill-line { \line { Duration \concat { . . . . . . . . . . . . . . . . . . . . . . } "3 min" } } }

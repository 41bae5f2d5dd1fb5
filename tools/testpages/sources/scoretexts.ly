\version "2.24.0"
#(set-global-staff-size 20)
\paper { paper-width = 150\mm paper-height = 120\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 130\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f }
\header { title = "Evening Song" subtitle = "for Violin" composer = "Anna Weller" poet = "Tom Hale" copyright = "(c) 2026 Hale Press" tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score {
  <<
    \new ChordNames \chordmode { c1 g1:7 f1 c1 }
    \new Staff
      \new Voice = "tune" \relative c'' { \tempo "Andante" c4\mf d e f | g2 g | a4\p g f e | \once \override TextScript.X-offset = #2 d1^\markup { \italic "D.S. al Coda" } \bar "|." }
    \new Lyrics \lyricsto "tune" { Slow -- ly falls the eve -- ning light a -- cross the hill }
  >>
}

\version "2.24.0"
% One stave with a title and lyrics: a key and time signature, beamed eighths and sixteenths,
% dotted notes, rests, accidentals, ties, slurs and dynamics, for reading whole pages.
#(set-global-staff-size 20)
\paper { paper-width = 150\mm paper-height = 110\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 130\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { title = "Meadow Air" tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score {
  <<
    \new Staff
      \new Voice = "tune" \relative c'' { \clef treble \key g \major \time 3/4
        d4\p g,8[ a] b[ c] | d4. e8 d4 | c8[ b] a[ g] fis4 | g2 r4 | \break
        b16[ c d b] a4( g) | e'4 dis8[ e] fis4 | g2.~ | g4 r8 d8 b4\f | \break
        c4. b8 a[ g] | a16[ b c a] g4 f! | e4( fis) g | g2. \bar "|." }
    \new Lyrics \lyricsto "tune" { Green and wide the mea -- dow lies un -- der mor -- ning
      sky where the lit -- tle brook goes by sing -- ing ev -- er -- more the old song
      that we know so well a -- gain and home once more }
  >>
}

\version "2.24.0"
% A song on the piano's two staves: the tune in the right hand with its words under it, the left
% hand below; a title and a composer, one flat, accidentals, beams, slurs, a tie over a bar line,
% dynamics and hairpins, three systems of four bars.
#(set-global-staff-size 20)
\paper { paper-width = 180\mm paper-height = 200\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 12\mm line-width = 150\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #18 }
\header { title = "Quiet River" composer = "M. Halloran" tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } \context { \Lyrics \override LyricText.font-size = #-1 } }
tune = \relative c'' { \clef treble \key f \major \time 4/4
  c4\p a8( bes) c4 f, | g8[ a] bes[ c] a2 | d4 c8( bes) a4 g | f2. r4 | \break
  a4\mf c8[ d] e4 c ~ | c4 b8( a) gis2 | a4\< c d e\! | f2.\f r4 | \break
  d4\mp bes8[ g] a4 f | e8[ f] g[ a] bes4 des, | c4\> d8( e) f4 a\! | f2.\p r4 \bar "|." }
words = \lyricmode {
  Down by the stream the wa -- ter is clear, and the reeds bend near;
  bright the morn -- ing sun on high, birds a -- cross the sky.
  Soft the lan -- tern glows o -- ver the e -- ven -- ing ros -- es and rest here.
}
left = \fixed c { \clef bass \key f \major \time 4/4
  f,2 c2 | bes,2 f,2 | bes,4 c4 d4 e4 | <f, c>2. r4 |
  a,2 c2 | e,2 e2 | f,4 a,4 bes,4 c4 | <f, c>2. r4 |
  bes,2 f,2 | c2 g,2 | a,4 bes,4 c4 c,4 | f,1 \bar "|." }
\score {
  \new PianoStaff <<
    \new Staff \new Voice = "tune" \tune
    \new Lyrics \lyricsto "tune" \words
    \new Staff \left
  >>
}

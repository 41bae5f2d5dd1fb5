\version "2.24.0"
% A song on a page as LilyPond lays it out by default (A4, its tagline at the foot): title, composer,
% lyricist, a tempo word with a metronome mark, a chord name on every bar, dynamics, hairpins and one
% verse of words under one stave.
\header { title = "Winter Lane" composer = "R. Castle" poet = "Words: L. Marsh" }
melody = \relative c'' { \clef treble \key g \major \time 4/4 \tempo "Allegretto" 4 = 96
  g4\p a b c | d2\< e\! | d4\f c b a | g1 | b4\mf c d e | d2 b | a4\> g fis a\! | g1 \bar "|." }
harm = \chordmode { g1 | c2 e:m | d1:7 | g1 | g1 | g2 b:m | a1:m7 | g1 }
\score {
  <<
    \new ChordNames \harm
    \new Staff \new Voice = "v" \melody
    \new Lyrics \lyricsto "v" { Down the lane the win -- ter comes, snow a -- bove the hills, cold the wind and grey the sky, all the world is still }
  >>
}

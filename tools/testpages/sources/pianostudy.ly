\version "2.24.0"
% A piano study on a page as LilyPond lays it out by default (A4, its tagline at the foot): title,
% subtitle, composer, a tempo word, and dynamics and hairpins on both staves.
\header { title = "Little Study" subtitle = "for piano" composer = "A. Brenner" }
\score {
  \new PianoStaff <<
    \new Staff \relative c'' { \clef treble \key c \major \time 3/4 \tempo "Andante"
      e4\p d c | g'2\< f4\! | e4\mf d c | d2. | c4\f e g | f2\> d4\! | e4\p d b | c2. \bar "|." }
    \new Staff \relative c { \clef bass \key c \major \time 3/4
      c2\p g'4 | b,2 g4 | c2\< e4\! | g,2. | a2\mf c4 | d2 f4 | g2\> g,4\! | c2. \bar "|." }
  >>
}

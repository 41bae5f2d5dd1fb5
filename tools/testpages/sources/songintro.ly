\version "2.24.0"
% A song page: the piano alone in the first system, the voice staff left out while it rests, then
% voice and piano; three sharps, two-four time with sixteenths, lyrics, a title and a composer.
#(set-global-staff-size 20)
\paper { paper-width = 180\mm paper-height = 200\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 12\mm line-width = 150\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { title = "Evening Song" composer = "A. Moreland" tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
voice = \relative c'' { \clef treble \key a \major \time 2/4
  R2*4 | \break
  r8 e8 cis16[ d e fis] | e4 cis8 r | b16[ cis d b] a8[ gis] | a4 r | \break
  cis8. d16 e8 fis | e4 r8 a,8 | b8[ cis] d16[ cis b a] | a4 r \bar "|." }
words = \lyricmode { So the light falls on the hill and the day is still, o -- ver field and wa -- ter far a -- way }
right = \relative c'' { \clef treble \key a \major \time 2/4
  <cis e>8 a16[ b] cis8 e | d16[ cis b a] gis4 | a8 cis16[ d] e8 a | gis16[ fis e d] cis4 | \break
  a8 <cis e> <cis e> r | cis16[ d e cis] a4 | <d fis>8 b <b d> e, | cis'16[ b a gis] a4 | \break
  <a cis>8 r <cis e> r | cis16[ b cis d] e4 | <d fis>8 <d fis> d16[ cis b gis] | a4 r \bar "|." }
left = \relative c { \clef bass \key a \major \time 2/4
  a4 e' | fis4 e | a,8[ e'] cis'[ e,] | e2 | \break
  a,4 e' | a,8[ cis e a] | d,4 e | a,8[ e'] a4 | \break
  a,4 cis | a'16[ gis fis e] cis4 | d4 e | a,2 \bar "|." }
\score {
  <<
    \new Staff \with { \RemoveAllEmptyStaves instrumentName = "" } \new Voice = "song" \voice
    \new Lyrics \lyricsto "song" \words
    \new PianoStaff << \new Staff \right \new Staff \left >>
  >>
}

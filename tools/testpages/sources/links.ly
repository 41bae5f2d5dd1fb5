\version "2.24.0"
% Slurs over and under the notes, ties within a bar, over a bar line and over a line break, crescendo
% and diminuendo hairpins below and above the stave, fingerings over and under the notes, and the
% number of every bar over the stave.
#(set-global-staff-size 20)
\paper { paper-width = 160\mm paper-height = 120\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 140\mm indent = 0 ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { tagline = ##f }
\layout { \context { \Score \override BarNumber.break-visibility = ##(#f #t #t) barNumberVisibility = #all-bar-numbers-visible } \context { \Voice \override Hairpin.height = #1.0 } }
\score { \new Staff { \clef treble \time 4/4
  c''4-1( d''-2 e''-3 f''-4) | g'4_( a' b' c'') | e''2~ e''4 d''-2 | c''1~ | \break
  c''4 e''\< g'' c'''\! | c'''4\> g'' e'' c''\! | f'4-1^\< g'-2 a' b'\! | c''2_\> a'\! | \break
  g'4_5( f'_4 e'_3 d'_2) | e''4( f'' g'' a'') | b'4( g') a'2~ | a'2 r2 \bar "|." } }

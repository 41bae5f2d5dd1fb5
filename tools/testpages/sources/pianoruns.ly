\version "2.24.0"
% A dense page for two hands: runs of sixteenths beamed by fours in the right hand, where beams
% and stems crowd, over eighths and chords in the left, three systems.
#(set-global-staff-size 20)
\paper { paper-width = 180\mm paper-height = 140\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 160\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score {
  \new PianoStaff <<
    \new Staff \relative c'' { \clef treble \key c \major \time 2/4
      c16[ d e f] g[ a b c] | b16[ a g f] e[ d c b] | c16[ e g e] c[ e g c] | b16[ g d g] b4 | \break
      a16[ b c d] e[ d c b] | a16[ g f e] d[ e f g] | e16[ g c g] e[ c e g] | f16[ d b d] g4 | \break
      e16[ f g a] b[ c d e] | d16[ c b a] g[ f e d] | c16[ e d f] e[ g f d] | c2 \bar "|." }
    \new Staff \relative c { \clef bass \key c \major \time 2/4
      c8[ g'] e[ g] | <d f g>4 <d f g> | c8[ g'] e[ g] | <g, d' f>4 g8[ b] | \break
      f'8[ a] c[ a] | <d, f a>4 <b d g> | c8[ e] g[ e] | <g, d' f>4 g8[ b] | \break
      c8[ e] g[ c] | <b, d g>4 <g b d f> | <c e g>4 <g d' f> | <c e g>2 \bar "|." }
  >>
}

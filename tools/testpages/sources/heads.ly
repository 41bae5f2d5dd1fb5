\version "2.24.0"
#(set-global-staff-size 20)
\paper { paper-width = 120\mm paper-height = 130\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 100\mm indent = 0 ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score { \new Staff \relative c'' { \clef treble \time 4/4
  c4 d e f | g2 a | b1 | \grace { c16 } c4 \grace { b16 } a4 <c e>2 | \break
  <c, e g>4 <d f a> <e f>2 | <g a c>2 <f g>4 b | <c e g>1 | \break
  \fixed c'' { a4 b c' d' | e' f' g' b' | } \fixed c { c'4 a f d | b,2 e' | } \break
  d'4 e2. | <c e>2 <a c>2 | g4 \grace { a16 } b4 <a b>2 | c1 | } }

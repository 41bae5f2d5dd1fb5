\version "2.24.0"
#(set-global-staff-size 20)
\paper { paper-width = 120\mm paper-height = 110\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 100\mm indent = 0 ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score { \new Staff \relative c'' { \clef treble \time 4/4
  c4^. d^- e^> f^^ | a,^! g^\fermata b^\upbow c^\downbow | \break
  a'4_. g_- f_> e_^ | d_! c_\fermata b_\upbow a_\downbow | \break
  <a c>4^. <b d>^- <c e>^> <d f>^^ | <e g>_. <c e>_- <b d>_> <a c e>_\fermata | \break
  <f a>4^! <e g>_! <d g>^\fermata <e g c>_\upbow | f2^\downbow <g b>_^ | c,1^\fermata \bar "|." } }

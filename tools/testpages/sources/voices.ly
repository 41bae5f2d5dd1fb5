\version "2.24.0"
% Two voices on one staff: a tune with its stems up over a lower voice with its stems down, in
% quarters, halves and beamed eighths, two systems of four bars.
#(set-global-staff-size 20)
\paper { paper-width = 150\mm paper-height = 80\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 130\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score {
  \new Staff { \clef treble \key d \major \time 4/4
    << \relative c'' { a4 b a g | fis8[ g] a[ b] a2 | d4 cis b a | b2 a | \break
                       fis4 g a b | a8[ g] fis[ e] d2 | e4 fis g e | d1 \bar "|." }
       \\
       \relative c' { fis4 g fis e | d2 fis4 e | fis4 e d fis | g4 e fis2 |
                      d4 e fis g | fis8[ e] d[ cis] b2 | cis4 d e cis | a1 } >>
  }
}

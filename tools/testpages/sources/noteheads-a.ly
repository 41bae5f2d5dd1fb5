\version "2.24.0"
% Every stave position from the fifth ledger line below to the fifth above, as black, half, whole and
% breve heads, for the notehead stage.
#(set-global-staff-size 16)
\paper { paper-width = 160\mm paper-height = 160\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 140\mm indent = 0 ragged-last = ##t ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\layout { \override Score.SpacingSpanner.common-shortest-duration = #(ly:make-moment 1/2) }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } \context { \Staff \remove "Time_signature_engraver" } }
\score { \new Staff { \clef treble \cadenzaOn
  b,4 \bar "" c \bar "" d \bar "" e \bar "" f \bar "" g \bar "" a \bar "" b \bar "" c' \bar "" d' \bar "" e' \bar "" f' \bar "" g' \bar "" a' \bar "" b' \bar "" c'' \bar "" d'' \bar "" e'' \bar "" f'' \bar "" g'' \bar "" a'' \bar "" b'' \bar "" c''' \bar "" d''' \bar "" e''' \bar "" f''' \bar "" g''' \bar "" a''' \bar "" b''' \bar "" \break
  b,2 \bar "" c \bar "" d \bar "" e \bar "" f \bar "" g \bar "" a \bar "" b \bar "" c' \bar "" d' \bar "" e' \bar "" f' \bar "" g' \bar "" a' \bar "" b' \bar "" c'' \bar "" d'' \bar "" e'' \bar "" f'' \bar "" g'' \bar "" a'' \bar "" b'' \bar "" c''' \bar "" d''' \bar "" e''' \bar "" f''' \bar "" g''' \bar "" a''' \bar "" b''' \bar "" \break
  b,1 \bar "" c \bar "" d \bar "" e \bar "" f \bar "" g \bar "" a \bar "" b \bar "" c' \bar "" d' \bar "" e' \bar "" f' \bar "" g' \bar "" a' \bar "" b' \bar "" c'' \bar "" d'' \bar "" e'' \bar "" f'' \bar "" g'' \bar "" a'' \bar "" b'' \bar "" c''' \bar "" d''' \bar "" e''' \bar "" f''' \bar "" g''' \bar "" a''' \bar "" b''' \bar "" \break
  b,\breve \bar "" c \bar "" d \bar "" e \bar "" f \bar "" g \bar "" a \bar "" b \bar "" c' \bar "" d' \bar "" e' \bar "" f' \bar "" g' \bar "" a' \bar "" b' \bar "" c'' \bar "" d'' \bar "" e'' \bar "" f'' \bar "" g'' \bar "" a'' \bar "" b'' \bar "" c''' \bar "" d''' \bar "" e''' \bar "" f''' \bar "" g''' \bar "" a''' \bar "" b''' } }

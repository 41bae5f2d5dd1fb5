\version "2.24.0"
#(set-global-staff-size 20)
\paper { paper-width = 120\mm paper-height = 150\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 100\mm indent = 0 ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" \override SpacingSpanner.common-shortest-duration = #(ly:make-moment 1/8) } }
\score { \new Staff { \clef treble \time 4/4
  e'8 f' g' a' b' c'' d'' e'' | c'''8 b'' a'' g'' f'' e'' d'' c'' | \break
  c'16 d' e' f' g' a' b' c'' c'''32 b'' a'' g'' f'' e'' d'' c'' b' a' g' f' e' d' c' b | \break
  d'8 r e'16 r f'32 r r16 r8 a''8 b''16 r c'''32 r r16 | g'8[ g''] a'16[ b' c''8] c'''8[ b'] f''16[ e''32 d''] c''8 | \break
  \tuplet 3/2 { e'8 f' g' } \tuplet 3/2 { a' c'' e'' } \tuplet 3/2 { c'''4 g'' e'' } | \tuplet 3/2 { d''8 r f'' } \tuplet 3/2 { g'16 a' b' } r8 \tuplet 3/2 { c'''8 b'' a'' } g''4 | \break
  <c' e'>8 <d' f'> <e' g'>16 <f' a'> <g' b'>8 <a' c''>4 <b' d''> | <e'' g''>2 \tuplet 3/2 { c'''8 a'' f'' } d''4 | } }

\version "2.24.0"
#(set-global-staff-size 20)
\paper { paper-width = 270\mm paper-height = 280\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 250\mm indent = 0 ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #14 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score { \new Staff { e'8 f' g' a' b' c'' d'' e'' | e'' d'' c'' b' a' g' f' e' | d' e' f' g' a' b' c'' d'' \bar "||" \noBreak \stopStaff s1 \noBreak \startStaff \mark \markup \musicglyph "scripts.coda" c''8 d'' e'' f'' e'' d'' c'' b' | a' b' c'' d'' c'' b' a' g' | g'1 \bar "|." \break c''4 d'' e'' f'' | g'' f'' e'' d'' | c'' b' a' g' | g'1 \bar "|." } }

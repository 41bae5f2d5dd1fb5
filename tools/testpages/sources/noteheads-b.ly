\version "2.24.0"
% Seconds, chords, two voices on a stave and cue notes, for the notehead stage.
#(set-global-staff-size 18)
\paper { paper-width = 160\mm paper-height = 150\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 140\mm indent = 0 ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #20 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score { \new Staff { \clef treble \time 4/4
  <c' d'>4 <e' f'>4 <a' b'>2 | <f'' g''>4 <d'' e''>4 <b' c''>2 | <c' e' g'>4 <d' f' a' c''>4 <e' g' b' d''>2 |
  <g' a' c''>2 <f' g' b'>2 | <c'' e'' g''>1 | \break
  << { e''4 f'' g'' a'' | b''2 c''' } \\ { c'4 d' e' f' | g'2 a' } >> |
  << { c''4 d'' e''2 } \\ { a'4 b' c''2 } >> | \break
  \grace { d''16 } c''4 \grace { g'16 } f'4 <e' g'>2 |
  << { \new CueVoice { \voiceOne e''8 f'' g'' a'' } c''2 } \\ { c'2 e'2 } >> |
  \tiny { g'4 a' b' c'' } | \normalsize d''1 | } }

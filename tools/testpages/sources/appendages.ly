\version "2.24.0"
% Accidentals before single notes, chords and cue notes (the two-sign forms where a double sharp or
% double flat is cancelled in the bar), single, double and triple dots and dotted chords, slurs over
% and under the notes, ties over bar lines, crescendo and diminuendo hairpins above and below.
#(set-global-staff-size 20)
\paper { paper-width = 160\mm paper-height = 120\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 140\mm indent = 0 ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score { \new Staff { \clef treble \time 4/4
  fis'4 bes' e''! gisis' | aeses'4 d''! cis'' ees' | fisis'4 fis' beses' bes' |
  <cis' e' gis'>4 <d' fis' a'> <c' ees' g'> <f' aes' c''> | \tiny dis''8 bes' gis' ees'' \normalsize c''2 | \break
  c''4. d''8 e''2.. f''8 | g'2... a'16 <c' e'>4. <d' f'>8 | <e' g' b'>2. r4 |
  c''4^( d'' e'' f'') | g'4_( a' b' c'') | d''1~ | d''2 e''~ | \break
  e''4 f''\< g'' a''\! | b''4\> a'' g'' f''\! | e'4^\< f' g' a'\! | b'2_\> g'\! |
  c''4( e'' d'' b') | a'1~ | a'2 r2 \bar "|." } }

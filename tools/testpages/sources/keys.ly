\version "2.24.0"
#(set-global-staff-size 20)
\paper { paper-width = 180\mm paper-height = 200\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 12\mm line-width = 150\mm indent = 0 ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #16 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver"
  \override TimeSignature.break-visibility = #end-of-line-invisible }
  \context { \Staff explicitClefVisibility = #end-of-line-invisible
  explicitKeySignatureVisibility = #end-of-line-invisible printKeyCancellation = ##f
  \override MultiMeasureRest.expand-limit = #1 } }
upper = \fixed c'' { \compressMMRests {
  \key f \major \time 4/4 c4 d e f | g1 \bar "||" \key g \major g4 a b c | d1 \bar ".|:" e4 d c b | a1 \bar ":|." \break
  \key bes \major R1*3 | bes4 c d ees \bar "||" \key d \major d4 e fis g | a1 \bar "|." \break
  \key ees \major ees4 f g aes | bes1 \bar "||" \key a \major a4 b cis d | e1 \bar ".|:" R1*2 \bar ":|.|:" d1 \bar ":|." \break
  \key aes \major aes4 bes c des | ees1 \bar "||" \key e \major R1*4 | e4 fis gis a | b1 \bar "|." } }
lower = \fixed c { \clef bass \compressMMRests {
  \key f \major \time 4/4 c4 d e f | g1 \bar "||" \key g \major g4 a b c | d1 \bar ".|:" e4 d c b | a1 \bar ":|." \break
  \key bes \major R1*3 | bes4 c d ees \bar "||" \key d \major d4 e fis g | a1 \bar "|." \break
  \key ees \major ees4 f g aes | bes1 \bar "||" \key a \major a4 b cis d | e1 \bar ".|:" R1*2 \bar ":|.|:" d1 \bar ":|." \break
  \key aes \major aes4 bes c des | ees1 \bar "||" \key e \major R1*4 | e4 fis gis a | b1 \bar "|." } }
\score { \new PianoStaff << \new Staff \upper \new Staff \lower >> }

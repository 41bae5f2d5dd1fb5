\version "2.24.0"
#(set-global-staff-size 20)
\paper { paper-width = 160\mm paper-height = 200\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 140\mm indent = 0 ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #14 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver"
  \override TimeSignature.break-visibility = #end-of-line-invisible }
  \context { \Staff explicitClefVisibility = #end-of-line-invisible
  explicitKeySignatureVisibility = #end-of-line-invisible printKeyCancellation = ##f
  \override MultiMeasureRest.expand-limit = #1 } }
\score { \new Staff { \compressMMRests {
  \clef treble \key d \major \time 2/4 d''4 r4 | r8 r16 r32 r64 r64 r4 | \break
  \clef bass \key bes \major \time 3/4 r2. | d2 r4 | \clef treble d''4 r2 | \break
  \clef alto \key a \major \time 6/8 r4. r4 r8 | R2.*4 | \break
  \clef tenor \key ees \major \time 12/8 r1. | r2. r2. | \break
  \clef treble \key cis \major \time 4/4 r1 | r2 r4 r4 | \break
  \key ces \major \time 2/2 r1 | R1*3 | \bar "|." } } }

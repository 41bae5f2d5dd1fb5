\version "2.24.0"
% Two voices on each staff of a piano page, as a song's accompaniment prints them: a lower voice's
% quarter on the head of the upper voice's first sixteenth (dotted, or with an accidental before it),
% a lower voice's quarter under the upper voice's beam, and octaves on one down stem.
#(set-global-staff-size 20)
\paper { paper-width = 190\mm paper-height = 110\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 170\mm indent = 0\mm ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #18 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } \context { \Staff \mergeDifferentlyDottedOn } }
\score {
  \new PianoStaff <<
    \new Staff { \clef treble \key a \major \time 2/4
      << { cis''4 cis''16[ b' gis'' fis''] } \\ { s4 fis'4 } >> |
      << { a'4 a'16[ cis'' e'' d''] } \\ { s4 e'4 } >> |
      << { cis''4 cis''16[ b' gis'' fis''] } \\ { s4 fis'4 } >> |
      << { b'4 b'16[ d'' fis'' e''] } \\ { s4 gis'4 } >> | \break
      << { a'4 a'16[ cis'' e'' d''] } \\ { s4 e'4 } >> |
      << { cis''4 cis''16[ b' gis'' fis''] } \\ { s4 fis'4 } >> |
      << { b'4 b'16[ d'' fis'' e''] } \\ { s4 gis'4 } >> |
      a'2 \bar "|."
    }
    \new Staff { \clef bass \key a \major \time 2/4
      << { d16[ a d' a] } \\ { d4 } >> <d d'>4 |
      << { cis16[ gis cis' gis] } \\ { cis4. } >> <cis cis'>8 |
      << { g16[ b e' b] } \\ { g4 } >> <e e'>4 |
      << { d16[ a d' a] } \\ { d4 } >> <b, b>4 | \break
      << { cis16[ gis cis' gis] } \\ { cis4. } >> <cis cis'>8 |
      << { g16[ b e' b] } \\ { g4 } >> <a, a>4 |
      << { d16[ a d' a] } \\ { d4 } >> <e e'>4 |
      <a, a>2 \bar "|."
    }
  >>
}

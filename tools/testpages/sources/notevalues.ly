\version "2.24.0"
% Wholes, halves and quarters, beamed eighths to 32nds (flat and slanted, stems up and down, one
% beam across the staves), flags up and down, chords, two voices and cue notes, for the note values.
#(set-global-staff-size 18)
\paper { paper-width = 170\mm paper-height = 150\mm top-margin = 8\mm bottom-margin = 8\mm left-margin = 10\mm line-width = 150\mm indent = 0 ragged-last = ##f ragged-bottom = ##t print-page-number = ##f tagline = ##f system-system-spacing.basic-distance = #20 }
\header { tagline = ##f }
\layout { \context { \Score \remove "Bar_number_engraver" } }
\score { \new PianoStaff <<
  \new Staff = "upper" { \clef treble \time 4/4
    c''1 | g'2 d''2 | e'4 b' f'' a'4 | g'8[ g'] c''[ g''] a''[ a''] f''[ c''] |
    c''16[ d'' e'' f''] a''[ g'' f'' e''] e'16[ e' e' e'] b'[ a' g' f'] |
    c''32[ d'' e'' f'' g'' a'' b'' c'''] e'32[ f' g' a' b' c'' d'' e''] c''4 r4 | \break
    e'8 r g'' r f'16 r c'''16 r a'32 r r16 r8 | <c' e' g'>4 <d'' f'' a''>4 <e' g'>2 |
    << { e''4 f'' g''2 } \\ { c'4 d' e'2 } >> |
    << { \new CueVoice { \voiceOne e''8 f'' g'' a'' } c''2 } \\ { c'2 e'2 } >> |
    c''8[ \change Staff = "lower" c \change Staff = "upper" e'' \change Staff = "lower" e] r2 | }
  \new Staff = "lower" { \clef bass \time 4/4
    c1 | g,2 d | e4 b, f a | c8[ e] g[ c'] e'[ c'] g[ e] | c4 g, c2 | a,4 e a2 |
    c'8 r e r g4 r | <c e g>2 <d f a>2 | << { g4 a b2 } \\ { c4 d e2 } >> | c1 | s1 | }
>> }

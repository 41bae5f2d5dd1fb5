% Colours one kind of object of the included source red and hides what crosses it: colour and
% transparency leave the page's layout as it is. The including file defines vt-kind first:
% filled, hollow, whole, grace, ledger, stem, barline, beam, flag, slur, tie or hairpin.
#(define (vt-grace? grob) (< (ly:grob-property grob 'font-size 0) -1))
#(define (vt-head? grob)
   (let ((log (ly:grob-property grob 'duration-log 2)) (grace (vt-grace? grob)))
     (case vt-kind
       ((filled) (and (not grace) (>= log 2)))
       ((hollow) (and (not grace) (= log 1)))
       ((whole) (and (not grace) (= log 0)))
       ((grace) grace)
       (else #f))))
#(define (vt-is? kind) (eq? vt-kind kind))
% Heads are hidden wherever the layer's objects meet or cross them.
#(define vt-no-heads (and (memq vt-kind '(ledger beam flag slur tie hairpin)) #t))
\layout { \context { \Score
  \override NoteHead.color = #(lambda (grob) (if (vt-head? grob) red black))
  \override NoteHead.transparent = #vt-no-heads
  \override LedgerLineSpanner.color = #(if (vt-is? 'ledger) red black)
  \override LedgerLineSpanner.transparent = #(not (vt-is? 'ledger))
  \override StaffSymbol.transparent = ##t
  \override Stem.color = #(if (vt-is? 'stem) red black)
  \override Stem.transparent = #(not (vt-is? 'stem))
  \override Flag.color = #(if (vt-is? 'flag) red black)
  \override Flag.transparent = #(not (vt-is? 'flag))
  \override Beam.color = #(if (vt-is? 'beam) red black)
  \override Beam.transparent = #(not (vt-is? 'beam))
  \override BarLine.color = #(if (vt-is? 'barline) red black)
  \override Slur.color = #(if (vt-is? 'slur) red black)
  \override Slur.transparent = #(not (vt-is? 'slur))
  \override PhrasingSlur.color = #(if (vt-is? 'slur) red black)
  \override PhrasingSlur.transparent = #(not (vt-is? 'slur))
  \override Tie.color = #(if (vt-is? 'tie) red black)
  \override Tie.transparent = #(not (vt-is? 'tie))
  \override Hairpin.color = #(if (vt-is? 'hairpin) red black)
  \override Hairpin.transparent = #(not (vt-is? 'hairpin))
  \override Accidental.transparent = ##t
  \override Dots.transparent = ##t } }

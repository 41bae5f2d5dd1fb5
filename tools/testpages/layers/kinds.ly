% Colours one kind of object of the included source red and hides what crosses it: colour and
% transparency leave the page's layout as it is. The including file defines vt-kind first:
% filled, hollow, whole, grace, ledger, stem or barline.
#(define (vt-grace? grob) (< (ly:grob-property grob 'font-size 0) -1))
#(define (vt-head? grob)
   (let ((log (ly:grob-property grob 'duration-log 2)) (grace (vt-grace? grob)))
     (case vt-kind
       ((filled) (and (not grace) (>= log 2)))
       ((hollow) (and (not grace) (= log 1)))
       ((whole) (and (not grace) (= log 0)))
       ((grace) grace)
       (else #f))))
#(define vt-ledger (eq? vt-kind 'ledger))
\layout { \context { \Score
  \override NoteHead.color = #(lambda (grob) (if (vt-head? grob) red black))
  \override NoteHead.transparent = #vt-ledger
  \override LedgerLineSpanner.color = #(if vt-ledger red black)
  \override LedgerLineSpanner.transparent = #(not vt-ledger)
  \override StaffSymbol.transparent = ##t
  \override Stem.color = #(if (eq? vt-kind 'stem) red black)
  \override Stem.transparent = #(not (eq? vt-kind 'stem))
  \override BarLine.color = #(if (eq? vt-kind 'barline) red black)
  \override Accidental.transparent = ##t
  \override Dots.transparent = ##t } }

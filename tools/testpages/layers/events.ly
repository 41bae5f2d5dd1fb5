% Lists what the included source holds, staff by staff, into the file named by vt-events-file: every
% note and rest with its onset, pitch, staff position, length and source place (line, character),
% and the clefs and time signatures. Staves are numbered from 1 in the order they are created.
#(define vt-staff-count 0)
#(define (vt-log . items)
   (let ((port (open-file vt-events-file "a")))
     (display (string-join (map (lambda (x) (format #f "~a" x)) items) "\t") port)
     (newline port)
     (close port)))
#(define (vt-moment m)
   (format #f "~a" (/ (ly:moment-main-numerator m) (ly:moment-main-denominator m))))
#(define (vt-length event)
   (vt-moment (ly:duration-length (ly:event-property event 'duration))))
#(define (vt-place event)
   (let ((origin (ly:input-file-line-char-column (ly:event-property event 'origin))))
     (format #f "~a:~a" (cadr origin) (caddr origin))))
#(define (vt-event-engraver context)
   (set! vt-staff-count (1+ vt-staff-count))
   (let ((staff vt-staff-count))
     (make-engraver
      (listeners
       ((note-event engraver event)
        (let ((pitch (ly:event-property event 'pitch))
              (middle (ly:context-property context 'middleCPosition 0)))
          (vt-log "note" staff (vt-moment (ly:context-current-moment context))
                  (+ 60 (ly:pitch-semitones pitch)) (+ middle (ly:pitch-steps pitch))
                  (vt-length event) (vt-place event))))
       ((rest-event engraver event)
        (vt-log "rest" staff (vt-moment (ly:context-current-moment context)) (vt-length event) (vt-place event))))
      (acknowledgers
       ((clef-interface engraver grob source)
        ;; The context's clef, not the grob's glyph: asking the grob this early fixes its glyph
        ;; before the clef knows where it stands, and changes the layout.
        (vt-log "clef" staff (vt-moment (ly:context-current-moment context)) (ly:context-property context 'clefGlyph)))
       ((time-signature-interface engraver grob source)
        (let ((f (ly:context-property context 'timeSignatureFraction)))
          (vt-log "time" staff (vt-moment (ly:context-current-moment context))
                  (format #f "~a/~a" (car f) (cdr f)))))))))
\layout { \context { \Staff \consists #vt-event-engraver } }

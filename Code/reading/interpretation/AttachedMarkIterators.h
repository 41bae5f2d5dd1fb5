// Walking the attached marks of a note candidate or a recognised symbol as the stream writers do:
// its accidental, the marks that become items in either of the writers' two passes, and the text
// links still to be written, with the text class folded into the writers' item numbers.
#pragma once

#include "reading/stages/CurveLineCandidates.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "text/TextItems.h"

#include <cstdint>

// The candidates a curve or hairpin mark links to, with their counts; a link outside a table
// counts as a dropped curve or an unattached line.
struct SpanCandidateLists {
    const TCurveCandidate* curves = nullptr;
    int32_t curveCount = 0;
    const TLineCandidate* lines = nullptr;
    int32_t lineCount = 0;
};

// 1-7 for the note's first accidental mark (natural 1 … natural-flat 7), 0 when it has none.
int HeadAccidental(const TNoteCandidate* notes, int32_t i);

// From *cursor on, the next mark of record i that is written in the given pass: pass 0 the ends of
// live hairpins (165, 166) and curves (167, 168); pass 1 articulations and ornaments (144-159),
// chord diagrams (176), tuplets (192), spanning marks (208-215) and the starts of live hairpins
// (160, 161) and curves (162-164). Answers the mark's code, stores its link in *link and moves the
// cursor behind it; -1 (link untouched, cursor at the end) when none is left.
int NextNoteMark(const TNoteCandidate* notes, int32_t i, int32_t* link, int pass, int32_t* cursor,
                 const SpanCandidateLists& spans);
int NextSymbolMark(const TRecognisedSymbol* symbols, int32_t i, int32_t* link, int pass, int32_t* cursor,
                   const SpanCandidateLists& spans);

// The item number of a text class on a chord head (dynamics 20, chord symbols 16, fingerings 31 …);
// classes without an item of their own keep their number.
int FoldTextClass(int textClass);

// From *cursor on, the next text link (marks 16-31; link: the text's index, plus 4096 for a long
// text) whose text exists, is not yet written and is a word rather than a symbol keyword. A note
// answers the text's folded class, a symbol the link's mark code; -1 (link untouched, cursor at
// the end) when none is left.
int NextNoteText(const TNoteCandidate* notes, int32_t i, int32_t* link, int32_t* cursor, const TextItemLists& texts);
int NextSymbolText(const TRecognisedSymbol* symbols, int32_t i, int32_t* link, int32_t* cursor,
                   const TextItemLists& texts);

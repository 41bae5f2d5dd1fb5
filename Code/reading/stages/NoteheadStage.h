// The notehead stage: per five-line or percussion stave, the engine's heads of the stave and, on
// five-line staves, the program's own sweep of the page image for black and white heads on and
// between the lines and ledger lines (and small heads where the engine saw some), graded and
// filtered into the page's note candidates.
#pragma once

#include "reading/stages/HeadMatcher.h"
#include "reading/stages/NoteCandidate.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

// The engine-record services the stage uses: the engine-record code's own unless a test puts its
// own. A null one finds nothing (and the engine heads answer true).
struct NoteheadEngineCalls {
    bool (*addEngineNoteCandidates)(const TStaveRecord* staves, int32_t staveInSystem, int32_t staveCount,
                                    TNoteCandidate* candidates, int32_t* count, int32_t staffNumber, int32_t n) = nullptr;
    bool (*addHandwrittenNoteCandidates)(const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates,
                                         int32_t* count, int32_t staffNumber, int32_t n) = nullptr;
    void (*measureStems)(const uint8_t* image, int32_t wordsPerRowLessOne, TNoteCandidate* candidates, int32_t* count,
                         int32_t groupFirst, const TStaveRecord* staves, double halfSpace, int32_t staveCount,
                         int32_t first) = nullptr;
    int32_t (*engineObjectInBox)(const TStaveRecord* staves, int32_t count, int32_t n, int32_t xFrom, int32_t yFrom,
                                 int32_t xTo, int32_t yTo, int32_t exclude, int32_t margin) = nullptr;
};
NoteheadEngineCalls& NoteheadEngine();
NoteheadEngineCalls EngineRecordCalls();
// The stem measurement of the candidates from first, through the installed call.
void MeasureNoteheadStems(const uint8_t* image, int32_t wordsPerRowLessOne, TNoteCandidate* candidates, int32_t* count,
                          int32_t groupFirst, const TStaveRecord* staves, double halfSpace, int32_t staveCount,
                          int32_t first);

// Among the counting small engine heads of from..to-1 whose left + T lies right of x, moves x up
// to the smallest left - T (never back); false when there is none.
bool NextEngineSmallHead(const TNoteCandidate* candidates, int32_t from, int32_t to, int32_t* x, int32_t unit);

// False when the reading was stopped (the page then ends).
bool FindNoteheads(NoteheadRun& run, const uint8_t* image, int32_t wordsPerRowLessOne, int32_t rowsLessOne,
                   const TStaveRecord* staves, int32_t* staveCount, int32_t stave, TNoteCandidate* candidates,
                   int32_t* candidateCount, int32_t staffNumber, int32_t groupFirst);

// Installs the stage into the reading task; false when the stave-group step it installs is not in
// the pass's table.
bool InstallNoteheadStage();

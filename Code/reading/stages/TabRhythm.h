// Rhythm for TAB staves: fret numbers take the value, stem and dots of the note of a standard stave
// they stand under (or over), and a TAB stave gets the rests of the stave above and a rest wherever
// a note above has no fret number under it.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

void CopyTabRhythm(const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates,
                   int32_t candidateCount, int32_t firstStave);
// At most kMaxSymbolRecords symbols; the list is sorted at the end.
void AddTabRests(const TStaveRecord* staves, int32_t staveCount, TNoteCandidate* candidates, int32_t candidateCount,
                 TRecognisedSymbol* symbols, int32_t* symbolCount, int32_t firstStave);

// Installs both as their stave-group step; false when the pass has no step of its name.
bool InstallTabRhythm();

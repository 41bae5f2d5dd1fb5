// The record tables a stave's results fill, sized as the reading pass allots them, and the test
// staves they are read against.
#pragma once

#include "reading/stages/NoteCandidate.h"
#include "reading/stages/RecognisedSymbol.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>
#include <vector>

struct StaveRecordTables {
    std::vector<TRecognisedSymbol> symbols = std::vector<TRecognisedSymbol>(kSymbolRecordSlots);
    std::vector<TNoteCandidate> notes = std::vector<TNoteCandidate>(kNoteCandidateSlots);
    int32_t symbolCount = 0, noteCount = 0;
};

// A stave record from column 0 to 1000, its top at the row and its bottom 80 rows below.
inline void PlaceTestStave(TStaveRecord& r, int32_t top)
{
    r.left = 0, r.right = 1000;
    r.top = int16_t(top), r.bottom = int16_t(top + 80);
}

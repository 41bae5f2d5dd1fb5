// Stave finding for a page: the engine's staves as stave records with their traced line shapes in
// the page data, grouped into systems by the ink at the left margin; the page's pending read
// report; and the line spacing of a page of one-line percussion staves.
#pragma once

#include "pages/PendingReports.h"
#include "reading/task/StaveRecord.h"

#include <cstdint>

struct PageData;


// Finds the staves of a 1-bit page image (rows of wordsLess1 + 1 words, a set bit is ink; width and
// height from the page data). At most kMaxPageStaves records are written into records; *count gets
// their number (0 on every failure). True when the engine's finder ran to completion with staves.
bool FindPageStaves(const uint32_t* image, int32_t wordsLess1, int32_t rowsLess1, TStaveRecord* records,
                    int32_t* count, PageData* pageData);

// The engine's stave table as records (at most kMaxPageStaves, *count of them written) with their
// traced shapes in the page data; side-by-side pieces become one record with its gap.
void StaveRecordsFromEngine(TStaveRecord* records, int32_t* count, PageData& data);

// The note heads of the engine's result score as the percussion spacing needs them: the sum of
// their box heights (bottom row minus top row) and their number. Installed by the result score's
// readers; without it no note is counted.
struct ResultScoreHeadBoxes {
    void (*sumHeadHeights)(int64_t* sum, int32_t* notes) = nullptr;
};
ResultScoreHeadBoxes& ResultScoreHeads();

// After recognition: the line spacing of the first one-line stave of a page of percussion staves.
void SetPercussionSpacing(TStaveRecord* records, int32_t count);

// The reading task's and the page store's stave-finding hooks.
void InstallStaveFinding();

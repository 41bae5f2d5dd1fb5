// The text recognition of one page in the reading task: the pieces that Findchars collected are
// filtered and grouped into lines, the lines are read by the OCR into the page's text items, and
// the interpretation adds the texts of the engine's result score.
#pragma once

#include "text/OcrTextLines.h"

#include <cstdint>

// Installed by the interpretation: appends the result score's texts; answers true to go on.
using AddResultScoreTextsHook = bool (*)(const TextItemLists& items);
void SetAddResultScoreTexts(AddResultScoreTextsHook hook);

struct PageTextRun {
    OcrPageInput page;
    const StaffEntry* staves = nullptr;
    int32_t staveCount = 0;
    TextItemLists items;
    void (*progress)() = nullptr;   // one step of the reading progress
};

// False only when the page is to be stopped (what the result score's texts answer). status (may be
// null) tells how the OCR went; without "Read text" it is NotRead and nothing is touched.
bool RecognisePageText(const PageTextRun& run, OcrStatus* status = nullptr);

// The reading task's road to this engine: a scanned page with "Read handwritten music" set is
// handed over whole (create, set up, prepare, run), as the working image whose staff lines the strip
// preparation removed, and the engine freed at the page's end.
#pragma once
#include <cstdint>

struct ReadingPageContext;

// 0 when the run went through or was stopped; 1 to 4, the call that failed.
int32_t RunHandwritingEngineOnPage(ReadingPageContext& page);
void FreeHandwritingEngineOfPage();

// Fills the reading task's two handwriting hooks; start-up calls it with the reading side.
void InstallHandwritingReading();

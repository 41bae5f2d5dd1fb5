// The stave report: staves drawn too small in the page image, named with the scanning resolution
// that would read them better.
#pragma once

#include "reading/task/StaveRecord.h"
#include "platform/TChar.h"

#include <cstdint>

constexpr int32_t kStaveReportUnits = 512;  // the text buffer, its end included

// True when no stave is small. Without text a due report answers false at once; with text (room
// for kStaveReportUnits units) false means the report was written. Without records the stave table
// of OutputPageData is examined. The resolution is the searched page's (-1: OutputPageData's); a
// page at 400 dpi or more has nothing to recommend and so nothing to report.
bool StaveReport(TCHAR* text, const TStaveRecord* records, int32_t count, int32_t resolution = -1);

// The page list's page data files: the staves of a scanned page (with their traced line shapes)
// written in format 6 and read back from any format, in the same bytes as the score's page data
// files.
#pragma once

#include "score/PageDataFile.h"   // PutStavesOnScan, MoveStavesByPageOffset

#include <cstdint>

struct PageData;

// Writes the data file of the page shown in the scanned-page window (data null: OutputPageData for
// the current page index) or of the page being read (data given). Temporary writes under "TDir"
// (folder created), otherwise under "Dir". False after the failure was reported.
bool WritePageData(bool temporary, PageData* data = nullptr);
// Whether OutputPageData holds the current page's staves: with the scanned-page window made or no
// score page shown, the table was loaded from the current page's file; otherwise the output window
// shows the score page read from the current page. Another page's staves must not go into this
// page's file.
bool OutputPageDataIsCurrentPages();
// Reads the staves of a page's data file ("TDir" first, then "Dir") into data (null:
// OutputPageData) for the page at the index (null: the current page index). A missing, unreadable
// or damaged file leaves the page with no staves.
void ReadPageDataFile(PageData* data = nullptr, const int32_t* pageIndex = nullptr);
// The same by the page's id, without the page list (so the reading task may call it).
void ReadPageDataFileOfPage(PageData& data, uint16_t pageId);

// While it lives, the record's staves lie where the scan has them and its page offset is none; then
// they are moved back by the offset, which is set again. The record shared with the output page
// keeps its staves moved by the page offset for the output page's drawing, but the pointer, the
// stave finder, the fitter and the size rules all work on the scan. A nested guard finds no offset
// and leaves the record alone.
class StavesOnScan {
public:
    explicit StavesOnScan(PageData& data);
    ~StavesOnScan();
    StavesOnScan(const StavesOnScan&) = delete;
    StavesOnScan& operator=(const StavesOnScan&) = delete;

private:
    void Move(int sign);
    PageData& data_;
    int32_t dx_, dy_;
};

// A read page handed over to the main thread as the reading task hands it, without the engine: the
// staff's stream in slot 1 (system breaks in the others), the page record of a 300 dpi scan, and
// the splice into the score, which posts the read's end (a window system without windows drops
// that event: its callers then end the read themselves).
#pragma once

#include "pages/SmallHelpers.h"
#include "reading/interpretation/ReadPageInsertion.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "reading/task/ReadingTask.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

// The page of the list `index` goes in at score page `position` (0: after the last page).
inline void HandOverReadPage(int32_t index, int32_t position, const std::vector<uint8_t>& staff)
{
    ASSERT_TRUE(AppendToReadStream(0, &SystemBreakItem, 1));
    ASSERT_TRUE(AppendToReadStream(1, staff.data(), int32_t(staff.size())));
    for (int j = 2; j < UsedStreamSlots; ++j)
        ASSERT_TRUE(AppendToReadStream(j, &SystemBreakItem, 1));
    ReadingPageData.resolution = 300;
    ReadingPageData.imageWidth = 2550;
    ReadingPageData.imageHeight = 3300;
    ReadingPageData.staffCount = 2;
    ReadingPageData.rectangleCount = 0;
    ReadingRun.ReadingPageIndex = index;
    ReadingRun.ScorePagePosition = position > 0 ? position : ScorePageCount + 1;
    ReadingRun.PageProduced = 1;
    ReadStopFlag = false;
    InsertReadPageIntoScore();
}

// A read page that brings staves new to the score gives them the line counts of its staves, so
// that they are drawn, played and exported with their lines.
#include "reading/interpretation/ReadPageInsertion.h"

#include "reading/interpretation/BaseStaves.h"

#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

TEST(InsertedStaffLines, StaffSlotsNewToTheScoreTakeTheLineCountsOfTheReadStaves)
{
    // The base staves of a page whose fullest system is a five-line and a one-line stave.
    ResetBaseStaves();
    BaseStaves().count = 3;
    BaseStaves().entries[1].lineCount = 5;
    BaseStaves().entries[2].lineCount = 1;
    ReadingPageData.staffCount = 4;
    OutputPageData.staffCount = 1;   // the score has no staff yet
    std::fill(std::begin(StaffLineCount), std::end(StaffLineCount), 0);
    StaffLineCount[0] = 7;            // slot 0 holds no staff: left alone

    AdoptReadPageIntoOutput(false);

    EXPECT_EQ(OutputPageData.staffCount, 4);
    EXPECT_EQ(StaffLineCount[0], 7);
    EXPECT_EQ(StaffLineCount[1], 5);
    EXPECT_EQ(StaffLineCount[2], 1);
    EXPECT_EQ(StaffLineCount[3], 5) << "a slot past the base staves: five lines";

    // A later page with as many slots leaves the score's staves as they are.
    StaffLineCount[2] = 4;
    AdoptReadPageIntoOutput(false);
    EXPECT_EQ(StaffLineCount[2], 4);

    ReadingPageData.staffCount = 0;
    OutputPageData.staffCount = 0;
    std::fill(std::begin(StaffLineCount), std::end(StaffLineCount), 0);
    ResetBaseStaves();
}

}  // namespace

// A read page that brings staves new to the score gives them the line counts of its staves, so
// that they are drawn, played and exported with their lines.
#include "reading/ReadPageInsertion.h"

#include "score/PageData.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

TEST(InsertedStaffLines, StaffSlotsNewToTheScoreTakeTheLineCountsOfTheReadStaves)
{
    const int16_t lines[] = {5, 1, 5, 1};   // two systems of a five-line and a one-line stave
    const int16_t systems[] = {0, 0, 1, 1};
    ReadingPageData.staffCount = 4;
    for (int i = 0; i < 4; ++i) {
        ReadingPageData.staves[i].lineCount = lines[i];
        ReadingPageData.staves[i].system = systems[i];
    }
    OutputPageData.staffCount = 1;   // the score has no staff yet
    std::fill(std::begin(StaffLineCount), std::end(StaffLineCount), 0);
    StaffLineCount[0] = 7;            // slot 0 holds no staff: left alone

    AdoptReadPageIntoOutput(false);

    EXPECT_EQ(OutputPageData.staffCount, 4);
    EXPECT_EQ(StaffLineCount[0], 7);
    EXPECT_EQ(StaffLineCount[1], 5);
    EXPECT_EQ(StaffLineCount[2], 1);
    EXPECT_EQ(StaffLineCount[3], 5) << "a slot past the first system's staves: five lines";

    // A later page with as many slots leaves the score's staves as they are.
    StaffLineCount[2] = 4;
    AdoptReadPageIntoOutput(false);
    EXPECT_EQ(StaffLineCount[2], 4);

    ReadingPageData.staffCount = 0;
    OutputPageData.staffCount = 0;
    std::fill(std::begin(StaffLineCount), std::end(StaffLineCount), 0);
}

}  // namespace

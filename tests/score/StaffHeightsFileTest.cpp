// The staff heights a read page gives the score (a 20-point staff at 300 dpi is 70 tenths of a
// millimetre) are kept through save and reopen.
#include "ScoreFileSupport.h"

#include "score/ScoreFile.h"
#include "score/ScorePages.h"

#include <gtest/gtest.h>

namespace {

class StaffHeightsFileTest : public ScoreLibraryTest {};

TEST_F(StaffHeightsFileTest, KeptThroughSaveAndReopen)
{
    BuildScore();
    ScoreStaffHeight = 70;
    ScoreStaffWidth = 70;
    const auto path = Path("heights.opt");
    ASSERT_TRUE(WriteScoreFile(path.c_str(), false, 0, false, false, false));
    ScoreStaffHeight = ScoreStaffWidth = 1;
    ASSERT_TRUE(ReadScoreFile(path.c_str(), false, false));
    EXPECT_EQ(ScoreStaffHeight, 70);
    EXPECT_EQ(ScoreStaffWidth, 70);
}

}  // namespace

// Typeset truth pages with their staves found as the program finds them: every staff position's
// row on every stave lies on the page's staff lines (the lines on their rows, the spaces halfway).
#include "EngineFixture.h"

#include "engine/EngineFacade.h"
#include "reading/task/StaveFinding.h"
#include "reading/task/StaveRecord.h"

#include "../../reading/TruthPageReading.h"

#include <fstream>
#include <sstream>

namespace {

const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kStaffTruths = std::string(VT_FIXTURES_DIR) + "/reading/truth/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

// A staff of the truth: the rows of its top and bottom lines, and its extent across.
struct TruthStaff
{
    int32_t left = 0, right = 0, top = 0, bottom = 0;
};

std::vector<TruthStaff> TruthStaves(const std::string& name)
{
    std::vector<TruthStaff> staves;
    std::ifstream in(kStaffTruths + name + ".truth");
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream f(line);
        std::string kind;
        int32_t index = 0, system = 0;
        TruthStaff s;
        if (f >> kind && kind == "staff" && f >> index >> system >> s.left >> s.right >> s.top >> s.bottom)
            staves.push_back(s);
    }
    return staves;
}

class TruthPageStaves : public ::testing::TestWithParam<std::string>
{
protected:
    void SetUp() override
    {
        HandwritingEngine.Reset();
        StartTruthPageReading();
    }
    void TearDown() override
    {
        HNPFree();
        StopEngineForTests();
        ReleaseTruthPage();
        HandwritingEngine.Reset();
    }
};

}  // namespace

TEST_P(TruthPageStaves, PositionsLieOnTheStaffLines)
{
    PageTruth truth;
    if (!LoadTruthPage(kTruths, kMade, GetParam(), truth))
        GTEST_SKIP() << truth.image << " was not made (lilypond or ImageMagick missing)";
    const PagePixels page = PixelsOf(CurrentPageImage.load());
    OutputPageData.imageWidth = page.width;
    OutputPageData.imageHeight = page.height;
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
    ASSERT_TRUE(FindPageStaves(reinterpret_cast<const uint32_t*>(page.data), int32_t(page.rowBytes / 4) - 1,
                               page.height - 1, records, &count, &OutputPageData));
    const std::vector<TruthStaff> staves = TruthStaves(GetParam());
    ASSERT_EQ(count, int32_t(staves.size()));

    ASSERT_TRUE(HNPCreate());
    ASSERT_TRUE(HNPSetup(nullptr, nullptr, page.width, page.height, THNPParameterBlock()));
    const auto* shapes = reinterpret_cast<const TStaffLineShapes*>(&OutputPageData.lineShapes[0]);
    ASSERT_TRUE(HNPPrepareParse(records, shapes, count));
    TParseDispatcher* d = gHNPEngine->dispatcher;
    const int32_t h = d->GetBitmapHeight();
    for (int32_t i = 0; i < count; ++i)
    {
        SCOPED_TRACE("stave " + std::to_string(i));
        const TStaffInfo* staff = d->GetStaff(i);
        ASSERT_NE(staff, nullptr);
        const TruthStaff& t = staves[size_t(i)];
        const double gap = (t.bottom - t.top) / 4.0;
        // A line covers its thickness about the row the truth gives it; a position may lie a pixel
        // beyond that.
        const double reach = records[i].thickness / 2.0 + 1.0;
        for (int32_t x : {t.left + 5, (t.left + t.right) / 2, t.right - 5})
            for (int32_t p = 0; p <= 8; ++p)
            {
                // Position p lies p / 2 spacings above the bottom line, top-down rows.
                const double expected = t.bottom - p * gap / 2;
                const int32_t row = h - 1 - staff->GetPositionY(x, p);
                EXPECT_NEAR(row, expected, reach) << "x " << x << " position " << p;
                // A line's row is ink on the page itself.
                if (IsLinePosition(p))
                {
                    EXPECT_TRUE(page.bit(x, row)) << "x " << x << " position " << p;
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, TruthPageStaves, ::testing::Values("single-300", "piano-300", "keys-300"),
                         PageTestName);

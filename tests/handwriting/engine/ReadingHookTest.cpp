// The reading task's hooks into this engine: a blank scanned page with two staves runs through the
// four calls, a stop is no problem, a refused stave table is problem 3, and the page's end frees it.
#include "EngineFixture.h"

#include "engine/EngineFacade.h"
#include "engine/ReadingHook.h"
#include "pages/SmallHelpers.h"
#include "reading/task/ReadingTask.h"
#include "reading/task/StaveRecord.h"
#include "score/PageData.h"

namespace {

struct BlankReadingPage
{
    ReadingPageImage image;
    TStaveRecord staves[kStaveRecordSlots];
    int32_t count = 2;
    std::unique_ptr<PageData> data = std::make_unique<PageData>();
    ReadingPageContext ctx;

    BlankReadingPage(int32_t wordsPerRow = 20)
    {
        image.width = 640, image.height = 400, image.dpi = 300;
        image.wordsLess1 = wordsPerRow - 1, image.heightLess1 = 399;
        image.words.assign(size_t(wordsPerRow) * 400, 0);
        // One blot of ink, so that the parse has a region.
        for (int32_t y = 100; y < 110; ++y) image.words[size_t(wordsPerRow) * size_t(y) + 3] = 0xffff;
        for (int i = 0; i < 2; ++i)
        {
            TStaveRecord& s = staves[i];
            s.left = 20, s.right = 600, s.top = int16_t(50 + 150 * i), s.bottom = int16_t(s.top + 48);
            s.system = int16_t(i);
            for (int l = 0; l < StaffShapeLines; ++l)
                for (int j = 0; j < StaffShapeSamples; ++j) data->lineShapes[i][l][j] = int16_t(12 * l);
        }
        ctx.image = &image;
        ctx.staves = staves;
        ctx.staveCount = &count;
        ctx.pageData = data.get();
    }
};

class ReadingHookTest : public HandwritingEngineTest
{
protected:
    void TearDown() override
    {
        ReadStopFlag = false;
        HNPFree();
        HandwritingEngineTest::TearDown();
    }
};

}  // namespace

TEST_F(ReadingHookTest, InstallFillsBothHooks)
{
    const ReadingStageHooks saved = ReadingStages();
    InstallHandwritingReading();
    EXPECT_EQ(ReadingStages().runHandwritingEngine, &RunHandwritingEngineOnPage);
    EXPECT_EQ(ReadingStages().freeHandwritingEngine, &FreeHandwritingEngineOfPage);
    ReadingStages() = saved;
}

TEST_F(ReadingHookTest, PagesRunThroughTheFourCalls)
{
    struct Case
    {
        const char* what;
        int32_t wordsPerRow, staves;
        bool stop;
        int32_t problem;
        int32_t staveSize;
    };
    const Case cases[] = {
        {"two staves", 20, 2, false, 0, 12},
        {"rows padded further", 24, 2, false, 0, 12},
        {"a stop", 20, 2, true, 0, 12},
        {"no stave", 20, 0, false, 3, 0},
        {"rows too short", 19, 2, false, 2, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        BlankReadingPage page(c.wordsPerRow);
        page.count = c.staves;
        ReadStopFlag = c.stop;
        EXPECT_EQ(RunHandwritingEngineOnPage(page.ctx), c.problem);
        ASSERT_NE(gHNPEngine, nullptr);
        if (c.problem == 0)
        {
            EXPECT_EQ(HandwritingEngine.metrics.staveSize, c.staveSize);
        }
        FreeHandwritingEngineOfPage();
        EXPECT_EQ(gHNPEngine, nullptr);
        ReadStopFlag = false;
    }
}

// The engine reads the working image (staff lines taken out), not the page as scanned: a blot only
// on the page is not in the engine's map, one only on the working image is.
TEST_F(ReadingHookTest, TheEngineReadsTheWorkingImage)
{
    BlankReadingPage page;
    std::vector<uint32_t> work(page.image.words.size(), 0);
    for (int32_t y = 300; y < 310; ++y) work[size_t(20) * size_t(y) + 5] = 0xffff;
    page.ctx.workImage = &work;
    ASSERT_EQ(RunHandwritingEngineOnPage(page.ctx), 0);
    ASSERT_NE(gHNPEngine->regionMap, nullptr);
    // Map rows count upwards from the bottom row of the image's height + 1 rows.
    const auto label = [&](int32_t x, int32_t imageRow) {
        return uint16_t(gHNPEngine->regionMap->ReadPixel(x, page.image.height - imageRow));
    };
    EXPECT_EQ(label(3 * 32 + 4, 105), kNoLabel) << "the page's own blot";
    EXPECT_NE(label(5 * 32 + 4, 305), kNoLabel) << "the working image's blot";
    FreeHandwritingEngineOfPage();
}

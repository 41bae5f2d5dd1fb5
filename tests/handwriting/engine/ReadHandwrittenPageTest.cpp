// A typeset page read headless by the reading task with "Read handwritten music" set: its staves
// found by the program's stave finder, the page handed to this engine through the task's hook once,
// no problem reported, and the engine freed at the page's end, also when the read is stopped
// while the engine parses.
#include "EngineFixture.h"

#include "engine/EngineFacade.h"
#include "engine/ParsePasses.h"
#include "engine/ReadingHook.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "reading/task/ReadingTask.h"
#include "reading/task/StaveFinding.h"

#include "../../platform/FakeWindowSystem.h"
#include "../../reading/TruthPageReading.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";
constexpr uint16_t kPageId = 7;

// The page as the task's loader hands it over; filled on the main thread before the task starts.
ReadingPageImage gScan;
std::atomic<int> gRuns{0}, gFrees{0}, gStageRuns{0};
std::mutex gTextsLock;
std::vector<std::string> gTexts;

bool LoadScan(uint16_t, ReadingPageImage* image, PageData* data)
{
    *image = gScan;
    data->imageWidth = gScan.width, data->imageHeight = gScan.height;
    return true;
}

int32_t CountedRun(ReadingPageContext& page)
{
    ++gRuns;
    return RunHandwritingEngineOnPage(page);
}

void CountedFree()
{
    ++gFrees;
    FreeHandwritingEngineOfPage();
}

class HandwrittenPageRead : public ::testing::Test
{
protected:
    FakeWindowSystem windows;

    void SetUp() override
    {
        HandwritingEngine.Reset();
        StartTruthPageReading();
        InstallWindowSystem(&windows);
        ResetPageStore();
        PageStore.PageCount = 1;
        PageStore.records[0] = CPageRecord();
        PageStore.records[0].pageId = kPageId;
        PageStore.records[0].flags = kPageSelectedForReading;
        PageStore.records[0].dpi = 300;
        ReadingPageData.staffCount = ReadingPageData.staffTableCount = 0;
        ReadingRun.ProgressSuppressed = 0;
        gRuns = gFrees = gStageRuns = 0;
        gTexts.clear();
        InstallReadingTask();
        ReadingReports().showMessage = [](const char* key) {
            std::lock_guard lock(gTextsLock);
            gTexts.push_back(key);
        };
        ReadingReports().showText = [](const char* text) {
            std::lock_guard lock(gTextsLock);
            gTexts.push_back(text);
        };
        // The program's loading and stave finding, this engine's hooks, the other stages left out.
        ReadingStageHooks& stages = ReadingStages();
        stages = StandInReadingStages();
        InstallStaveFinding();
        stages.loadPageScan = LoadScan;
        InstallHandwritingReading();
        EXPECT_EQ(stages.runHandwritingEngine, &RunHandwritingEngineOnPage);
        stages.runHandwritingEngine = CountedRun;
        stages.freeHandwritingEngine = CountedFree;
    }
    void TearDown() override
    {
        JoinReadingTask();
        ReadingStages() = StandInReadingStages();
        ReadingReports() = ReadingTaskReports();
        ParseStageHooks() = TParseStageHooks();
        ReadStopFlag = false;
        ReadingActive = false;
        ReadingRun.UseHandwritingEngine = 0;
        InstallWindowSystem(nullptr);
        HNPFree();
        StopEngineForTests();
        ReleaseTruthPage();
        gScan = ReadingPageImage();
        HandwritingEngine.Reset();
    }

    // The made page as the loader's scan; false when it was not made.
    bool LoadPage(const std::string& name)
    {
        PageTruth truth;
        if (!LoadTruthPage(kTruths, kMade, name, truth)) return false;
        const PagePixels page = PixelsOf(CurrentPageImage.load());
        EXPECT_EQ(page.rowBytes % 4, 0);
        gScan.width = page.width, gScan.height = page.height, gScan.dpi = truth.resolution;
        gScan.wordsLess1 = int32_t(page.rowBytes / 4) - 1, gScan.heightLess1 = page.height - 1;
        gScan.words.assign(size_t(page.rowBytes / 4) * size_t(page.height), 0);
        std::memcpy(gScan.words.data(), page.data, size_t(page.rowBytes) * size_t(page.height));
        return true;
    }

    void Read()
    {
        ReadingPageRequest request;
        request.pageId = kPageId;
        request.flags = PageStore.records[0].flags;
        request.readState = PageStore.records[0].readState;
        request.readHandwritten = true;
        ASSERT_TRUE(BeginMultitasking(request));
        JoinReadingTask();
        windows.RunQueued();
    }

    bool ProblemReported()
    {
        std::lock_guard lock(gTextsLock);
        for (const std::string& t : gTexts)
            if (t.rfind("HNP Problem", 0) == 0) return true;
        return false;
    }
};

}  // namespace

TEST_F(HandwrittenPageRead, TheEngineReadsThePageOnceAndIsFreedAtItsEnd)
{
    if (!LoadPage("single-300")) GTEST_SKIP() << "single-300 was not made (lilypond or ImageMagick missing)";
    // A stage of the parse counts that the passes ran.
    ParseStageHooks().stages[kStageBarlines] = [](TParseDispatcher& d, TParseStage, uint32_t) {
        EXPECT_EQ(d.GetStaffCount(), 3);
        ++gStageRuns;
        return true;
    };
    Read();
    EXPECT_EQ(gRuns, 1);
    EXPECT_EQ(gFrees, 1);
    EXPECT_GE(gStageRuns, 1);
    EXPECT_FALSE(ProblemReported());
    EXPECT_EQ(gHNPEngine, nullptr);
}

TEST_F(HandwrittenPageRead, AStopDuringTheParseEndsThePageWithoutAProblem)
{
    if (!LoadPage("single-300")) GTEST_SKIP() << "single-300 was not made (lilypond or ImageMagick missing)";
    // The user's stop arrives while a stage of the parse runs.
    ParseStageHooks().stages[kStageBarlines] = [](TParseDispatcher&, TParseStage, uint32_t) {
        ++gStageRuns;
        ReadStopFlag = true;
        return true;
    };
    Read();
    EXPECT_EQ(gRuns, 1);
    EXPECT_EQ(gStageRuns, 1);
    EXPECT_EQ(gFrees, 1);
    EXPECT_FALSE(ProblemReported());
    EXPECT_EQ(gHNPEngine, nullptr);
    EXPECT_NE(PageStore.records[0].readState, 3);  // not read
}

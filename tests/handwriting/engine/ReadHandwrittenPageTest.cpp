// A typeset page read headless by the reading task with "Read handwritten music" set: its staves
// found by the program's stave finder, the page handed to this engine through the task's hook once,
// no problem reported, and the engine freed at the page's end, also when the read is stopped
// while the engine parses.
#include "DrawnScannedPage.h"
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
    data->staffTableCount = 0;  // no stored staves: each page's are found
    return true;
}

int32_t CountedRun(ReadingPageContext& page)
{
    ++gRuns;
    return RunHandwritingEngineOnPage(page);
}

// The chords the engine read on the page, as value, flags and head positions, one a line.
std::string gChords;

std::string ChordLines(const std::vector<THNPChord>& chords)
{
    std::string lines;
    for (const THNPChord& c : chords)
    {
        lines += std::to_string(c.duration) + " " + std::to_string(c.strokeCount) + " :";
        for (int p : drawnpage::HeadPositions(c)) lines += " " + std::to_string(p);
        lines += "\n";
    }
    return lines;
}

// The engine's run on the page, its chords kept before the page's end frees them.
int32_t ChordKeepingRun(ReadingPageContext& page)
{
    const int32_t result = CountedRun(page);
    std::vector<THNPChord> chords;
    auto r = std::make_unique<THNPChord>();
    for (int16_t s = -1; s < 1; ++s)
        for (int16_t n = 0; HNPGetResult(kHNPChords, s, n, r.get()); ++n) chords.push_back(*r);
    gChords = ChordLines(chords);
    return result;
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

    // A drawn page as the loader's scan.
    static void UseDrawnPage(const drawnpage::Page& page)
    {
        gScan = ReadingPageImage();
        gScan.width = page.rows.width, gScan.height = page.rows.height, gScan.dpi = 300;
        const size_t rowBytes = OneBitRowBytes(page.rows.width);
        gScan.wordsLess1 = int32_t(rowBytes / 4) - 1, gScan.heightLess1 = page.rows.height - 1;
        gScan.words.assign(rowBytes / 4 * size_t(page.rows.height), 0);
        std::memcpy(gScan.words.data(), page.rows.bytes.data(), page.rows.bytes.size());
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

// A page is read the same whatever page was read before it, through the task and by the engine as
// the task hands a page over: the other page's staves (wider apart) and their line shapes, which
// its read leaves in the reading page's data, take no part in the next page's line removal.
TEST_F(HandwrittenPageRead, APageReadAfterAnotherReadsAsItDoesAlone)
{
    using drawnpage::kSpace;
    using drawnpage::LineRow;
    drawnpage::Page quarters;
    for (int n = 0; n < 4; ++n)
    {
        const double hx = 200 + 180 * n, hy = LineRow(2) + (n % 2) * kSpace / 2.0;
        quarters.Blob(hx, hy, 0.65 * kSpace, 0.45 * kSpace);
        const auto stemX = int32_t(hx + 0.65 * kSpace - 3);
        quarters.Box(stemX, int32_t(hy - 3.3 * kSpace), stemX + 3, int32_t(hy));
    }
    drawnpage::Page wide;
    std::fill(wide.rows.bytes.begin(), wide.rows.bytes.end(), 0);
    constexpr int32_t kWideTop = 80, kWideSpace = 28;
    for (int l = 0; l < 5; ++l) wide.Box(40, kWideTop + l * kWideSpace, 1000, kWideTop + l * kWideSpace + 2);
    for (int n = 0; n < 4; ++n)
    {
        const double hx = 200 + 180 * n, hy = kWideTop + 2 * kWideSpace + 0.5;
        wide.Blob(hx, hy, 0.65 * kWideSpace, 0.45 * kWideSpace);
        const auto stemX = int32_t(hx + 0.65 * kWideSpace - 3);
        wide.Box(stemX, int32_t(hy - 3.3 * kWideSpace), stemX + 3, int32_t(hy));
    }

    // The page read on its own, by the engine as the task hands it over and through the task.
    const std::string alone = ChordLines(drawnpage::ReadDrawnPage<THNPChord>(quarters, kHNPChords));
    ASSERT_NE(alone, "");
    ReadingStages().runHandwritingEngine = ChordKeepingRun;
    UseDrawnPage(quarters);
    Read();
    const std::string aloneInTheTask = gChords;
    ASSERT_NE(aloneInTheTask, "");

    // The other page read through the task, then the first one again both ways.
    UseDrawnPage(wide);
    Read();
    EXPECT_EQ(gRuns, 2);
    EXPECT_EQ(ChordLines(drawnpage::ReadDrawnPage<THNPChord>(quarters, kHNPChords)), alone);
    UseDrawnPage(quarters);
    Read();
    EXPECT_EQ(gChords, aloneInTheTask);
    EXPECT_EQ(gRuns, 3);
    EXPECT_EQ(gFrees, 3);
    EXPECT_FALSE(ProblemReported());
}

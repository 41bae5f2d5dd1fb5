// Stave finding on the typeset test pages: every stave with its line count and kind, systems from 0
// without gaps, side-by-side pieces joined into one record only where the page has a gap wider than
// the engine's finder bridges, the percussion spacing; in handwriting mode five-line staves only.
#include "reading/task/PagePixels.h"
#include "reading/task/PagePreparation.h"
#include "reading/task/ReadingTask.h"
#include "reading/task/StaveFinding.h"

#include "EngineForTests.h"
#include "PageTruth.h"
#include "TestPages.h"
#include "TruthPageReading.h"

#include "Quenz/EngineAbort.h"
#include "Quenz/EngineDriver.h"
#include "pages/ImageFilePages.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

const std::string kTruths = std::string(VT_FIXTURES_DIR) + "/reading/pages/";
const std::string kMade = std::string(VT_RESOURCE_DIR) + "/../testdata/reading/";

// Totals over the page tests run in this process: EveryStaveWithItsLinesKindSystemAndGap adds to
// them and ShareReport prints them. A page that is skipped adds to neither.
int32_t gStavesTrue = 0, gStavesFound = 0;

class StaveFindingPages : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        StartTruthPageReading();
        ReadStopFlag = false;
    }
    void TearDown() override
    {
        // The handwriting test sets this global and does not put it back itself, so it is cleared
        // here, where it also happens after a failed assertion or a skip.
        ReadingRun.UseHandwritingEngine = 0;
        StopEngineForTests();
        ReleaseTruthPage();
    }
    // The truth's page loaded and prepared as the program does; false when it was not made.
    bool Load(PageTruth& truth) { return LoadTruthPage(kTruths, kMade, GetParam(), truth); }
    // Needs Load first, since it searches whatever CurrentPageImage holds. The finder takes the
    // last index of a row's 32-bit words and of the rows, not their counts: a row of 320 bytes is
    // passed as 79.
    bool Find()
    {
        const PagePixels page = PixelsOf(CurrentPageImage.load());
        OutputPageData.imageWidth = page.width;
        OutputPageData.imageHeight = page.height;
        return FindPageStaves(reinterpret_cast<const uint32_t*>(page.data), int32_t(page.rowBytes / 4) - 1,
                              page.height - 1, records, &count, &OutputPageData);
    }
    TStaveRecord records[kStaveRecordSlots];
    int32_t count = 0;
};

TEST_P(StaveFindingPages, EveryStaveWithItsLinesKindSystemAndGap)
{
    PageTruth truth;
    if (!Load(truth))
        GTEST_SKIP() << truth.image << " was not made (lilypond or ImageMagick missing)";
    ASSERT_TRUE(Find());
    gStavesTrue += int32_t(truth.lines.size());
    int32_t right = 0;
    // With a wrong count the staves both lists have are still compared, and neither list is read
    // past its end.
    const int32_t n = std::min<int32_t>(count, int32_t(truth.lines.size()));
    EXPECT_EQ(count, int32_t(truth.lines.size()));
    for (int32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        const int32_t lines = truth.lines[size_t(i)];
        // Four or six lines give kind 1, five lines kind 0, and one to three lines kind 2.
        const uint16_t kind = lines == 4 || lines == 6 ? 1 : lines > 3 ? 0 : 2;
        EXPECT_EQ(records[i].lineCount, lines);
        EXPECT_EQ(records[i].kind, kind);
        // A negative gap end means the stave has no gap, so both ends must agree with the truth on
        // whether there is one.
        EXPECT_EQ(records[i].gapStart >= 0, truth.gaps[size_t(i)] != 0);
        EXPECT_EQ(records[i].gapEnd >= 0, truth.gaps[size_t(i)] != 0);
        if (records[i].gapStart >= 0) {
            EXPECT_LT(records[i].gapStart, records[i].gapEnd);
        }
        if (i > 0) {
            EXPECT_GT(records[i].top, records[i - 1].bottom);
        }
        // Staves are matched by position and only the line count decides here; a wrong kind or gap
        // fails the test but does not lower the share.
        right += records[i].lineCount == lines;
    }
    // Systems from 0 without gaps, of the sizes the page typesets.
    std::vector<int32_t> sizes;
    // A stave belongs to the system being counted or opens the next one: system numbers 0, 0, 1
    // give the sizes 2, 1, while a step from 0 to 2 stops the test.
    for (int32_t i = 0; i < count; ++i) {
        ASSERT_TRUE(records[i].system == int32_t(sizes.size()) - 1 || records[i].system == int32_t(sizes.size()))
            << "stave " << i;
        if (records[i].system == int32_t(sizes.size()))
            sizes.push_back(0);
        ++sizes.back();
    }
    EXPECT_EQ(sizes, truth.systemSizes);
    EXPECT_DOUBLE_EQ(count > 0 ? records[0].spacing : 0, truth.spacing);
    // Added only once the system check has passed, while the true count went in before it, so a
    // page stopped there counts as having none found.
    gStavesFound += right;
    std::printf("[ staves ] %-16s %d of %zu found with their lines\n", GetParam(), right, truth.lines.size());
}

TEST_P(StaveFindingPages, HandwritingModeKeepsFiveLineStavesOnly)
{
    PageTruth truth;
    if (!Load(truth))
        GTEST_SKIP() << truth.image << " was not made (lilypond or ImageMagick missing)";
    ReadingRun.UseHandwritingEngine = 1;
    // The result is not asserted: a page that yields no staves in this mode passes with an empty
    // loop.
    Find();
    for (int32_t i = 0; i < count; ++i)
        EXPECT_EQ(records[i].lineCount, 5) << "stave " << i;
}

INSTANTIATE_TEST_SUITE_P(Typeset, StaveFindingPages,
                         ::testing::Values("single-150", "single-600", "piano-300", "tab-400", "perc-300",
                                           "coda-300", "codagap-300"),
                         [](const auto& info) {
                             // GoogleTest does not allow dashes in parameter names, so single-150
                             // becomes single_150.
                             std::string n = info.param;
                             for (char& c : n)
                                 if (c == '-')
                                     c = '_';
                             return n;
                         });

// The share of the pages' staves found with their line counts, over the pages run.
class ShareReport : public ::testing::Environment {
    void TearDown() override
    {
        // Runs once after all the tests; when every page was skipped the total is 0, and there is
        // nothing to divide by.
        if (gStavesTrue > 0)
            std::printf("[ staves ] found %d of %d (%.0f %%)\n", gStavesFound, gStavesTrue,
                        100.0 * gStavesFound / gStavesTrue);
    }
};
// The constant exists to register the environment during static initialisation, before the tests
// run. GoogleTest owns the object and deletes it.
const auto* const kShare = ::testing::AddGlobalTestEnvironment(new ShareReport);

}  // namespace

// The My Scores panel over a score library of its own: a tap on a selected row only clears the
// selection, a fling whose last step is more than 100 ms old does not carry the list on, and a
// panel does not open over another.
#include "LibraryTestSupport.h"
#include "handwriting/HandwritingDeferredCalls.h"
#include "handwriting/HandwritingDocuments.h"
#include "handwriting/HandwritingPenInput.h"
#include "handwriting/MyScores.h"
#include "pages/OpenQueue.h"
#include "input/InkTestSupport.h"

namespace {

uint32_t PanelNow = 1000;

class MyScoresPanelTest : public InkTest
{
protected:
    void SetUp() override
    {
        InkTest::SetUp();
        lib_.Make("vt-myscores");
        ScorePageCount = 0;
        installHandwritingDocuments();
        DocumentServices() = {};
        resetMyScores();
        resetDeferredCalls();
        PanelNow = 1000;
        ViewServices().nowMs = [] { return static_cast<int32_t>(PanelNow); };
        ViewServices().viewFrame = [](int32_t* w, int32_t* h) {
            *w = 1000;
            *h = 800;
        };
        // A score with a part: each new entry is a score of its own, not the empty one renamed.
        MakeParts(1, 2);
        for (int32_t i = 0; i < 12; ++i)
            ASSERT_TRUE(createScoreEntry(nullptr, nullptr));
        ASSERT_EQ(savedScoreCount(), 12);
    }
    void TearDown() override
    {
        resetMyScores();
        resetDeferredCalls();
        forgetHandwritingScoreName();
        DocumentServices() = {};
        ResetOpenQueueServices();
        ResetOpenQueue();
        ScorePageCount = 0;
        lib_.Remove();
        InkTest::TearDown();
    }
    static int32_t ListY(int32_t row)
    {
        return OverlayPanels[0].rect.top + kListTopMargin + row * kListRowHeight + kListRowHeight / 2;
    }
    TestLibrary lib_;
};

TEST_F(MyScoresPanelTest, ATapOnASelectedRowOnlyClearsTheSelection)
{
    openOverlayPanel(0, 0);
    ASSERT_TRUE(OverlayPanels[0].open);
    const int32_t x = (OverlayPanels[0].rect.left + OverlayPanels[0].rect.right) / 2;
    selectScoreRow(ListY(1));
    ASSERT_EQ(SelectedScoreRow, 1);
    EXPECT_TRUE(overlayPanelPress(x, ListY(3)));
    EXPECT_TRUE(overlayPanelRelease());
    EXPECT_EQ(SelectedScoreRow, -1);
    EXPECT_TRUE(OverlayPanels[0].open);   // nothing opened
    openOverlayPanel(3, 0);                // not over an open panel
    EXPECT_FALSE(OverlayPanels[3].open);
}

TEST_F(MyScoresPanelTest, AFlingCarriesTheListOnOnlyWhenItsLastStepIsRecent)
{
    openOverlayPanel(0, 0);
    ASSERT_GT(scoreListExtent(), 0);
    const int32_t x = (OverlayPanels[0].rect.left + OverlayPanels[0].rect.right) / 2;
    struct Case {
        uint32_t releaseAfterStep;
        bool flings;
    } cases[] = {{100, true}, {101, false}};
    for (const Case& c : cases) {
        scoreListScrollTo(0, true);
        overlayPanelPress(x, ListY(4));
        for (int32_t step = 1; step <= 3; ++step) {
            PanelNow += 20;
            overlayPanelDrag(ListY(4) - 30 * step);   // upwards: the list scrolls on
        }
        EXPECT_EQ(ScoreListScroll, 90);
        PanelNow += c.releaseAfterStep;
        overlayPanelRelease();
        EXPECT_EQ(scoreListSpeed() != 0, c.flings) << c.releaseAfterStep;
        EXPECT_EQ(isDeferredCallScheduled(kCallScoreListFlingStep), c.flings) << c.releaseAfterStep;
        cancelDeferredCall(kCallScoreListFlingStep);
        PanelNow += 1000;
        scoreListMomentumStep();   // a long pause: the list stops at its end or there
    }
}

} // namespace

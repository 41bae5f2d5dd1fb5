// The page drawing's layout loop when the editor asks for the columns to be aligned afresh: the
// column table is cleared once, the passes go on while the columns still move, one more pass
// follows once they stand, and no call runs more than ten passes.
#include "RenderTestState.h"
#include "StreamBuilder.h"
#include "render/PageDrawing.h"
#include "render/ScoreCoordinates.h"
#include "score/ScorePages.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class ColumnAlignment : public render_test::RecordingTest {
protected:
    void SetUp() override
    {
        RecordingTest::SetUp();
        saved = std::make_unique<PageData>(OutputPageData);
        // One system of two staves whose first bar lines stand at different x: the upper staff
        // has one note before its bar line, the lower one three.
        StreamBuilder upper, lower;
        upper.StaffRecord(40, 100).Note({16}).Bar().Note({16}).SystemBreak();
        lower.StaffRecord(40, 180).Note({16}).Note({16}).Note({16}).Bar().Note({16}).SystemBreak();
        page = std::make_unique<TestPage>(std::vector<StreamBuilder>{StreamBuilder{}, upper, lower});
        OutputPageData = page->page;
        ScorePageCount = 1;
        CurrentScorePage = 1;
    }
    void TearDown() override
    {
        OutputPageData = *saved;
        RecordingTest::TearDown();
    }
    // The x of every bar-line stroke drawn (filled rectangles as tall as a five-line staff).
    static std::vector<int> BarStrokeXs()
    {
        std::vector<int> out;
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == "FilledRect" && std::abs(c.args[3]) == 24 && std::abs(c.args[2]) <= 2)
                out.push_back(c.args[0]);
        return out;
    }
    // Note heads painted (one-character glyph texts; the page's notice is a longer text).
    static int HeadsDrawn()
    {
        int heads = 0;
        for (const RecordedCall& c : RecordedCalls()) heads += c.name == "Text" && c.text.size() == 1;
        return heads;
    }
    std::unique_ptr<PageData> saved;
    std::unique_ptr<TestPage> page;
};

TEST_F(ColumnAlignment, ScreenPassesGoOnUntilTheColumnsStandThenDrawTheItems)
{
    ColumnExtents[0][0] = 500;   // left from an earlier layout: the alignment starts afresh
    ColumnAlignmentRequested = true;
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    // The pass that clears and fills the table, the pass that finds it unchanged, and the final
    // pass that draws the items.
    EXPECT_EQ(ScorePageLayoutPasses, 3);
    EXPECT_FALSE(ColumnAlignmentRequested);
    EXPECT_FALSE(ColumnTableCleared);
    EXPECT_GT(ColumnExtents[0][0], 40);
    EXPECT_LT(ColumnExtents[0][0], 500);
    // The bar lines last drawn (the lower staff's joins the upper's) stand at the settled
    // column, right of where the first pass put them.
    const std::vector<int> strokes = BarStrokeXs();
    ASSERT_GE(strokes.size(), 2u);
    EXPECT_GT(strokes.back(), strokes.front());
    EXPECT_NEAR(strokes[strokes.size() - 2], ColumnExtents[0][0], 1);
    EXPECT_NEAR(strokes.back(), ColumnExtents[0][0], 1);
    EXPECT_EQ(HeadsDrawn(), 6);   // every head once, in the final pass
}

TEST_F(ColumnAlignment, PassCountsOfTheHandshake)
{
    struct Case {
        bool measuring;
        bool placementTable;
        int passes;
    };
    // Measuring: clearing pass, settled pass, the repeat. With a placement table the columns come
    // from it and the cleared table stays empty: the request ends after the first pass, and only
    // a screen call runs its final pass.
    for (const Case& c : {Case{true, false, 3}, Case{false, true, 2}, Case{true, true, 1}}) {
        ClearColumnExtents();
        ColumnExtents[0][0] = 500;
        OutputPageData.rectangleCount = c.placementTable ? 1 : 0;
        MeasuringPass = c.measuring;
        ColumnAlignmentRequested = true;
        DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
        EXPECT_EQ(ScorePageLayoutPasses, c.passes) << c.measuring << c.placementTable;
        EXPECT_FALSE(ColumnAlignmentRequested);
        EXPECT_FALSE(ColumnTableCleared);
        if (c.placementTable) EXPECT_EQ(ColumnExtents[0][0], 0);
        else EXPECT_GT(ColumnExtents[0][0], 40);
    }
}

TEST_F(ColumnAlignment, ColumnsThatNeverStandStopAtTenPassesAndStillDrawTheItems)
{
    // Something empties the column table after every pass, so each pass widens it again (a tidy-up
    // that asks for another one each time).
    NoteGroupsNeedRefitting = true;
    ThePageDrawingHooks.refitNoteGroupsOnPage = [](int) {
        ClearColumnExtents();
        NoteGroupsNeedRefitting = true;
        return false;
    };
    ColumnAlignmentRequested = true;
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    EXPECT_EQ(ScorePageLayoutPasses, 10);
    // The alignment goes on at the next drawing from the columns widened so far.
    EXPECT_TRUE(ColumnAlignmentRequested);
    EXPECT_TRUE(ColumnTableCleared);
    EXPECT_EQ(HeadsDrawn(), 6);   // the last pass draws the items
}

TEST_F(ColumnAlignment, ALayoutThatNeverSettlesDrawsItsItemsInTheLastPass)
{
    NoteGroupsNeedRefitting = true;
    ThePageDrawingHooks.refitNoteGroupsOnPage = [](int) { return true; };
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    EXPECT_EQ(ScorePageLayoutPasses, 10);
    EXPECT_EQ(HeadsDrawn(), 6);
}

// The layout of a page depends on nothing but the page: a page laid out, then a wider one, then the
// first again gives the first its own bar lines again.
TEST_F(ColumnAlignment, LayoutOfAPageDoesNotDependOnThePagesLaidOutBefore)
{
    auto barXs = [] {
        std::vector<int> xs;
        for (int i = 0; i < ScreenItemCount; ++i)
            if (ScreenItemTable[i].staff > 0 && ScreenItemTable[i].x2 - ScreenItemTable[i].x1 == 4)
                xs.push_back(ScreenItemTable[i].x1);
        return xs;
    };
    auto layOut = [](PageData& p) {
        OutputPageData = p;
        MeasuringPass = true;
        DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    };
    StreamBuilder upper, lower;
    upper.StaffRecord(40, 100);
    lower.StaffRecord(40, 180);
    for (int i = 0; i < 6; ++i) upper.Note({16}), lower.Note({14}).Note({16});
    upper.Bar().Note({16}).Bar().Note({16}).SystemBreak();
    lower.Bar().Note({16}).Note({16}).Bar().Note({16}).SystemBreak();
    TestPage wider(std::vector<StreamBuilder>{StreamBuilder{}, upper, lower});
    PageData first = page->page;
    layOut(first);
    const std::vector<int> fresh = barXs();
    ASSERT_EQ(fresh.size(), 2u);
    layOut(wider.page);
    ASSERT_GT(barXs().front(), fresh.front());
    layOut(first);
    EXPECT_EQ(barXs(), fresh);
}

} // namespace

// The renderer's measuring pass behind the editing core's layout tables: a typeset page measured
// through the installed layout gives the drawn items, staff rows and row geometry the editing
// core reads, and an edit that keeps those tables in step leaves them as a new measuring pass
// would make them.
#include "RenderTestState.h"
#include "StreamBuilder.h"
#include "render/OutputImageView.h"
#include "render/OutputLayout.h"
#include "score/EditRecords.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"
#include "score/StreamChecker.h"
#include "reading/interpretation/StaveStreamTable.h"

#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

namespace {

class OutputLayout : public render_test::RecordingTest {
protected:
    void SetUp() override
    {
        RecordingTest::SetUp();
        saved = std::make_unique<PageData>(OutputPageData);
        ResetStreamTable(StaveStreamTable);
        ResetScorePages();
        ResetEditState();
        ResetOutputWindowState();
        ResetOutputPageLayout();
        OutputLayoutTables = OutputLayoutTablesRecord{};
        InstallRendererPageLayout();
    }
    void TearDown() override
    {
        ResetOutputPageLayout();
        ResetOutputWindowState();
        ResetEditState();
        ResetStreamTable(StaveStreamTable);
        ResetScorePages();
        OutputPageData = *saved;
        RecordingTest::TearDown();
    }
    // Two staves of two systems each: staff record, notes and a bar line per system.
    void SetScore()
    {
        std::vector<StreamBuilder> streams(3);
        streams[0].SystemBreak().SystemBreak().EndOfStream();
        for (int staff = 1; staff <= 2; ++staff) {
            StreamBuilder& b = streams[staff];
            for (int system = 0; system < 2; ++system) {
                b.StaffRecord(40, 100 + 80 * (staff - 1) + 200 * system);
                b.Note({14 + staff}).Note({16}).Bar().Note({18, 19});
                b.SystemBreak();
            }
            b.EndOfStream();
        }
        for (int s = 0; s < 3; ++s) {
            FreeScoreStream(s);
            StaveStreamTable.lengths[s] = 0;
            ASSERT_TRUE(AppendToScoreStream(s, streams[s].bytes.data(), std::int32_t(streams[s].bytes.size())));
        }
        AttachPageStreamTables();
        OutputPageData.staffCount = 3;
        OutputPageData.pageWidth = 600;
        OutputPageData.rectangleCount = 0;
        ASSERT_TRUE(BuildPageIndex());
        CurrentScorePage = 1;
    }
    using Key = std::tuple<std::int32_t, std::int32_t, std::int32_t>;
    static std::vector<Key> Entries()
    {
        std::vector<Key> out;
        for (int i = 0; i < DrawnItemCount(); ++i) out.emplace_back(DrawnItemAt(i)->staff, DrawnItemAt(i)->offset, DrawnItemAt(i)->row);
        return out;
    }
    static std::vector<std::int32_t> RowEnds()
    {
        std::vector<std::int32_t> out;
        for (int r = 0; r < StaffRowCountOfPage(); ++r) out.push_back(StaffRowEnd(r));
        return out;
    }
    std::unique_ptr<PageData> saved;
};

// A drawn item's entry in the page reader's placement table: the breaks ending the rows are drawn
// but have none, so every row after the first takes its entries one earlier per break before it.
TEST_F(OutputLayout, ADrawnItemsPlacementLeavesOutTheBreaksBeforeIt)
{
    SetScore();
    InstalledOutputPageLayout.measurePage();
    ASSERT_EQ(DrawnItemCount(), 29);   // the four rows, then the streams' ends and the page stream's breaks
    OutputPageData.rectangleCount = 20;   // the reader's boxes: one per drawn item but the nine breaks
    const struct {
        std::int32_t item, placement;
    } cases[] = {
        {0, 0}, {4, 4},      // the first row: record, three notes, bar line
        {5, -1},             // its break
        {6, 5}, {10, 9},     // the second row
        {12, 10},            // the third row, after two breaks
        {22, 19},            // the fourth, after three
        {23, -1}, {24, -1},  // the last break, a stream's end
        {-1, -1}, {30, -1},  // no drawn item
    };
    for (const auto& c : cases) EXPECT_EQ(PlacementOfDrawnItem(c.item), c.placement) << "item " << c.item;
}

TEST_F(OutputLayout, MeasuringPassFillsTheEditingCoresTables)
{
    SetScore();
    ASSERT_NE(InstalledOutputPageLayout.measurePage, nullptr);
    RecordedCalls().clear();
    InstalledOutputPageLayout.measurePage();
    for (const RecordedCall& c : RecordedCalls()) EXPECT_EQ(c.name, "Colour");   // measuring draws nothing
    ASSERT_EQ(DrawnItemCount(), ScreenItemCount);
    for (int i = 0; i < DrawnItemCount(); ++i) {
        const DrawnItemEntry& e = *DrawnItemAt(i);
        const ScreenItemBox& b = ScreenItemTable[i];
        EXPECT_EQ(std::make_tuple(e.left, e.right, e.top, e.bottom, e.staff, e.offset, e.row),
                  std::make_tuple(b.x1, b.x2, b.y1, b.y2, b.staff, b.offset, b.row)) << i;
    }
    // Rows in walk order: both staves of the first system, then of the second.
    ASSERT_EQ(StaffRowCountOfPage(), 4);
    EXPECT_EQ(StaffRowReferenceY(0), 112);
    EXPECT_EQ(StaffRowReferenceY(1), 192);
    EXPECT_EQ(StaffRowReferenceY(2), 312);
    EXPECT_EQ(RowEnds(), (std::vector<std::int32_t>{6, 12, 18, 24}));   // record, 3 notes, bar, break
    const StaffRowGeometryRecord* g = StaffRowGeometryAt(1);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(std::make_tuple(g->left, g->top, g->right, g->bottom, g->labelY),
              std::make_tuple(40, 180, 560, 204, 192));
    EXPECT_EQ(CheckOutputLayout(), "");
    // The page store reads the same table through its services.
    std::int32_t count = 0;
    ASSERT_NE(InstalledScoreServices.drawnItems, nullptr);
    EXPECT_EQ(InstalledScoreServices.drawnItems(&count), OutputLayoutTables.items);
    EXPECT_EQ(count, DrawnItemCount());
    // The staff-name labels are the walk's name rows.
    ASSERT_EQ(InstalledOutputPageLayout.nameLabelCount(), 4);
    EXPECT_EQ(InstalledOutputPageLayout.nameLabelStaff(1), 2);
    EXPECT_EQ(InstalledOutputPageLayout.nameLabelSystem(2), 1);
    EXPECT_EQ(InstalledOutputPageLayout.nameLabelStaff(4), -1);
}

TEST_F(OutputLayout, AnEditKeepsTheTablesAsTheNextMeasuringPassMakesThem)
{
    SetScore();
    InstalledOutputPageLayout.measurePage();
    // The second note of the second staff's first system.
    const int entry = StaffRowEnd(0) + 2;
    ASSERT_EQ(DrawnItemAt(entry)->staff, 2);
    RemoveStreamItem(nullptr, DrawnItemAt(entry)->offset, 2);
    EXPECT_EQ(CheckScoreStreams(), "");
    EXPECT_EQ(CheckOutputLayout(), "");
    const std::vector<Key> edited = Entries();
    const std::vector<std::int32_t> editedEnds = RowEnds();
    EXPECT_EQ(editedEnds, (std::vector<std::int32_t>{6, 11, 17, 23}));

    InstalledOutputPageLayout.measurePage();
    EXPECT_EQ(Entries(), edited);
    EXPECT_EQ(RowEnds(), editedEnds);
}

// Only the output page's walk feeds the editing core: a walk of another page record (the
// handwriting view's) leaves the tables alone.
TEST_F(OutputLayout, WalksOfOtherPagesLeaveTheTablesAlone)
{
    SetScore();
    InstalledOutputPageLayout.measurePage();
    const std::vector<Key> before = Entries();
    StreamBuilder other;
    other.StaffRecord(40, 100).Note({16}).SystemBreak();
    TestPage page({StreamBuilder{}, other});
    StaffWalkCall call;
    call.page = &page.page;
    DrawScoreStaves(call);
    EXPECT_EQ(Entries(), before);
}

} // namespace

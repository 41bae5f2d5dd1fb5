// Brace groups over the staff rows of a page, the queued marks, the brace outline, and a two-staff
// piano page drawn offscreen with its brace and joined bar lines.
#include "RenderTestState.h"   // before Qt's headers, whose macros clash with our names
#include "Canvas.h"
#include "StreamBuilder.h"
#include "render/BraceGroups.h"
#include "render/GlyphTable.h"
#include "render/PageDrawing.h"
#include "render/ScoreCoordinates.h"
#include "render/ScoreDrawingLayer.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "platform/DrawingServices.h"
#include "platform/ScoreFontSet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>

namespace {

// Checks which neighbouring staff rows belong to one brace, and what is drawn for them. The
// grouping functions take a row index, look up its staff and system in the global row tables, and
// compare the staff names on the page or, for unnamed staves, their size flag and line count.
// Marks queued row by row are then drawn as brace polygons into the recording layer. The last test
// runs the whole page drawing on a real canvas and compares the picture with a stored one.
class BraceGroups : public ::testing::Test {
protected:
    // The row tables, line counts and drawing layer are globals shared by the tests, so each test
    // starts from the same state. Five lines everywhere means that a difference in kind comes from
    // the test itself.
    void SetUp() override
    {
        ResetScorePrimitives();
        ResetScoreView();
        OutputZoom = 1.0;
        ClearColumnExtents();
        ResetScoreStreamState();
        ResetBraceGroups();
        for (int s = 0; s < 68; ++s) StaffLineCount[s] = 5;
        page = std::make_unique<PageData>();
        InstallRecordingLayer();
    }
    void TearDown() override
    {
        ResetScoreDrawingLayer();
        ResetScorePrimitives();
        ResetScoreStreamState();
        StaffRowCount = 0;
    }
    // Rows 0.. showing the given staves in the given systems.
    void Rows(std::initializer_list<std::pair<int, int>> rows)
    {
        int r = 0;
        for (auto [staff, system] : rows) {
            StaffRowTables.staff[r] = staff;
            StaffRowTables.system[r] = system;
            ++r;
        }
        // The entry after the last row gets a system number no row uses, so looking one row ahead
        // from the last row never matches a system left by an earlier test.
        StaffRowTables.system[r] = -1;
        StaffRowCount = r;
    }
    // Copies the characters without a terminator, so a new name must be at least as long as the
    // one it replaces; Flute over Piano fits exactly.
    void Name(int staff, const char16_t* name)
    {
        std::u16string n(name);
        std::copy(n.begin(), n.end(), page->staffNames[staff]);
    }
    std::unique_ptr<PageData> page;
};

TEST_F(BraceGroups, UnnamedStavesGroupByTheirKind)
{
    Rows({{1, 0}, {2, 0}});
    // Both staves have five lines here, so the size flag alone keeps them apart. Row 1 shows staff
    // 2: the functions take rows, the flags take staves.
    SmallStaffFlags[2] = 1;
    EXPECT_FALSE(IsStaffBracedWithPrevious(1, page.get()));
    SmallStaffFlags[2] = 0;
    // Line counts need not be equal: 1 and 3 group together, while 1 and 5 do not.
    StaffLineCount[1] = 1;
    StaffLineCount[2] = 3;
    EXPECT_TRUE(IsStaffBracedWithPrevious(1, page.get()));
    StaffLineCount[2] = 5;
    EXPECT_FALSE(IsStaffBracedWithPrevious(1, page.get()));
}

TEST_F(BraceGroups, NamedStavesGroupWithinASystem)
{
    Name(1, u"Piano");
    Name(2, u"Piano");
    // Rows 0 and 1 form the first system, rows 2 and 3 the second. Row 2 follows a row with the
    // same name but starts a new system, so the brace must not reach across.
    Rows({{1, 0}, {2, 0}, {1, 1}, {2, 1}});
    EXPECT_TRUE(IsStaffBracedWithPrevious(1, page.get()));
    EXPECT_FALSE(IsStaffBracedWithPrevious(2, page.get()));   // the next system
    EXPECT_TRUE(IsStaffBracedWithNext(0, page.get()));
    EXPECT_TRUE(IsLastStaffOfBraceGroup(3, page.get()));
    EXPECT_TRUE(IsStaffInBraceGroup(2, page.get()));
    Name(2, u"Flute");
    EXPECT_FALSE(IsStaffBracedWithPrevious(1, page.get()));
    // The first row has no row before it and the last none after it; both must answer false.
    EXPECT_FALSE(IsSameSystemAsPrevious(0, page.get()));
    EXPECT_FALSE(IsSameSystemAsNext(3, page.get()));
}

TEST_F(BraceGroups, AGroupOfThreeDrawsOneBraceFromFirstTopToLastBottom)
{
    Rows({{1, 0}, {2, 0}, {3, 0}});
    StaffGroupMarkQueue queue;
    QueueStaffGroupMark(0, 7, 0, 0, &queue, page.get(), 40, 100, 124);
    QueueStaffGroupMark(1, 7, 0, 0, &queue, page.get(), 40, 170, 194);
    QueueStaffGroupMark(2, 7, 0, 0, &queue, page.get(), 40, 240, 264);
    // Three rows leave two marks, and the last one spans the whole group, from 100 to 264. Both
    // are passed to the drawing, yet only one polygon may come out.
    ASSERT_EQ(queue.size(), 2u);
    EXPECT_EQ(queue.back().top, 100);
    EXPECT_EQ(queue.back().bottom, 264);
    for (const StaffGroupMark& m : queue) DrawStaffGroupBrace(m, page.get(), false);
    int polygons = 0;
    const RecordedCall* brace = nullptr;
    for (const RecordedCall& c : RecordedCalls())
        if (c.name == "FilledPolygon") ++polygons, brace = &c;
    ASSERT_EQ(polygons, 1);
    int top = 1 << 20, bottom = -(1 << 20);
    // The arguments are the point count followed by x, y pairs, so the y values sit at even
    // indexes from 2. As y runs upwards, bottom collects the upper edge, about -182 + 82.3 =
    // -99.7, and top the lower one, about -264.3.
    for (std::size_t i = 2; i < brace->args.size(); i += 2) top = std::min(top, brace->args[i]), bottom = std::max(bottom, brace->args[i]);
    // ±0.227 × 2.21 × span around the group's middle (y upwards on the device).
    EXPECT_NEAR(bottom, -182 + 0.227 * 2.21 * 164, 2);
    EXPECT_NEAR(top, -182 - 0.227 * 2.21 * 164, 2);
}

TEST_F(BraceGroups, BraceOfNoHeightHasOnlyItsConnectingPoints)
{
    DrawBrace(50, -100, 0);
    ASSERT_EQ(RecordedCalls().size(), 1u);
    // The first argument is the number of points; a span of 0 still draws one polygon, of five
    // points.
    EXPECT_EQ(RecordedCalls()[0].args[0], 5);
}

class PianoPage : public render_test::FontTest {
protected:
    PianoPage() : FontTest(1.6) {}
    void SetUp() override
    {
        FontTest::SetUp();
        // The test overwrites the global page, so a full copy is kept and put back before the base
        // class tears down.
        saved = std::make_unique<PageData>(OutputPageData);
    }
    void TearDown() override
    {
        OutputPageData = *saved;
        FontTest::TearDown();
    }
    std::unique_ptr<PageData> saved;
};

StreamBuilder PianoStaff(bool treble)
{
    StreamBuilder b;
    auto n = [](std::vector<int> p, int d, bool down) {
        NoteSpec s;
        s.positions = std::move(p);
        s.duration = d;
        s.down = down;
        return s;
    };
    // The staves start 60 apart and the systems 130 apart: y 60 and 120, then 190 and 250. Both
    // staves get four bars per system, so their bar lines can be joined.
    for (int system = 0; system < 2; ++system) {
        b.StaffRecord(60, treble ? 60 + 130 * system : 120 + 130 * system);
        b.Clef(treble ? 1 : 7).Key(1, true);
        if (system == 0) b.Time(4, 5);
        for (int bar = 0; bar < 4; ++bar) {
            if (treble) {
                b.Beamed({16, 17, 18, 19}).Note(n({14, 16, 18}, 6, true));
            } else {
                b.Note(n({9, 13}, 6, false)).Rest(5).Note(n({12}, 5, false));
            }
            b.Bar(bar == 3 && system == 1 ? 7 : 0);
        }
        b.SystemBreak();
    }
    return b;
}

TEST_F(PianoPage, TwoStavesShareOneBraceAndJoinedBarLines)
{
    // The empty first stream takes index 0, so the two staves are numbers 1 and 2, as in
    // staffNames.
    TestPage p({StreamBuilder{}, PianoStaff(true), PianoStaff(false)}, 640);
    p.page.pageHeight = 330;
    std::u16string piano(u"Piano");
    std::copy(piano.begin(), piano.end(), p.page.staffNames[1]);
    std::copy(piano.begin(), piano.end(), p.page.staffNames[2]);
    // The assignment copies the page, so the height and the names must be set before it.
    OutputPageData = p.page;
    ScorePageCount = 1;
    CurrentScorePage = 1;
    Canvas canvas(1040, 540);
    CurrentDrawContext = canvas.context;
    // View offsets 1, 1 put the page's corner on the view's.
    DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
    canvas.Finish();
    // The context belongs to the local canvas, so the global must not keep pointing to it after
    // the test.
    CurrentDrawContext = nullptr;
    // Two staves in each of two systems.
    EXPECT_EQ(StaffRowCount, 4);
    // The bar line between the staves is inked in the gap (x of the first bar line of the system).
    render_test::ExpectMatchesReference(canvas.image, "piano-page.png", 150);
}

} // namespace

// Measuring a page's content and the automatic page margins: the threshold of the shift, the page
// texts that move with it, and the pages that stay as they are.
#include "EditLayout.h"

#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/PageData.h"
#include "score/PageMargins.h"
#include "score/StaveStreams.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace edit_test {
namespace {

// One page at 254 dpi (a pixel is a tenth of a millimetre), one staff whose label is two
// millimetres wide, and one drawn rectangle inside the staff's box.
class PageMarginsTest : public EditPageTest {
protected:
    void SetUp() override
    {
        EditPageTest::SetUp();
        SetScore({Cat({PageText(5, 400, 200, u"Title"), PageBreak(), End()}),
                  Cat({Clef(1), Note(0, 5, {12}), Bar(), PageBreak(), End()})});
        Seen.margins = true;
        OutputPageData.resolution = 254;
        OutputPageData.pageWidth = 2100;
        OutputPageData.pageHeight = 2970;
        OutputPageData.staffTableCount = 1;
        PlaceStaff(StandardPageMargins.left + 20, StandardPageMargins.top + 127);
        OutputPageData.rectangleCount = 1;
        int32_t* r = OutputPageData.rectangles[0];
        r[0] = 500;
        r[1] = 600;
        r[2] = 500;
        r[3] = 600;
    }
    // Content left = staff left - label width (20), content top = staff top - dpi / 2 (127).
    void PlaceStaff(int left, int top)
    {
        StaffEntry& s = OutputPageData.staves[0];
        s.left = int16_t(left);
        s.top = int16_t(top);
        s.right = int16_t(2100 - 145 - 10);
        s.bottom = int16_t(top + 40);
    }
};

struct ShiftCase {
    int shift;
    int moved;
};

class MarginThresholdTest : public PageMarginsTest, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(MarginThresholdTest, ContentMovesOnlyPastSevenPixels)
{
    PlaceStaff(StandardPageMargins.left + 20 + GetParam().shift, StandardPageMargins.top + 127);
    ApplyAutomaticPageMargins();
    EXPECT_EQ(OutputPageData.pageOffsetX, GetParam().moved);
    EXPECT_EQ(OutputPageData.pageOffsetY, 0);
    EXPECT_EQ(OutputPageData.rectangles[0][0], 500 - GetParam().moved);
    EXPECT_EQ(OutputPageData.rectangles[0][2], 500);
}

INSTANTIATE_TEST_SUITE_P(Shifts, MarginThresholdTest,
                         ::testing::Values(ShiftCase{7, 0}, ShiftCase{8, 8}, ShiftCase{-7, 0}, ShiftCase{-8, -8},
                                           ShiftCase{40, 40}));

TEST_F(PageMarginsTest, APageTextNotDrawnMovesInFifthsOfAMillimetreAndNeverBelowZero)
{
    Layout.count = int16_t(Layout.endItem[Layout.rowCount - 1]);   // the title has no entry
    PlaceStaff(StandardPageMargins.left + 20 + 40, StandardPageMargins.top + 127);
    ApplyAutomaticPageMargins();
    const uint8_t* title = StaveStreamTable.data[0];
    // 400 fifths are 800 pixels; moved by 40 pixels, 760 pixels are 380 fifths.
    EXPECT_EQ(ReadWordLE(title + 3), 380);
    EXPECT_EQ(ReadWordLE(title + 5), 200);

    PlaceStaff(StandardPageMargins.left + 20 + 1000, StandardPageMargins.top + 127);
    OutputPageData.rectangles[0][0] = 3000;
    OutputPageData.rectangles[0][1] = 3100;
    ApplyAutomaticPageMargins();
    EXPECT_EQ(ReadWordLE(title + 3), 0);
}

TEST_F(PageMarginsTest, APageTextNotDrawnKeepsItsPlaceOnTheAxisThatDoesNotMove)
{
    // Stored places whose way through the page's pixels comes back a hair short of themselves at
    // these resolutions; the page moves sideways three times, the texts' heights must stay.
    struct Case {
        int32_t resolution;
        uint16_t y;
    };
    const Case cases[] = {{300, 64}, {300, 117}, {300, 128}, {200, 199}, {400, 43}, {600, 220}};
    Layout.count = int16_t(Layout.endItem[Layout.rowCount - 1]);   // the title has no entry
    for (const Case& c : cases) {
        OutputPageData.resolution = c.resolution;
        OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
        OutputPageData.rectangles[0][0] = 2000;
        OutputPageData.rectangles[0][1] = 2100;
        uint8_t* title = StaveStreamTable.data[0];
        WriteWordLE(title + 3, 400);
        WriteWordLE(title + 5, c.y);
        // The staff's box starts half an inch above it, here right at the top margin.
        const int top = int(StandardPageMargins.top * c.resolution / 254.0 + 0.5) + c.resolution / 2;
        for (int shown = 1; shown <= 3; ++shown) {
            // Far right of the left margin again: the page moves left, never up or down.
            const int32_t before = OutputPageData.pageOffsetX;
            PlaceStaff(400 + 2 * before, top);
            ApplyAutomaticPageMargins();
            ASSERT_GT(OutputPageData.pageOffsetX, before) << c.resolution << " dpi";
            ASSERT_EQ(OutputPageData.pageOffsetY, 0) << c.resolution << " dpi";
            EXPECT_EQ(ReadWordLE(title + 5), c.y) << c.resolution << " dpi, shown " << shown;
        }
    }
}

TEST_F(PageMarginsTest, APageWithoutRectanglesOrWithTheOptionOffStaysAsItIs)
{
    PlaceStaff(StandardPageMargins.left + 20 + 100, StandardPageMargins.top + 127 + 100);
    OutputPageData.rectangleCount = 0;
    ApplyAutomaticPageMargins();
    EXPECT_EQ(OutputPageData.pageOffsetX, 0);

    OutputPageData.rectangleCount = 1;
    Seen.margins = false;
    const int measured = Seen.measures;
    ApplyAutomaticPageMargins();
    RelayoutPage();
    EXPECT_EQ(OutputPageData.pageOffsetX, 0);
    EXPECT_EQ(OutputPageData.pageWidth, 2100);
    EXPECT_EQ(Seen.measures, measured);
}

TEST_F(PageMarginsTest, LabelsAreTwoMillimetresWideUnlessTheNameIsLonger)
{
    int32_t box[4];
    OutputPageData.rectangleCount = 0;
    MeasurePageContent(OutputPageData, box);
    EXPECT_EQ(box[1], StandardPageMargins.left);   // staff left - 20
    EXPECT_EQ(box[0], StandardPageMargins.top);
    std::u16string name = u"Violoncello";
    std::copy(name.begin(), name.end(), OutputPageData.staffNames[1]);
    MeasurePageContent(OutputPageData, box);
    EXPECT_EQ(box[1], StandardPageMargins.left + 20 - int32_t(name.size()) * 254 / 17);

    MeasureScoreContent(OutputPageData, box, true);
    EXPECT_EQ(box[3], 2100 - StandardPageMargins.right);
    EXPECT_EQ(box[2], 2970 - StandardPageMargins.bottom);
}

// The drawing's staff table is made again with the page offset added (MakeDisplayStaffTable); a
// page already moved into its margins then stays where it is, however often it is laid out.
TEST_F(PageMarginsTest, APageInItsMarginsIsNotMovedAgain)
{
    PlaceStaff(StandardPageMargins.left + 20 + 40, StandardPageMargins.top + 127 + 30);
    ApplyAutomaticPageMargins();
    ASSERT_EQ(OutputPageData.pageOffsetX, 40);
    ASSERT_EQ(OutputPageData.pageOffsetY, 30);
    for (int again = 0; again < 2; ++again) {
        PlaceStaff(StandardPageMargins.left + 20 + 40 + 40, StandardPageMargins.top + 127 + 30 + 30);
        ApplyAutomaticPageMargins();
        EXPECT_EQ(OutputPageData.pageOffsetX, 40) << again;
        EXPECT_EQ(OutputPageData.pageOffsetY, 30) << again;
        EXPECT_EQ(OutputPageData.rectangles[0][0], 460) << again;
        EXPECT_EQ(OutputPageData.rectangles[0][2], 470) << again;
    }
}

// The drawing boxes the staves' page breaks and ends, which have no placement entry: a drawn page
// text after them takes its position from its own entry (the text's box on the scan, moved with the
// page), not from the entry as many places on or from its stored baseline.
TEST_F(PageMarginsTest, ADrawnPageTextTakesItsOwnEntryPastTheBoxedPageBreaks)
{
    ASSERT_EQ(Layout.count, 4);   // clef, note, bar line, title
    int32_t pageBreak = -1;
    for (StreamWalk w(StaveStreamTable.data[1], StaveStreamTable.lengths[1], 0); w.More(); w.Next())
        if (w.First() == 0x88) pageBreak = w.Offset();
    ASSERT_GE(pageBreak, 0);
    Layout.items[4] = Layout.items[3];
    Layout.items[3] = DrawnItemEntry{0, 10, 100, 116, 1, pageBreak, 0};
    Layout.count = 5;
    OutputPageData.rectangleCount = 4;
    for (int i : {1, 2})
        std::copy(OutputPageData.rectangles[0], OutputPageData.rectangles[0] + 4, OutputPageData.rectangles[i]);
    int32_t* title = OutputPageData.rectangles[3];
    title[0] = 400, title[1] = 700, title[2] = 300, title[3] = 380;
    PlaceStaff(StandardPageMargins.left + 20 + 40, StandardPageMargins.top + 127);
    ApplyAutomaticPageMargins();
    ASSERT_EQ(OutputPageData.pageOffsetX, 40);
    const uint8_t* item = StaveStreamTable.data[0];
    // Its entry's left and top moved by 40 pixels, in fifths of a millimetre (half a pixel here).
    EXPECT_EQ(ReadWordLE(item + 3), 180);
    EXPECT_EQ(ReadWordLE(item + 5), 150);
}

// The rectangles move by the scan's pixels; the staff rows and the caret are page units, which a
// read page draws at its layout scale (page units per pixel, from its staff spacing). They move by
// the same distance on the drawn page, so the rows stay with their music and the caret with its place.
TEST_F(PageMarginsTest, TheRowsAndTheCaretMoveWithTheMusicAtAnyLayoutScale)
{
    struct Case {
        double scale;
        int32_t referenceY, rowLeft, caretX, caretY;   // 100, 30, 200 and 150 less 30 or 40 x scale
    };
    const Case cases[] = {{1.0, 70, -10, 160, 120}, {0.5, 85, 10, 180, 135}, {1.5, 55, -30, 140, 105}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        LayOutTestPage();
        OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
        OutputPageData.rectangleCount = 1;
        const int32_t content[4] = {500, 600, 500, 600};
        std::copy(content, content + 4, OutputPageData.rectangles[0]);
        PlaceStaff(StandardPageMargins.left + 20 + 40, StandardPageMargins.top + 127 + 30);
        OutputPageData.staves[0].lineSpacing = 6 / c.scale;
        ASSERT_DOUBLE_EQ(PageLayoutScale(OutputPageData), c.scale);
        ASSERT_EQ(Layout.referenceY[0], 100);
        ASSERT_EQ(Layout.geometry[0].left, 30);
        OutputCaret.pageX = 200;
        OutputCaret.pageY = 150;
        ApplyAutomaticPageMargins();
        ASSERT_EQ(OutputPageData.pageOffsetX, 40);
        ASSERT_EQ(OutputPageData.pageOffsetY, 30);
        EXPECT_EQ(Layout.referenceY[0], c.referenceY);
        EXPECT_EQ(Layout.geometry[0].left, c.rowLeft);
        EXPECT_EQ(OutputCaret.pageX, c.caretX);
        EXPECT_EQ(OutputCaret.pageY, c.caretY);
    }
}

// A staff record (text kind 16) is stored in fifths of a millimetre of the scan and takes its place
// from its row, which the drawing keeps in page units: on a read page drawn at a layout scale those
// are not pixels, and the record must come back where the row now stands, not at the scale's
// fraction of it.
TEST_F(PageMarginsTest, AStaffRecordTakesItsRowsPlaceAtAnyLayoutScale)
{
    struct Case {
        double scale;
        int x, y;   // the row at 200, 300 page units, moved by 40 and 30 pixels, in fifths (half pixels)
    };
    const Case cases[] = {{1.0, 80, 135}, {0.5, 180, 285}, {1.5, 46, 85}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        SetScore({Cat({PageBreak(), End()}), Cat({PageText(16, 100, 150, u""), Clef(1), Note(0, 5, {12}), Bar(), PageBreak(), End()})});
        const int record = Entry(1, 0);
        ASSERT_GE(record, 0);
        OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
        OutputPageData.rectangleCount = 1;
        const int32_t content[4] = {500, 600, 500, 600};
        std::copy(content, content + 4, OutputPageData.rectangles[0]);
        PlaceStaff(StandardPageMargins.left + 20 + 40, StandardPageMargins.top + 127 + 30);
        OutputPageData.staves[0].lineSpacing = 6 / c.scale;
        ASSERT_DOUBLE_EQ(PageLayoutScale(OutputPageData), c.scale);
        Layout.geometry[Layout.items[record].row].left = 200;
        Layout.geometry[Layout.items[record].row].top = 300;
        ApplyAutomaticPageMargins();
        ASSERT_EQ(OutputPageData.pageOffsetX, 40);
        ASSERT_EQ(OutputPageData.pageOffsetY, 30);
        const uint8_t* item = StaveStreamTable.data[1];
        ASSERT_EQ(item[0], 0x87);
        EXPECT_EQ(ReadWordLE(item + 3), c.x);
        EXPECT_EQ(ReadWordLE(item + 5), c.y);
    }
}

// A page laid out away from view (printed while another is shown) takes its margins as its showing
// would: its own record, its staves and its page texts move, and a second layout finds nothing
// more to move; the page shown, its texts, the caret and the view stay as they are.
TEST_F(PageMarginsTest, APageLaidOutAwayFromViewMovesAloneIntoItsMargins)
{
    SetScore({Cat({PageText(5, 400, 200, u"One"), PageBreak(), PageText(5, 400, 200, u"Two"), End()}),
              Cat({Clef(1), Note(0, 5, {12}), Bar(), PageBreak(), Clef(1), Note(0, 5, {12}), Bar(), End()})},
             2);
    Layout.count = int16_t(Layout.endItem[Layout.rowCount - 1]);   // the title has no entry
    PlaceStaff(StandardPageMargins.left + 20 + 40, StandardPageMargins.top + 127 + 30);
    const int16_t staffLeft = OutputPageData.staves[0].left, staffTop = OutputPageData.staves[0].top;
    OutputPageData.rectangleCount = 1;
    const int32_t content[4] = {500, 600, 500, 600};
    std::copy(content, content + 4, OutputPageData.rectangles[0]);
    const auto record = std::make_unique<PageData>(OutputPageData);
    const StaffEntry fileStaff = OutputPageData.staves[0];

    // The page shown is the first, which the margins would move as well.
    CurrentScorePage = 1;
    PlaceStaff(StandardPageMargins.left + 20 + 60, StandardPageMargins.top + 127 + 60);
    OutputCaret.pageX = 200;
    OutputCaret.pageY = 150;
    const auto shown = std::make_unique<PageData>(OutputPageData);
    const int redraws = Seen.redraws;
    for (int again = 0; again < 2; ++again) {
        SCOPED_TRACE(again ? "laid out again" : "laid out");
        {
            const PageLayoutAwayFromView away(2, *record, &fileStaff, 1);
            ApplyAutomaticPageMargins();
        }
        EXPECT_EQ(record->pageOffsetX, 40);
        EXPECT_EQ(record->pageOffsetY, 30);
        EXPECT_EQ(record->rectangles[0][0], 460);
        EXPECT_EQ(record->staves[0].left, staffLeft + 40);
        EXPECT_EQ(record->staves[0].top, staffTop + 30);
        const uint8_t* texts = StaveStreamTable.data[0];
        EXPECT_EQ(ReadWordLE(texts + 3), 400) << "the shown page's title";
        const int second = PageStartTable[1][0];
        EXPECT_EQ(ReadWordLE(texts + second + 3), 380) << "the page's own title";
        EXPECT_EQ(std::memcmp(shown.get(), &OutputPageData, sizeof(PageData)), 0) << "the shown page's record";
        EXPECT_EQ(OutputCaret.pageX, 200);
        EXPECT_EQ(OutputCaret.pageY, 150);
        EXPECT_EQ(Seen.redraws, redraws);
    }
}

TEST_F(PageMarginsTest, RelayingOutThePageMeasuresItAgain)
{
    PlaceStaff(StandardPageMargins.left + 20 + 30, StandardPageMargins.top + 127);
    const int measured = Seen.measures;
    RelayoutPage();
    EXPECT_EQ(Seen.measures, measured + 1);
    // The layout pass drew the clef at x 60, left of the staff's label: the content starts there.
    EXPECT_EQ(Layout.items[0].left, 60);
    EXPECT_EQ(OutputPageData.pageOffsetX, 60 - StandardPageMargins.left);
}

} // namespace
} // namespace edit_test

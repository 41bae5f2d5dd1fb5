// Whole pages: the layout passes, the measuring call, redraws during printing, the empty page's
// notice and the print pass's view settings.
#include "RenderTestState.h"
#include "StreamBuilder.h"
#include "render/EditorDrawState.h"
#include "render/GlyphTable.h"
#include "render/OutputLayout.h"
#include "render/PageDrawing.h"
#include "render/PartAbbreviations.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/ScoreZoom.h"
#include "render/StaffWalk.h"
#include "render/SymbolGlyphs.h"
#include "platform/Messages.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "score/OutputWindowState.h"
#include "score/PageMargins.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

class PageDrawing : public render_test::RecordingTest {
protected:
    void SetUp() override
    {
        RecordingTest::SetUp();
        saved = std::make_unique<PageData>(OutputPageData);
    }
    void TearDown() override
    {
        OutputPageData = *saved;
        RecordingTest::TearDown();
    }
    void UsePage(TestPage& p)
    {
        OutputPageData = p.page;
        ScorePageCount = 1;
        CurrentScorePage = 1;
    }
    static StreamBuilder Staff()
    {
        StreamBuilder b;
        b.StaffRecord(40, 100);
        NoteSpec n;
        b.Note(n).Note(n).Bar().SystemBreak();
        return b;
    }
    static bool TextStartingWith(TCHAR first)
    {
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == "Text" && c.args[2] == first) return true;
        return false;
    }
    std::unique_ptr<PageData> saved;
};

TEST_F(PageDrawing, ScreenPageRunsALayoutPassAndAFinalPass)
{
    TestPage p({StreamBuilder{}, Staff()});
    UsePage(p);
    // A page drawn for the first time lays out its columns and its system afresh; a redraw of the
    // same page keeps that layout.
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    EXPECT_GT(ScorePageLayoutPasses, 2);
    EXPECT_LE(ScorePageLayoutPasses, 10);
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    EXPECT_EQ(ScorePageLayoutPasses, 2);
    EXPECT_EQ(OutputStaffNameCount, 1);
    EXPECT_GT(ScreenItemCount, 3);
    EXPECT_FALSE(MeasuringPass);
}

// Stored positions are in 1/127 inch and attached offsets in 1/50.8 inch: on a scanned page they
// land at the page's own pixels, whatever its resolution. A page with no resolution draws a stored
// unit as one page unit.
TEST_F(PageDrawing, StoredPositionsAndOffsetsLandAtThePagesPixels)
{
    struct Case {
        int dpi;
        int titleX, titleY;   // the page text at (127, 254): an inch across, two down
        int staffLeft;        // the staff record's x of 40
        int offsetX, offsetY; // an attached text 10 right of and 10 below its twin
    };
    for (const Case& c : {Case{300, 300, 600 + 13, 94, 59, 59}, Case{600, 600, 1200 + 13, 189, 118, 118},
                          Case{254, 254, 508 + 13, 80, 50, 50}, Case{0, 127, 254 + 13, 40, 10, 10}}) {
        StreamBuilder staff;
        NoteSpec n;
        staff.StaffRecord(40, 127).PageText(5, 127, 254, u"Title").Note(n);
        staff.RelativeText(0, 0, 0, u"K").RelativeText(0, 10, -10, u"W").Note(n).Bar().SystemBreak();
        TestPage p({StreamBuilder{}, staff}, 3000);
        p.page.resolution = c.dpi;
        UsePage(p);
        RecordedCalls().clear();
        DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);   // view origin at the page's corner
        const RecordedCall *title = nullptr, *twin = nullptr, *moved = nullptr;
        for (const RecordedCall& call : RecordedCalls()) {
            if (call.name != "Text") continue;
            if (call.text == u"Title") title = &call;
            if (call.text == u"K") twin = &call;
            if (call.text == u"W") moved = &call;
        }
        ASSERT_TRUE(title && twin && moved) << c.dpi;
        EXPECT_EQ(title->args[0], c.titleX) << c.dpi;
        EXPECT_EQ(title->args[1], c.titleY) << c.dpi;
        EXPECT_EQ(StaffRowTables.left[0], c.staffLeft) << c.dpi;
        EXPECT_EQ(moved->args[0] - twin->args[0], c.offsetX) << c.dpi;
        EXPECT_EQ(moved->args[1] - twin->args[1], c.offsetY) << c.dpi;
    }
}

// The page size is kept in tenths of a millimetre: a scanned page's box, its staves' length and
// the fit of the page to the window come out in the page's own pixels, whatever its resolution.
TEST_F(PageDrawing, PageSizeInTenthsOfAMillimetreIsDrawnInThePagesPixels)
{
    struct Case {
        int dpi, width, height;   // tenths of a millimetre (no resolution: page units)
        int pixelsWide, pixelsHigh;
    };
    for (const Case& c : {Case{300, 508, 254, 600, 300}, Case{600, 254, 127, 600, 300},
                          Case{254, 600, 300, 600, 300}, Case{0, 600, 300, 600, 300}}) {
        TestPage p({StreamBuilder{}, Staff()}, c.width);
        p.page.resolution = c.dpi;
        p.page.pageHeight = c.height;
        UsePage(p);
        RecordedCalls().clear();
        DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
        // The staff runs to 40 units short of the page's right edge.
        EXPECT_EQ(StaffRowTables.right[0], c.pixelsWide - 40) << c.dpi;
        // The ground fills the page box (one view pixel wider), the frame starts at its right edge.
        bool box = false, rightOfPage = false;
        for (const RecordedCall& call : RecordedCalls()) {
            if (call.name != "FilledRect") continue;
            box |= call.args == std::vector<int>{0, 0, c.pixelsWide + 1, -c.pixelsHigh};
            rightOfPage |= call.args[0] == c.pixelsWide && call.args[1] == 0;
        }
        EXPECT_TRUE(box) << c.dpi;
        EXPECT_TRUE(rightOfPage) << c.dpi;
        EXPECT_DOUBLE_EQ(OutputPageWidth(), c.pixelsWide) << c.dpi;
        EXPECT_DOUBLE_EQ(OutputPageHeight(), c.pixelsHigh) << c.dpi;
    }
}

TEST_F(PageDrawing, MeasuringCallDrawsNothingAndEndsTheMeasuringPass)
{
    TestPage p({StreamBuilder{}, Staff()});
    UsePage(p);
    MeasuringPass = true;
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    for (const RecordedCall& c : RecordedCalls()) EXPECT_EQ(c.name, "Colour");   // colours are chosen, nothing drawn
    EXPECT_FALSE(MeasuringPass);
    EXPECT_EQ(OutputStaffNameCount, 1);
    EXPECT_GT(ScreenItemCount, 3);
}

TEST_F(PageDrawing, RefittingThatNeverSettlesStopsAtTenPasses)
{
    TestPage p({StreamBuilder{}, Staff()});
    UsePage(p);
    NoteGroupsNeedRefitting = true;
    ThePageDrawingHooks.refitNoteGroupsOnPage = [](int) { return true; };
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    EXPECT_EQ(ScorePageLayoutPasses, 10);
    EXPECT_FALSE(NoteGroupsNeedRefitting);
}

// A screen drawing takes one pass more than a measuring one; the bars are tidied until a tidy-up
// moves nothing either way, so a page shown and a page only measured hold the same music.
TEST_F(PageDrawing, TheBarsAreTidiedAlikeOnScreenAndWhileMeasuring)
{
    static int tidyUps = 0, moves = 0;
    ThePageDrawingHooks.refitNoteGroupsOnPage = [](int) {
        ++tidyUps;
        return tidyUps <= moves;
    };
    for (const int moving : {0, 1, 2}) {
        for (const bool measuring : {false, true}) {
            TestPage p({StreamBuilder{}, Staff()});
            UsePage(p);
            tidyUps = 0;
            moves = moving;
            NoteGroupsNeedRefitting = true;
            MeasuringPass = measuring;
            DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
            EXPECT_EQ(tidyUps, moving + 1) << moving << (measuring ? " measuring" : " on screen");
            EXPECT_FALSE(NoteGroupsNeedRefitting);
        }
    }
}

TEST_F(PageDrawing, ScreenRedrawDuringPrintingIsDropped)
{
    TestPage p({StreamBuilder{}, Staff()});
    UsePage(p);
    PrintPass = true;
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    EXPECT_TRUE(RecordedCalls().empty());
    EXPECT_EQ(ScorePageLayoutPasses, 0);
}

TEST_F(PageDrawing, PrintingClearsTheViewSettingsForThePageOnly)
{
    TestPage p({StreamBuilder{}, Staff()});
    UsePage(p);
    ShowBadTiming = true;
    ShowVoiceNumbers = true;
    static bool rhythmMarks = false;
    rhythmMarks = false;
    ThePageDrawingHooks.drawRhythmErrorBars = [] { rhythmMarks = true; };
    DrawScorePage(0, 0, nullptr, nullptr, true, nullptr);
    EXPECT_FALSE(rhythmMarks);
    EXPECT_TRUE(ShowBadTiming);
    EXPECT_TRUE(ShowVoiceNumbers);
    EXPECT_EQ(ScorePageLayoutPasses, 1);
    SetPrintPass(false);
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    EXPECT_TRUE(rhythmMarks);
}

TEST_F(PageDrawing, PageWithoutStavesShowsTheNotice)
{
    TestPage p({StreamBuilder{}});
    UsePage(p);
    OutputPageData.staffCount = 0;
    OutputStaffNameCount = 3;
    static int layouts = 0;
    layouts = 0;
    ThePageDrawingHooks.computeStaffNameLayout = [] { ++layouts; };
    DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
    EXPECT_EQ(OutputStaffNameCount, 0);
    EXPECT_EQ(layouts, 1);
    TCHAR text[257] = {};
    ASSERT_TRUE(getMessage("ER_cledit", text, 256));
    EXPECT_TRUE(TextStartingWith(text[0]));
}

// A one-staff melody in two systems, named "Flute", as the program shows it: the page has no
// placement table.
class MelodyPage : public PageDrawing {
protected:
    void SetUp() override
    {
        PageDrawing::SetUp();
        StreamBuilder staff;
        for (int system = 0; system < 2; ++system) {
            staff.StaffRecord(60, 120 + 160 * system);
            staff.Clef(1).Key(1, true);
            if (system == 0) staff.Time(4, 5);
            staff.Beamed({14, 15, 16, 17}).Note({18}, 5).Bar().SystemBreak();
        }
        page = std::make_unique<TestPage>(std::vector<StreamBuilder>{StreamBuilder{}, staff});
        UsePage(*page);
        OutputPageData.pageHeight = 420;
        const std::u16string name = u"Flute";
        std::copy(name.begin(), name.end(), OutputPageData.staffNames[1]);
    }
    void TearDown() override
    {
        ShadeUnhighlightedMusic = false;
        CurrentStaffRow = -1;
        PageDrawing::TearDown();
    }
    // Texts and glyphs painted on the page (not the notice above it), with the palette colour each
    // was painted in.
    struct Painted {
        std::u16string text;
        int y, colour;
    };
    static std::vector<Painted> PaintedTexts()
    {
        std::vector<Painted> out;
        int colour = -1;
        for (const RecordedCall& c : RecordedCalls()) {
            if (c.name == "Colour") colour = c.args[0];
            else if (c.name == "Text" && c.args[1] > 0) out.push_back({c.text, c.args[1], colour});
        }
        return out;
    }
    static int Count(const std::vector<Painted>& painted, const std::u16string& text)
    {
        return int(std::count_if(painted.begin(), painted.end(), [&](const Painted& p) { return p.text == text; }));
    }
    std::unique_ptr<TestPage> page;
};

// Every redraw enters the page's name rows afresh: the first system shows the full name, the
// second the abbreviation, never both on one row, however often the window is painted.
TEST_F(MelodyPage, RedrawnPageShowsEachRowsNameOnce)
{
    const std::u16string abbreviation = GetPartAbbreviation(1);
    ASSERT_FALSE(abbreviation.empty());
    for (int redraw = 0; redraw < 3; ++redraw) {
        RecordedCalls().clear();
        DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
        EXPECT_EQ(OutputStaffNameCount, 2) << redraw;
        const std::vector<Painted> painted = PaintedTexts();
        ASSERT_EQ(Count(painted, u"Flute"), 1) << redraw;
        ASSERT_EQ(Count(painted, abbreviation), 1) << redraw;
        for (const Painted& p : painted) {
            if (p.text == u"Flute") {
                EXPECT_LT(p.y, 200);   // the first system
            }
            if (p.text == abbreviation) {
                EXPECT_GT(p.y, 200);   // the second
            }
        }
    }
}

// "Shade unhighlighted music" greys the rows around the edited one; with no row being edited
// nothing is highlighted, and the whole page is black.
TEST_F(MelodyPage, MusicIsShadedOnlyAroundTheEditedRow)
{
    ShadeUnhighlightedMusic = true;
    struct Case {
        int row, firstSystem, secondSystem;
    } cases[] = {{-1, 7, 7}, {-2, 7, 7}, {1, 3, 7}, {0, 7, 3}};
    for (const Case& c : cases) {
        CurrentStaffRow = c.row;
        RecordedCalls().clear();
        DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
        const std::vector<Painted> painted = PaintedTexts();
        ASSERT_GT(painted.size(), 10u);
        for (const Painted& p : painted)
            EXPECT_EQ(p.colour, p.y < 200 ? c.firstSystem : c.secondSystem)
                << "row " << c.row << " text " << int(p.text[0]) << " at " << p.y;
    }
    ShadeUnhighlightedMusic = false;
    CurrentStaffRow = 1;
    RecordedCalls().clear();
    DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
    for (const Painted& p : PaintedTexts()) EXPECT_EQ(p.colour, 7);
}

// The calls from the first colour change to `index` on: the colour itself first.
std::vector<RecordedCall> CallsFromColour(int index, std::size_t skip = 0)
{
    const auto& calls = RecordedCalls();
    for (std::size_t i = 0; i < calls.size(); ++i)
        if (calls[i].name == "Colour" && calls[i].args[0] == index && skip-- == 0)
            return std::vector<RecordedCall>(calls.begin() + static_cast<long>(i), calls.end());
    return {};
}

TEST(HighlightBand, ChannelsStepFromWhiteToTheGround)
{
    const struct {
        int i, g, expected;
    } cases[] = {{0, 0, 255}, {0, 244, 255}, {11, 244, 244}, {11, 0, 0}, {5, 200, 230}, {6, 100, 170}};
    for (const auto& c : cases) EXPECT_EQ(HighlightBandChannel(c.i, c.g), c.expected) << c.i << " " << c.g;
}

class EditedPage : public PageDrawing {
protected:
    void SetUp() override
    {
        PageDrawing::SetUp();
        page = std::make_unique<TestPage>(std::vector<StreamBuilder>{StreamBuilder{}, Staff()});
        UsePage(*page);
        OutputPageData.pageHeight = 400;
        DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);   // lays the row out
        OutputPageData.rectangleCount = 1;                          // a page with placements
        HeaderMargin = 80;                                          // a score is shown
        RecordedCalls().clear();
    }
    std::unique_ptr<TestPage> page;
};

TEST_F(EditedPage, CurrentRowIsFilledInsideItsBand)
{
    CurrentStaffRow = 0;
    DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
    const std::vector<RecordedCall> calls = CallsFromColour(0);
    ASSERT_GE(calls.size(), 2u);
    ASSERT_EQ(calls[1].name, "FilledRect");
    EXPECT_EQ(calls[1].args[2], 600 - 2);   // from x = 2, two view pixels narrower than the page
    EXPECT_EQ(calls[1].args[3], StaffRowTop[0] - StaffRowBottom[0]);
    // Twelve strips above and twelve below go before it, in the ground's shades.
    int strips = 0;
    for (const RecordedCall& c : RecordedCalls()) {
        if (c.name == "Colour" && c.args[0] == 0) break;
        strips += c.name == "FilledRect" && (c.args[3] == -2 || c.args[3] == 2);
    }
    EXPECT_EQ(strips, 24);
}

TEST_F(EditedPage, SelectionBoxKeepsItsCornersOpen)
{
    EditorDrawState.selectionBoxShown = true;
    OutputCaret.viewLeft = 100, OutputCaret.viewRight = 200, OutputCaret.viewTop = 50, OutputCaret.viewBottom = 80;
    DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
    const std::vector<RecordedCall> calls = CallsFromColour(EditorDrawState.selectionColour);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[1].args, (std::vector<int>{100, -51, 100, -28}));   // full width, top and bottom one pixel in
    EXPECT_EQ(calls[2].args, (std::vector<int>{101, -50, 98, -30}));    // full height, sides one pixel in
    EXPECT_TRUE(CallsFromColour(EditorDrawState.cursorColour).empty());
}

TEST_F(EditedPage, InsertionCursorStandsOnTheCurrentRow)
{
    CurrentStaffRow = 0;
    OutputCaret.row = 0;   // the caret was put on that row, at page x 120 (its view box there too)
    OutputCaret.pageX = OutputCaret.viewLeft = 120;
    DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
    const std::vector<RecordedCall> calls = CallsFromColour(EditorDrawState.cursorColour);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1].args, (std::vector<int>{120, 2 - StaffRowTop[0], 3, StaffRowTop[0] - StaffRowBottom[0] + 4}));
    RecordedCalls().clear();
    EditorDrawState.rubberBandDragging = true;   // no cursor while a rubber band is dragged
    DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
    EXPECT_TRUE(CallsFromColour(EditorDrawState.cursorColour).empty());
}

// The automatic margins move the page's music, and the caret's page point with it, by what the
// music stands off the margins: the cursor moves along, to where the next item goes in.
TEST_F(EditedPage, TheInsertionCursorMovesWithTheMarginsToWhereTheCaretInserts)
{
    InstallRendererPageLayout();
    OutputPageData.resolution = 300;
    struct Case {
        const char* what;
        int contentLeft;   // the scan's pixels; the left margin is 171 of them
    } cases[] = {
        {"music right of the margin", 600},
        {"music left of the margin", 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
        OutputPageData.rectangleCount = 1;
        const std::int32_t box[4] = {c.contentLeft, c.contentLeft + 40, 500, 540};
        std::copy(box, box + 4, OutputPageData.rectangles[0]);
        DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);   // the rows as the page stands
        // A click put the caret at page x 800 of the first row, its view box at the same point.
        CurrentStaffRow = OutputCaret.row = 0;
        OutputCaret.pageX = 800;
        OutputCaret.viewLeft = OutputCaret.viewRight = 800;
        ApplyAutomaticPageMargins();
        ASSERT_NE(OutputCaret.pageX, 800) << "the margins moved nothing";
        RecordedCalls().clear();
        DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
        const std::vector<RecordedCall> calls = CallsFromColour(EditorDrawState.cursorColour);
        ASSERT_GE(calls.size(), 2u);
        EXPECT_EQ(calls[1].args[0], OutputCaret.pageX);
    }
    ResetOutputPageLayout();
}

// The melody's two rows on a page with placements, where the editing shows its cursor: the caret
// on one row, the pointer anywhere.
class TwoRowPage : public MelodyPage {
protected:
    void SetUp() override
    {
        MelodyPage::SetUp();
        DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);   // lays the rows out
        OutputPageData.rectangleCount = 1;
        HeaderMargin = 80;
    }
};

TEST_F(TwoRowPage, TheInsertionCursorStaysWhereTheCaretWasPutWhereverThePointerGoes)
{
    ASSERT_EQ(StaffRowCount, 2);
    constexpr int None = -9;
    struct Case {
        const char* what;
        int caretRow, pointerRow;
        int cursorRow;   // None: no cursor
        bool atStaffStart;
    } cases[] = {
        {"the pointer on the caret's row", 0, 0, 0, false},
        {"the pointer on the other row", 0, 1, 0, false},
        {"the pointer on the first row, the caret on the second", 1, 0, 1, false},
        {"the pointer off every row", 1, -1, 1, false},
        {"a caret not put on this page: the first staff's start", -1, 1, 0, true},
        {"a caret outside the staves", -2, 0, None, false},
    };
    for (const Case& c : cases) {
        OutputCaret.row = c.caretRow;
        OutputCaret.pageX = OutputCaret.viewLeft = 120;
        CurrentStaffRow = c.pointerRow;
        RecordedCalls().clear();
        DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
        const std::vector<RecordedCall> calls = CallsFromColour(EditorDrawState.cursorColour);
        if (c.cursorRow == None) {
            EXPECT_TRUE(calls.empty()) << c.what;
            continue;
        }
        ASSERT_GE(calls.size(), 2u) << c.what;
        const int r = c.cursorRow, x = c.atStaffStart ? StaffRowGeometry[0].left : 120;
        if (c.atStaffStart) {
            EXPECT_NE(x, 120) << "the staff's start must tell itself from the caret's x";
        }
        EXPECT_EQ(calls[1].args, (std::vector<int>{x, 2 - StaffRowTop[r], 3, StaffRowTop[r] - StaffRowBottom[r] + 4}))
            << c.what;
    }
}

TEST_F(EditedPage, RubberBandIsOutlinedInTheExclusiveOrColour)
{
    Wimp_SetUpColourTable();
    EditorDrawState.rubberBandDragging = true;
    const std::int32_t band[4] = {10, 60, 20, 50};
    std::copy(band, band + 4, EditorDrawState.rubberBand);
    DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
    ASSERT_FALSE(RecordedCalls().empty());
    const RecordedCall& last = RecordedCalls().back();
    EXPECT_EQ(last.name, "RectOutline");
    EXPECT_EQ(last.args, (std::vector<int>{10, -20, 50, -30, 2}));
    EXPECT_EQ(CurrentDrawColour.red, WimpColourTable[1].red ^ WimpColourTable[9].red);
    EXPECT_EQ(CurrentDrawColour.blue, WimpColourTable[1].blue ^ WimpColourTable[9].blue);
}

TEST_F(EditedPage, PerformanceHeaderNamesThePageAndMapsTheRowsOnScreen)
{
    PerformanceModeOn = true;
    OutputPageData.imageWidth = 300, OutputPageData.imageHeight = 600;
    EditorDrawState.performanceFirstRow = 0, EditorDrawState.performanceLastRow = 0;
    DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
    TCHAR pageWord[32] = {};
    ASSERT_TRUE(getMessage("MGS_PAGE_", pageWord, 32));
    bool header = false, map = false, rowOnScreen = false;
    const auto& calls = RecordedCalls();
    for (std::size_t i = 0; i < calls.size(); ++i) {
        header |= calls[i].name == "Text" && calls[i].args == std::vector<int>{2, 25, int(pageWord[0])};
        map |= calls[i].name == "RectOutline" && calls[i].args == std::vector<int>{2, -34, 37, -75, 1};
        if (calls[i].name == "MoveTo" && calls[i].args == std::vector<int>{6, -38} && i > 0)
            rowOnScreen |= calls[i - 1].name == "Colour" && calls[i - 1].args[0] == 7;
    }
    EXPECT_TRUE(header);
    EXPECT_TRUE(map);
    EXPECT_TRUE(rowOnScreen);
}

TEST_F(EditedPage, PerformanceModeMarksTheBarBeingPlayed)
{
    page = std::make_unique<TestPage>(std::vector<StreamBuilder>{
        StreamBuilder{}, [] {
            StreamBuilder b;
            b.StaffRecord(40, 100);
            NoteSpec n;
            b.Note(n).Bar().Note(n).Note(n).Bar().Note(n).SystemBreak();
            return b;
        }()});
    UsePage(*page);
    OutputPageData.rectangleCount = 1;
    PerformanceModeOn = true;
    PlaybackDrawHooks.isPlaybackActive = [](bool) { return true; };
    PlaybackDrawHooks.followPosition = [](std::int32_t* system, std::int32_t* bar) {
        *system = 0, *bar = 1;
        return true;
    };
    PlaybackDrawHooks.staffPlays = [](int staff) { return staff == 1; };
    DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);   // the item boxes of this page
    std::vector<ScreenItemBox> bars;
    for (int i = 0; i < ScreenItemCount; ++i)
        if (ScreenItemTable[i].staff == 1 && IsBarLineItem(page->streams[1][ScreenItemTable[i].offset]))
            bars.push_back(ScreenItemTable[i]);
    ASSERT_EQ(bars.size(), 2u);
    RecordedCalls().clear();
    DrawScorePage(1, 1, nullptr, nullptr, false, nullptr);
    const std::vector<RecordedCall> calls = CallsFromColour(1);
    ASSERT_GE(calls.size(), 2u);
    ASSERT_EQ(calls[1].name, "FilledRect");
    EXPECT_EQ(calls[1].args[2], bars[1].x2 - bars[0].x1);   // from the opening to the closing bar line
    EXPECT_EQ(calls[1].args[3], StaffRowTop[0] - StaffRowBottom[0]);
}

} // namespace

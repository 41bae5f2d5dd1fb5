// Window drawing dispatch, the handwriting view's paint entry and the output image view.
#include "RenderTestState.h"   // before Qt's headers, whose macros clash with our names
#include "Canvas.h"
#include "RecordingLayer.h"
#include "StreamBuilder.h"
#include "render/GlyphTable.h"
#include "render/HandwritingView.h"
#include "render/OutputImageView.h"
#include "render/PageDrawing.h"
#include "render/ScoreCoordinates.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreView.h"
#include "render/WindowDrawing.h"
#include "platform/DrawPrimitives.h"
#include "platform/DrawingServices.h"
#include "platform/ScoreFontSet.h"
#include "platform/Messages.h"
#include "platform/WindowLayer.h"
#include "score/OutputPageLayout.h"
#include "score/OutputWindowState.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The hook lambdas in these tests capture nothing, so they report through this one list, which
// outlives a single test. Enter empties it; a test that draws several times and wants separate
// counts clears it itself.
std::vector<std::string>& Called()
{
    static std::vector<std::string> calls;
    return calls;
}

// The windows' handles and drawing hooks the tests here start from and leave behind; the score
// services are kept and given back.
struct WindowState {
    // Has to run before a test installs its hooks, since the resets would drop them. The score
    // services are copied here, before a test replaces a member, so that Leave can put the former
    // set back.
    void Enter()
    {
        ResetWindowHandles();
        ResetWindowDrawing();
        ResetPageDrawing();
        ResetOutputImageView();
        HandwritingViewHooks = HandwritingViewClients{};
        services = InstalledScoreServices;
        // Set after ResetWindowHandles, which would otherwise undo them. The numbers differ from
        // one another, so a dispatch by handle can reach one window only; the 5 used in a test
        // below matches none of them.
        OutputWindow = 20, ScannedWindow = 21, HandwritingWindow = 22, OutputImageWindow = 23;
        ViewPagesWindow = 24, DetailWindow = 25, RhythmErrorWindow = 26;
        Called().clear();
    }
    // Needs an Enter before it: without one, services is still default-made and would replace the
    // installed ones. The output window state is reset here and not in Enter, so each test clears
    // it for the next.
    void Leave()
    {
        InstalledScoreServices = services;
        ResetWindowHandles();
        ResetWindowDrawing();
        ResetPageDrawing();
        ResetOutputImageView();
        ResetOutputWindowState();
        HandwritingViewHooks = HandwritingViewClients{};
    }
    ScoreServices services;
};

// Sends drawing through the recording layer, so the tests read what was drawn from RecordedCalls
// instead of looking at pixels. Hooks take the place of the other windows' drawings and log to
// Called.
class WindowDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        windows.Enter();
        ResetScorePrimitives();
        ResetScoreView();
        ResetScoreStreamState();
        InstallRecordingLayer();
    }
    void TearDown() override
    {
        ResetScoreDrawingLayer();
        windows.Leave();
        ResetScorePrimitives();
        ResetScoreView();
        ResetScoreStreamState();
    }
    // Looks for the message's first character at exactly this position. A Text call holds x, y and
    // one character code, so that character is enough to place the message. A message that
    // getMessage can't give counts as not drawn.
    static bool TextAt(int x, int y, const char* key)
    {
        // One element longer than the limit passed to getMessage, and zero-filled, so the text
        // stays terminated even when 256 characters are written.
        TCHAR text[257] = {};
        if (!getMessage(key, text, 256)) return false;
        for (const RecordedCall& c : RecordedCalls())
            if (c.name == "Text" && c.args == std::vector<int>{x, y, int(text[0])}) return true;
        return false;
    }
    WindowState windows;
};

TEST_F(WindowDrawing, EachWindowGoesToItsOwnDrawing)
{
    WindowDrawingHooks.drawScannedPage = [](std::int32_t, std::int32_t, DrawContext*, IntRect&) {
        Called().push_back("scanned");
    };
    WindowDrawingHooks.drawPageManager = [](std::int32_t, std::int32_t, DrawContext*, IntRect&, int mode) {
        Called().push_back("pages " + std::to_string(mode));
    };
    WindowDrawingHooks.drawDetailView = [](std::int32_t x, std::int32_t y) {
        Called().push_back("detail " + std::to_string(x) + " " + std::to_string(y));
    };
    WindowDrawingHooks.drawRhythmErrorList = [](std::int32_t, std::int32_t, DrawContext*, IntRect&) {
        Called().push_back("rhythm");
    };
    HandwritingViewHooks.paintRows = [](std::int32_t, std::int32_t) { Called().push_back("handwriting"); };
    // Six calls give five log entries, because 5 is no window's handle and reaches none of the
    // hooks. The detail entry also proves that the 3 and 4 given to DrawWindowContent arrive in
    // that order.
    const window_handle windows[] = {ScannedWindow, ViewPagesWindow, DetailWindow, RhythmErrorWindow,
                                     HandwritingWindow, 5};
    for (window_handle w : windows) {
        // The order is top, left, bottom, right, so this spans x 20 to 220 and y 10 to 110. It is
        // built anew for each window, since a drawing gets it by reference and may change it.
        IntRect rect{10, 20, 110, 220};
        DrawWindowContent(w, 3, 4, nullptr, rect);
    }
    EXPECT_EQ(Called(), (std::vector<std::string>{"scanned", "pages 3", "detail 3 4", "rhythm", "handwriting"}));
    // The update box keeps x and negates y, for an axis that points up: top 10 becomes negTop -10
    // and bottom 110 becomes negBottom -110.
    EXPECT_EQ(CurrentUpdateBox.left, 20);
    EXPECT_EQ(CurrentUpdateBox.right, 220);
    EXPECT_EQ(CurrentUpdateBox.negBottom, -110);
    EXPECT_EQ(CurrentUpdateBox.negTop, -10);
}

TEST_F(WindowDrawing, OutputWindowDrawsTheScorePage)
{
    IntRect rect{0, 0, 300, 400};
    DrawWindowContent(OutputWindow, 1, 1, nullptr, rect);
    // No score page: the ground and the notice that there is nothing to edit.
    bool notice = false;
    TCHAR text[257] = {};
    ASSERT_TRUE(getMessage("ER_cledit", text, 256));
    // The position is left open: a Text call anywhere with the message's first character is
    // enough.
    for (const RecordedCall& c : RecordedCalls()) notice |= c.name == "Text" && c.args[2] == text[0];
    EXPECT_TRUE(notice);
}

TEST_F(WindowDrawing, SixteenBitRectangleComesBackAsTheDrawingLeftIt)
{
    // The hook moves bottom from 200 to 90 in the rectangle it is handed. That change has to reach
    // both the caller's Rect and the returned one, while right, which the hook leaves alone, keeps
    // its 300.
    WindowDrawingHooks.drawScannedPage = [](std::int32_t, std::int32_t, DrawContext*, IntRect& r) { r.bottom = 90; };
    Rect rect;
    rect.top = 5, rect.left = 6, rect.bottom = 200, rect.right = 300;
    const Rect back = RedrawOutputWindow(ScannedWindow, 0, 0, nullptr, rect);
    EXPECT_EQ(rect.bottom, 90);
    EXPECT_EQ(back.bottom, 90);
    EXPECT_EQ(rect.right, 300);
}

TEST_F(WindowDrawing, TypesetViewDrawsOnTheRectangleItselfTheRowsOnACopy)
{
    // Static, so the lambda can read it without a capture; changing it between the two paints
    // switches the view without installing the hook again.
    static bool typeset = false;
    HandwritingViewHooks.isTypesetView = [] { return typeset; };
    HandwritingViewHooks.paintTypesetView = [](std::int32_t, std::int32_t) { Called().push_back("typeset"); };
    HandwritingViewHooks.prepareHandwritingPaint = [](std::int32_t w, std::int32_t h) {
        Called().push_back(std::to_string(w) + "x" + std::to_string(h));
    };
    typeset = true;
    // Both edges belong to the rectangle: 199 - 0 + 1 is 200 wide and 99 - 0 + 1 is 100 high,
    // hence "200x100" in the log.
    IntRect rect{0, 0, 99, 199};
    DrawWindowContent(HandwritingWindow, 7, 8, nullptr, rect);
    typeset = false;
    DrawWindowContent(HandwritingWindow, 7, 8, nullptr, rect);
    // Preparation runs once per paint and comes before the typeset view. The second paint logs its
    // size alone, as this test sets no paintRows hook to report the rows.
    EXPECT_EQ(Called(), (std::vector<std::string>{"200x100", "typeset", "200x100"}));
    EXPECT_FALSE(IsPrintPass());
}

TEST_F(WindowDrawing, HandwritingAreaModesAndTheViewExtent)
{
    static int mode = 0;
    static std::int32_t extent = 0;
    HandwritingViewHooks.handwritingAreaMode = [] { return mode; };
    HandwritingViewHooks.inkAreaHeight = [] { return std::int32_t(300); };
    HandwritingViewHooks.canvasButtonBarHeight = [] { return std::int32_t(40); };
    HandwritingViewHooks.rowGap = [] { return std::int32_t(25); };
    HandwritingViewHooks.updateViewExtent = [](std::int32_t, std::int32_t h) { extent = h; };
    // In modes 0 and 1 the area lies below the score and the extent is ink height plus button bar,
    // 300 + 40 = 340. In modes 2 and 3 two row gaps come on top, 340 + 2 × 25 = 390.
    const struct {
        int mode;
        bool below;
        std::int32_t extent;
    } cases[] = {{0, true, 340}, {1, true, 340}, {2, false, 390}, {3, false, 390}};
    for (const auto& c : cases) {
        mode = c.mode;
        EXPECT_EQ(IsHandwritingAreaBelowScore(), c.below) << c.mode;
        // The extent is written by the updateViewExtent hook during this call, so it can only be
        // compared afterwards.
        DrawHandwritingView(0, 0, nullptr, IntRect{0, 0, 10, 10});
        EXPECT_EQ(extent, c.extent) << c.mode;
    }
}

// Adds a page image of 100 by 50 and a layout with one item. No image is really rendered: a hook
// logs where it would go and whether an item is selected. A test picks the image kind, draws, and
// then reads that log and the recorded calls.
class ImageView : public WindowDrawing {
protected:
    void SetUp() override
    {
        // Comes first because it resets the image view's hooks and would remove the ones installed
        // below.
        WindowDrawing::SetUp();
        OutputZoom = 1.0;
        OutputViewState.pageWidthView = 400;
        ImageKind() = OutputPageImage::None;
        // The kind is read when the hook is called, so a test can still choose it after SetUp.
        OutputImageViewHooks.pageImage = [](OutputPageImage* out) {
            out->kind = ImageKind();
            out->width = 100, out->height = 50;
            return true;
        };
        // Logs x, y, the horizontal scale in hundredths (1.0 reads as 100) and whether the image
        // is drawn without a selection. The vertical scale is not logged.
        OutputImageViewHooks.renderPageImage = [](std::int32_t x, std::int32_t y, double sx, double, bool none) {
            Called().push_back(std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(int(sx * 100)) +
                               (none ? " none" : " selected"));
        };
        // One drawn item (a placeholder box), whose placement is the rectangle table's first entry.
        static DrawnItemEntry items[DrawnItemCapacity];
        // Static like the items, because the layout holds pointers to both and they must outlive
        // SetUp.
        static std::int16_t count;
        items[0] = DrawnItemEntry{0, 10, 0, 10, -1, 0, 0};
        count = 1;
        OutputPageLayout layout;
        layout.drawnItems = items;
        layout.drawnItemCount = &count;
        InstallOutputPageLayout(layout);
    }
    void TearDown() override
    {
        ResetOutputPageLayout();
        WindowDrawing::TearDown();
    }
    // A function's static, so that the image hook can reach it without capturing the fixture.
    static int& ImageKind()
    {
        static int kind = 0;
        return kind;
    }
};

TEST_F(ImageView, MissingPageSaysSoAndGivesNoHint)
{
    ScorePageCount = 1;
    // With -1 the current page has no place in the page list, so the view writes its notice and
    // never reaches the render hook. Leave gives the real service back.
    InstalledScoreServices.currentPageListIndex = [] { return std::int32_t(-1); };
    DrawOutputImageView(0, 0, IntRect{0, 0, 100, 400});
    EXPECT_TRUE(TextAt(15, 32, "ER_noimage"));
    EXPECT_FALSE(TextAt(16, 20, "MGS_dbclfl"));
    EXPECT_TRUE(Called().empty());
}

TEST_F(ImageView, PlaceholderIsCentredWithPleaseWait)
{
    OutputViewState.showImage = true;
    ImageKind() = OutputPageImage::Placeholder;
    DrawOutputImageView(0, 0, IntRect{0, 0, 100, 400});
    ASSERT_EQ(Called().size(), 1u);
    // The space is part of the comparison, so x must be exactly 150 and not a longer number
    // beginning with it; y is left unchecked.
    EXPECT_EQ(Called()[0].substr(0, 4), "150 ");   // (400 − 100) / 2
    EXPECT_TRUE(TextAt(16, 20, "MGS_pleasewait"));
    EXPECT_TRUE(TextAt(17, 21, "MGS_pleasewait"));   // its outline
}

TEST_F(ImageView, ImageWithoutSelectionShowsTheDoubleClickHint)
{
    OutputViewState.showImage = true;
    ImageKind() = OutputPageImage::Image;
    DrawOutputImageView(0, 0, IntRect{0, 0, 100, 400});
    ASSERT_EQ(Called().size(), 1u);
    // The hint and a selection exclude each other: when the image is rendered with none set, the
    // hint is written over it.
    EXPECT_NE(Called()[0].find(" none"), std::string::npos);
    EXPECT_TRUE(TextAt(16, 20, "MGS_dbclfl"));
}

TEST_F(ImageView, LinkedImageMarksTheSelectedItem)
{
    OutputViewState.showImage = true;
    OutputViewState.imageLink = true;
    ImageKind() = OutputPageImage::Image;
    OutputPageData.rectangleCount = 1;
    // An entry holds left, right, top and bottom, so this one covers x 40 to 90 and y 10 to 30.
    OutputPageData.rectangles[0][0] = 40, OutputPageData.rectangles[0][1] = 90;
    OutputPageData.rectangles[0][2] = 10, OutputPageData.rectangles[0][3] = 30;
    PickedItemIndex = 0;
    DrawOutputImageView(0, 0, IntRect{0, 0, 100, 400});
    ASSERT_EQ(Called().size(), 1u);
    EXPECT_NE(Called()[0].find(" selected"), std::string::npos);
    // The mark is recognised by its size: width 90 - 40 = 50 and height 10 - 30 = -20, negative
    // because y points up. Its position is not compared.
    bool marked = false;
    for (const RecordedCall& c : RecordedCalls())
        marked |= c.name == "FilledRect" && c.args[2] == 50 && c.args[3] == -20;
    EXPECT_TRUE(marked);
    EXPECT_FALSE(TextAt(16, 20, "MGS_dbclfl"));
    // The page data is global, so the table is emptied again before the next test draws.
    OutputPageData.rectangleCount = 0;
}

// A picked index past the drawn items names no item: the rectangle at that index belongs to none
// of them and is not marked.
TEST_F(ImageView, APickedIndexPastTheDrawnItemsMarksNothing)
{
    OutputViewState.showImage = true;
    OutputViewState.imageLink = true;
    ImageKind() = OutputPageImage::Image;
    // Both entries hold the same rectangle, so a mark made from either would have the size looked
    // for. Index 1 lies inside this table, but the layout's item count is 1, so only index 0 names
    // an item.
    OutputPageData.rectangleCount = 2;
    for (int i = 0; i < 2; ++i)
        OutputPageData.rectangles[i][0] = 40, OutputPageData.rectangles[i][1] = 90, OutputPageData.rectangles[i][2] = 10,
        OutputPageData.rectangles[i][3] = 30;
    PickedItemIndex = 1;
    DrawOutputImageView(0, 0, IntRect{0, 0, 100, 400});
    ASSERT_EQ(Called().size(), 1u);
    EXPECT_NE(Called()[0].find(" none"), std::string::npos);
    for (const RecordedCall& c : RecordedCalls())
        EXPECT_FALSE(c.name == "FilledRect" && c.args[2] == 50 && c.args[3] == -20);
    EXPECT_TRUE(TextAt(16, 20, "MGS_dbclfl"));
    OutputPageData.rectangleCount = 0;
}

// The program's strip shows the page and marks the selection when its page is linked, whatever the
// view state's own flags say, and shows nothing when it is not.
TEST_F(ImageView, TheLinkedPageDecidesWhatTheStripShows)
{
    static bool linked = false;
    OutputImageViewHooks.imageShown = [] { return linked; };
    ImageKind() = OutputPageImage::Image;
    OutputPageData.rectangleCount = 1;
    OutputPageData.rectangles[0][0] = 40, OutputPageData.rectangles[0][1] = 90;
    OutputPageData.rectangles[0][2] = 10, OutputPageData.rectangles[0][3] = 30;
    PickedItemIndex = 0;
    // The link and the flags are opposite in each case, so the outcome shows which of them
    // decides: flags alone draw nothing, the link alone draws and marks.
    const struct {
        bool linked, flags, drawn;
    } cases[] = {{false, true, false}, {true, false, true}};
    for (const auto& c : cases) {
        linked = c.linked;
        OutputViewState.showImage = OutputViewState.imageLink = c.flags;
        // Both logs are cleared so that a case is judged by its own calls.
        Called().clear();
        RecordedCalls().clear();
        DrawOutputImageView(0, 0, IntRect{0, 0, 100, 400});
        EXPECT_EQ(Called().size(), c.drawn ? 1u : 0u) << "linked " << c.linked;
        bool marked = false;
        for (const RecordedCall& r : RecordedCalls())
            marked |= r.name == "FilledRect" && r.args[2] == 50 && r.args[3] == -20;
        EXPECT_EQ(marked, c.drawn) << "linked " << c.linked;
    }
    OutputPageData.rectangleCount = 0;
}


// The output window drawn into an offscreen image: the edited page's ground, the current row
// white inside its band.
class OutputWindowPicture : public render_test::FontTest {
protected:
    OutputWindowPicture() : FontTest(1.0) {}
    void SetUp() override
    {
        FontTest::SetUp();
        windows.Enter();
        // The whole record is kept, since the test overwrites it with a page of its own; TearDown
        // copies it back.
        saved = std::make_unique<PageData>(OutputPageData);
    }
    void TearDown() override
    {
        OutputPageData = *saved;
        windows.Leave();
        FontTest::TearDown();
    }
    // Rows of the image column x in the colour (r, g, b).
    static int RowsIn(const QImage& image, int x, int r, int g, int b)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y) {
            // Each channel may be off by one, so 254 passes for 255 and 253 does not. Matching
            // rows are counted wherever they lie in the column; they need not adjoin.
            const QRgb p = image.pixel(x, y);
            n += std::abs(qRed(p) - r) <= 1 && std::abs(qGreen(p) - g) <= 1 && std::abs(qBlue(p) - b) <= 1;
        }
        return n;
    }
    WindowState windows;
    std::unique_ptr<PageData> saved;
};

TEST_F(OutputWindowPicture, EditedPageShowsItsGroundAndTheCurrentRowWhite)
{
    StreamBuilder staff;
    staff.StaffRecord(40, 150);
    NoteSpec n;
    staff.Note(n).Note(n).Bar().SystemBreak();
    TestPage p({StreamBuilder{}, staff});
    p.page.pageHeight = 380;
    OutputPageData = p.page;
    ScorePageCount = 1;
    CurrentScorePage = 1;
    // Bottom 399 and right 699 are inclusive and cover the canvas of 700 by 400.
    IntRect whole{0, 0, 399, 699};
    {
        // This picture is thrown away; what stays is the layout in the shared state, which the
        // second drawing starts from.
        Canvas first(700, 400);
        DrawWindowContent(OutputWindow, 1, 1, first.context, whole);   // lays the row out
    }
    OutputPageData.rectangleCount = 1;
    HeaderMargin = 80;
    // Makes the first row the current one, the row expected to be white.
    CurrentStaffRow = 0;
    Canvas canvas(700, 400);
    DrawWindowContent(OutputWindow, 1, 1, canvas.context, whole);
    canvas.Finish();
    canvas.image.save(QStringLiteral("output-window.png"));   // beside the test run, to look at
    const ColourTriple ground = ScoreGroundColours[1];
    const int x = 590;   // right of the staff's end, inside the page
    const int rowHeight = StaffRowBottom[0] - StaffRowTop[0];
    EXPECT_GT(RowsIn(canvas.image, x, ColourRed(ground), ColourGreen(ground), ColourBlue(ground)), 200);
    const int white = RowsIn(canvas.image, x, 255, 255, 255);
    // The row must be white over its full height, with at most 8 white rows beyond it: a height of
    // 60 would allow 60 to 68.
    EXPECT_GE(white, rowHeight);
    EXPECT_LE(white, rowHeight + 8);   // the row and the band's lightest strips
}

} // namespace

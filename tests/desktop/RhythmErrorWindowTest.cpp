/*
 * Checks how the rhythm error list is painted, how presses on it become a highlighted row, and
 * which press codes its view and the output image strip pass to their click handlers. The fixture
 * installs the window, empties the list before and after a test, and puts the shared clients and
 * view flag back. Two tests call the drawing and click functions directly. The other two build a
 * real controller, put counting or recording lambdas into CoreWindowClients() and send Qt mouse
 * events to the view, after storing one handle in both the window's global and the controller.
 */
#include "DesktopTestSupport.h"
#include "desktop/DocumentView.h"
#include "desktop/RhythmErrorWindow.h"
#include "desktop/ViewPressCodes.h"
#include "desktop/WindowController.h"
#include "editor/RhythmErrorList.h"
#include "platform/Colours.h"
#include "platform/DrawContext.h"
#include "platform/DrawPrimitives.h"
#include "platform/MouseClicks.h"
#include "platform/WindowClients.h"
#include "render/WindowDrawing.h"
#include "score/StaveStreams.h"

#include <QPainter>
#include <QTest>

#include <vector>

namespace {

// Filled by a lambda that captures nothing, so it has to live outside the fixture. SetUp empties
// it, or codes from an earlier test would be counted again.
std::vector<std::int32_t> Codes;

class RhythmErrorWindowTest : public DesktopTest
{
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // Copied before the install call below, so TearDown restores the state from before the
        // fixture changed anything.
        savedClients = CoreWindowClients();
        savedView = FloatingSettings.viewRhythmErrors;
        InstallRhythmErrorWindow();
        ClearRhythmErrorList();
        Codes.clear();
    }
    void TearDown() override
    {
        // The factory is not saved like the clients and the view flag. The kind is left with none,
        // and a test that needs it must install it again.
        SetWindowControllerFactory(DocumentWindowKind::RhythmError, nullptr);
        ResetWindowDrawing();
        CoreWindowClients() = savedClients;
        FloatingSettings.viewRhythmErrors = savedView;
        ClearRhythmErrorList();
        RhythmErrorWindow = 0;
        DesktopTest::TearDown();
    }
    // The list drawn into an image of the window's size.
    QImage draw(int width, int height)
    {
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        DrawContext* context = DrawContext_Create(&painter);
        IntRect rect;
        rect.right = width;
        rect.bottom = height;
        DrawRhythmErrorList(0, 0, context, rect);
        // The context was made over painter, so it is destroyed first, while painter still exists.
        DrawContext_Destroy(context);
        return image;
    }
    // Takes y as a positive distance down from the top and stores it negated: press(18) gives
    // mouse.y = -18. The default code, 256, is the one that picks a row.
    MouseClickBlock press(std::int32_t y, std::int32_t code = 256)
    {
        MouseClickBlock click;
        click.mouse.x = 10;
        click.mouse.y = -y;
        click.mouse.buttons = code;
        return click;
    }
    WindowClients savedClients;
    bool savedView = false;
};

TEST_F(RhythmErrorWindowTest, HiddenListPaintsBlackAndEmptyScoreSaysSo)
{
    FloatingSettings.viewRhythmErrors = false;
    QImage image = draw(120, 60);
    // Samples every seventh pixel, 18 columns by 9 rows for 120 x 60, and stops at the first that
    // is not black.
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            ASSERT_EQ(image.pixelColor(x, y), QColor(Qt::black)) << x << "," << y;

    FloatingSettings.viewRhythmErrors = true;
    image = draw(200, 60);
    const ColourTriple& back = WimpColourTable[7];
    // The bottom right corner lies away from the text, so it shows the background. The shift
    // brings the table's components to QColor's range: 65535 becomes 255.
    EXPECT_EQ(image.pixelColor(199, 59), QColor(back.red >> 8, back.green >> 8, back.blue >> 8));
    bool green = false;
    for (int y = 0; y < 20 && !green; ++y)
        for (int x = 0; x < 200 && !green; ++x) {
            const QColor c = image.pixelColor(x, y);
            // A loose test for green: one such pixel in the top 20 rows is enough, so exact letter
            // shapes do not matter.
            green = c.green() > 100 && c.red() < 60 && c.blue() < 60;
        }
    EXPECT_TRUE(green) << "the no-bad-bars line is drawn in green";
    EXPECT_EQ(RhythmErrorList.count, 0);
}

TEST_F(RhythmErrorWindowTest, PressesPickRowsAndOnlyTheRowCodeCounts)
{
    RhythmErrorList.count = 20;
    RhythmErrorList.shown = 5;
    for (int i = 0; i < 20; ++i) RhythmErrorList.entries[i] = {CurrentScorePage, i, 1, 100 + i};
    struct Row {
        std::int32_t y, code, highlighted;
    };
    // The expected rows fit (y - 2) / 16: 17 gives 0, 18 gives 1, 80 gives 4. At 82 the result is
    // 5, which equals shown, so the highlight is cleared to -1 although the list holds 20 entries.
    // The order matters: the 1024 press follows a highlight of 4, so an unchanged value can be
    // told from a cleared one.
    for (const Row& row : {Row{2, 256, 0}, Row{17, 256, 0}, Row{18, 256, 1}, Row{80, 256, 4},
                           Row{40, 1024, 4},   // not the row code: nothing changes
                           Row{82, 256, -1},   // the rest line
                           Row{34, 256, 2}, Row{200, 256, -1}}) {
        MouseClickBlock click = press(row.y, row.code);
        RhythmErrorListClick(&click);
        EXPECT_EQ(RhythmErrorList.highlighted, row.highlighted) << row.y;
    }
    // The press at 200 ended the loop with no highlight. Pressing at 34 then picks row 2, whose
    // entry ends in 1 and 100 + 2, the two values asked for here.
    EXPECT_FALSE(IsRhythmErrorHighlighted(1, 102));
    MouseClickBlock click = press(34);
    RhythmErrorListClick(&click);
    EXPECT_TRUE(IsRhythmErrorHighlighted(1, 102));
}

TEST_F(RhythmErrorWindowTest, ViewSendsTheRowCodeForEveryPressButNotDoubles)
{
    std::unique_ptr<WindowController> c = MakeWindowController(DocumentWindowKind::RhythmError, main.get());
    ASSERT_TRUE(c && c->view());
    RhythmErrorWindow = 40;
    c->setHandle(RhythmErrorWindow);
    CoreWindowClients().RhythmErrorWindowClick = [](MouseClickBlock* b) { Codes.push_back(b->mouse.buttons); };
    c->window()->resize(200, 100);
    c->window()->show();
    DocumentView* view = c->view();
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseClick(view, Qt::LeftButton, Qt::AltModifier, QPoint(10, 10));
    QTest::mouseClick(view, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    // Comparing the whole vector also shows that a click adds one code, not a second one on
    // release.
    EXPECT_EQ(Codes, (std::vector<std::int32_t>{256, 256, 256}));
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(10, 30));
    // The double press's first press still counts as a press; the double itself adds nothing.
    EXPECT_LE(Codes.size(), 4u);
    for (std::int32_t code : Codes) EXPECT_EQ(code, 256);
}

// The output image strip treats both buttons alike: a press looks for the page's scan, a double
// press without a scan opens nothing.
TEST_F(RhythmErrorWindowTest, OutputImageStripTakesEitherButtonAlike)
{
    std::unique_ptr<WindowController> c = MakeGenericController(DocumentWindowKind::OutputImage, main.get());
    ASSERT_TRUE(c && c->view());
    OutputImageWindow = 41;
    c->setHandle(OutputImageWindow);
    new ViewPressCodes(c->view(), OutputImagePressCode, false);
    // Static because the lambdas below capture nothing. They are zeroed separately since statics
    // keep their values if the test is repeated in one process.
    static int looks = 0, opened = 0;
    looks = opened = 0;
    CoreWindowClients().UpdateScannedView = [](std::uint8_t, std::uint8_t) { ++looks; };
    CoreWindowClients().PageImageShown = [] { return false; };
    CoreWindowClients().ShowScannedWindow = [](std::uint8_t) { ++opened; };
    c->window()->resize(200, 40);
    c->window()->show();
    QTest::mouseClick(c->view(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseClick(c->view(), Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(looks, 2);
    QTest::mouseClick(c->view(), Qt::RightButton, Qt::AltModifier, QPoint(10, 10));
    EXPECT_EQ(looks, 2);   // 256: no action of this window
    // PageImageShown answers false, so opened must stay 0. The looks counter is not compared
    // again, because a simulated double click also contains an ordinary press.
    QTest::mouseDClick(c->view(), Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(opened, 0);
    // TearDown resets only RhythmErrorWindow, so this test clears its own handle.
    OutputImageWindow = 0;
}

} // namespace

// What the start-up connects on the page side, seen in the running program (offscreen): the staves
// found on a page drawn over the output page's image, the renderer's answer which rows continue an
// instrument and which staves share one name.
#include "ProgramStartTest.h"

#include "desktop/ViewPagesWindowController.h"
#include "editor/PageImage.h"
#include "pages/PageStore.h"
#include "platform/DrawContext.h"
#include "platform/ReaderEvents.h"
#include "platform/WindowHandles.h"
#include "render/StaffWalk.h"
#include "score/BarsAndSystems.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"

#include <QImage>
#include <QPainter>

#include <cstring>

namespace {

class PageSideHooks : public ProgramStartTest
{
protected:
    void SetUp() override
    {
        StartProgram("page-side-hooks");
        if (HasFatalFailure())
            return;
        QCoreApplication::processEvents();
        keptPage = std::make_unique<PageData>(OutputPageData);
    }
    void TearDown() override
    {
        OutputPageData = *keptPage;
        PageStore.PageCount = 0;
        PageStore.CurrentPageIndex = -1;
        StaffRowCount = 0;
        StaffRowTables = StaffRowTablesRecord{};
        ProgramStartTest::TearDown();
    }
    std::unique_ptr<PageData> keptPage;
};

// One five-line stave found on the page list's current page is drawn over the image in the
// markers' colour, its lines and not the spaces between them; without the found-staves flag the
// image shows none.
TEST_F(PageSideHooks, TheStavesFoundOnAPageAreDrawnOverItsImage)
{
    OutputPageData.staffTableCount = 1;
    StaffEntry& e = OutputPageData.staves[0];
    e = StaffEntry{};
    e.left = 20, e.right = 180, e.top = 40, e.bottom = 80, e.lineCount = 5;
    e.controlX = 100, e.controlY = 40, e.controlThird = 40;   // level: the right end as high as the left
    std::memset(OutputPageData.lineShapes[0], 0, sizeof OutputPageData.lineShapes[0]);
    OutputPageData.shapesValid[0] = 0;
    PageStore.PageCount = 1;
    PageStore.CurrentPageIndex = 0;
    PageStore.records[0] = CPageRecord{};
    ASSERT_NE(PageImageHooks.showsFoundStaves, nullptr);
    ASSERT_NE(PageImageHooks.drawStaveMarkers, nullptr);
    EXPECT_FALSE(PageImageHooks.showsFoundStaves(&OutputPageData));
    PageStore.records[0].flags = kPageStavesFixed;
    EXPECT_TRUE(PageImageHooks.showsFoundStaves(&OutputPageData));
    EXPECT_FALSE(PageImageHooks.showsFoundStaves(&ReadingPageData));

    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        DrawContext* context = DrawContext_Create(&painter);
        DrawContext* const kept = CurrentDrawContext;
        CurrentDrawContext = context;
        const std::int32_t scale[4] = {1, 1, 1, 1};
        PageImageHooks.drawStaveMarkers(&OutputPageData, 0, 0, scale);
        CurrentDrawContext = kept;
        DrawContext_Destroy(context);
    }
    const QRgb white = QColor(Qt::white).rgb();
    for (int line = 0; line < 5; ++line)
        EXPECT_NE(image.pixel(100, 40 + 10 * line), white) << "line " << line;
    EXPECT_EQ(image.pixel(100, 45), white);
    EXPECT_EQ(image.pixel(10, 40), white) << "left of the stave";
}

// Two staves named "Piano" in one system are one instrument under one name; the flute after them
// is neither.
TEST_F(PageSideHooks, TwoPianoStavesContinueOneInstrumentUnderOneName)
{
    StaffRowCount = 3;
    for (int r = 0; r < 3; ++r) {
        StaffRowTables.system[r] = 0;
        StaffRowTables.staff[r] = r + 1;
    }
    const char16_t* names[] = {u"Piano", u"Piano", u"Flute"};
    for (int s = 0; s < 3; ++s)
        std::char_traits<char16_t>::copy(OutputPageData.staffNames[s + 1], names[s],
                                         std::char_traits<char16_t>::length(names[s]) + 1);
    const ScoreLayoutServices& layout = InstalledScoreLayoutServices();
    ASSERT_NE(layout.staffContinuesInstrument, nullptr);
    ASSERT_NE(InstalledOutputPageLayout.staffSharesNameWithNeighbour, nullptr);
    const struct Case {
        int row;
        bool continues, sharesName;
    } cases[] = {{0, false, true}, {1, true, true}, {2, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(layout.staffContinuesInstrument(c.row, &OutputPageData), c.continues) << c.row;
        EXPECT_EQ(InstalledOutputPageLayout.staffSharesNameWithNeighbour(c.row), c.sharesName) << c.row;
    }
}

// The page list is made with the main window, before the core's start-up resets the window
// handles; the reading task's progress (and every other redraw asked of the list) must still
// reach it after the start, or the list shows the page being read as it stood when the read began.
TEST_F(PageSideHooks, TheReadingProgressRepaintsThePageListAfterTheStart)
{
    ViewPagesWindowController* list = ViewPagesWindowController::Current();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ViewPagesWindow, kPageListHandle);
    EXPECT_TRUE(RepaintsAfter(list->scansAudioView(), [] { PostReaderEvent(kReaderProgress); }));
}

} // namespace

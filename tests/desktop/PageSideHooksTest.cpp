// What the start-up connects on the page side, seen in the running program (offscreen): the staves
// found on a page drawn over the output page's image, the renderer's answer which rows continue an
// instrument and which staves share one name, and the default tempo text of a new score's first
// page read as a tempo text whatever the switch of tempo texts says.
#include "ProgramStartTest.h"

#include "editor/PageImage.h"
#include "pages/PageStore.h"
#include "platform/DrawContext.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/interpretation/NoteMarkTexts.h"
#include "reading/task/StaveGroupPass.h"
#include "render/StaffWalk.h"
#include "score/BarsAndSystems.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"
#include "text/TextItems.h"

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

// The first page of a new score gets "= 100" as a tempo text over its first stave, attached to the
// note nearest it, even while tempo texts are not read from the page.
TEST_F(PageSideHooks, ANewScoresDefaultTempoIsReadAsATempoText)
{
    TStaveRecord staves[1];
    staves[0].left = 100, staves[0].right = 1900, staves[0].top = 500, staves[0].bottom = 580;
    staves[0].systemIndex = 1;
    TNoteCandidate notes[1] = {};
    notes[0].left = 300, notes[0].right = 320, notes[0].top = 520, notes[0].bottom = 540;
    TTextItem texts[4] = {};
    TLongTextItem longTexts[1] = {};
    int32_t staveCount = 1, noteCount = 1, symbolCount = 0, textCount = 0, longCount = 0;
    TRecognisedSymbol symbols[1] = {};
    StaveGroup g;
    g.staves = staves, g.staveCount = &staveCount;
    g.notes = notes, g.noteCount = &noteCount;
    g.symbols = symbols, g.symbolCount = &symbolCount;
    g.texts = texts, g.textCount = &textCount;
    g.longTexts = longTexts, g.longTextCount = &longCount;
    g.first = 0;
    g.firstPageOfNewScore = true;
    bool& reads = ReadOptions().readTextTypes[SwitchTempo];
    const bool kept = reads;
    reads = false;
    AddDefaultTempoText(g);
    EXPECT_FALSE(reads) << "the switch comes back as it was";
    reads = kept;
    ASSERT_EQ(textCount, 1);
    EXPECT_EQ(texts[0].kind, TextTypeTempo);
    EXPECT_EQ(texts[0].textClass, TextTypeTempo);
    EXPECT_EQ(notes[0].markCount, 1);
}

} // namespace

// The handwriting window painted offscreen through the renderer's view hooks: seeded pen ink of a
// two-staff piano part and a flute in each pen's colours on their staff rows, the palette strips,
// chrome and hints; the bar-by-bar view keeping only what it keeps; the typeset view's background
// and chrome alone; and the squares doubled at interface scale 4. Each picture is compared with
// its committed reference (saved beside the run to look at).
#include "input/InkTestSupport.h"
#include "NotationRecords.h"

#include "handwriting/CanvasButtonDrawing.h"
#include "handwriting/HandwritingCanvasButtons.h"
#include "handwriting/HandwritingChrome.h"
#include "handwriting/HandwritingPainting.h"
#include "handwriting/HandwritingPaintingServices.h"
#include "handwriting/HandwritingPartRows.h"
#include "handwriting/HandwritingPalette.h"
#include "handwriting/TypesetStaffRows.h"
#include "handwriting/input/InkSymbolTemplates.h"
#include "input/PresetTestSupport.h"
#include "platform/DrawContext.h"
#include "score/InstrumentDictionary.h"
#include "platform/DrawingServices.h"
#include "platform/ScoreFontSet.h"
#include "render/GlyphTable.h"
#include "render/HandwritingView.h"
#include "render/ScoreCoordinates.h"
#include "StrokeRasteriser.h"
#include "../render/StreamBuilder.h"

#include "TestGuiApplication.h"
#include "PaintedView.h"

#include "../render/PictureCompare.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int32_t kPictureWidth = 640, kPictureHeight = 400;
float PictureScale = 1;
int32_t PictureTool = 25;
bool PictureTypeset = false;

class PicturesTest : public InkTest
{
protected:
    TestGuiApplication app;
    void SetUp() override
    {
        InkTest::SetUp();
        app.Start();
        PictureScale = 1;
        PictureTool = 25;
        PictureTypeset = false;
        ViewServices().viewFrame = [](int32_t* w, int32_t* h) {
            *w = kPictureWidth;
            *h = kPictureHeight;
        };
        ViewServices().nowMs = [] { return 100000; };
        ViewServices().isTypesetView = [] { return PictureTypeset; };
        TheDrawingServices.getInterfaceScale = [] { return PictureScale; };
        resetPaintingServices();
        resetHandwritingChrome();
        resetSymbolPalette();
        PaintingServices().currentTool = [] { return PictureTool; };
        PaintingServices().previousTool = [] { return PictureTool; };
        PaintingServices().currentScoreName = [] { return u"Sonatina"; };
        PaintingServices().headerBox = [](int32_t box[4]) {
            const int32_t b[4] = {0, 0, 44, kPictureWidth};
            std::copy(b, b + 4, box);
            return true;
        };
        PaintingServices().adaptationPercent = [] { return 57; };
        HandwritingChrome().adaptationShown = 57;   // past its shrinking
        UseBuiltInTemplateList(kPresetTemplateCount);
        installHandwritingPainting();
    }
    void TearDown() override
    {
        HandwritingViewHooks = HandwritingViewClients{};
        resetPaintingServices();
        resetHandwritingChrome();
        resetSymbolPalette();
        freePredefinedSymbols();
        TheDrawingServices.getInterfaceScale = nullptr;
        InkTest::TearDown();
        app.Stop();
    }
    // A piano part of two staves and a flute, two bars each, with seeded notes.
    void MakeScore()
    {
        XHAddTrack(TrackModel, 0, 2, false, false, -1, false);
        XHAddTrack(TrackModel, 1, 1, false, false, -1, false);
        TrackModel.currentTrack = 0;
        for (int32_t p = 0; p < 2; ++p)
            for (int b = 0; b < 2; ++b)
                insertBar(nullptr, false, p, false, false);
        for (int32_t p = 0; p < 2; ++p) {
            int b = 0;
            for (CInkBar* bar = TrackModel.tracks[p].firstBar; bar; bar = bar->next, ++b) {
                bar->width = 900;
                SeedNotes(bar, 40 + 7 * p + b, staffTopY(0, staffRowOfPart(p)));
            }
        }
        for (CInkBar* bar = TrackModel.tracks[0].firstBar; bar; bar = bar->next)
            bar->staffCount = 2;
        std::char_traits<char16_t>::copy(TrackModel.tracks[0].name, u"Piano", 6);
        std::char_traits<char16_t>::copy(TrackModel.tracks[1].name, u"Flute", 6);
        TrackModel.tracks[0].currentBar = TrackModel.tracks[0].firstBar;
        updateScrollLimits();
        layoutSymbolPalette();
    }
    // Four notes of pen ink: a filled head scribbled as a small loop and a stem, jittered.
    static void SeedNotes(CInkBar* bar, uint64_t seed, int32_t staffTop)
    {
        strokes::Jitter j(seed);
        const double gap = 37.5;
        for (int n = 0; n < 4; ++n) {
            const double cx = 150 + n * 180 + j.Next(12);
            const double cy = staffTop + gap * (1 + (n % 3)) + j.Next(6);
            std::vector<InkPoint> head;
            for (int k = 0; k <= 12; ++k) {
                const double a = k * 3.14159265358979 / 6;
                head.push_back({static_cast<int32_t>(cx + std::cos(a) * (17 + j.Next(2))),
                                static_cast<int32_t>(cy + std::sin(a) * (12 + j.Next(2)))});
            }
            CInkStroke* h = AddPath(bar, head);
            h->penWidth = 14;
            const double sx = cx + 16;
            CInkStroke* stem = AddPath(bar, {{static_cast<int32_t>(sx), static_cast<int32_t>(cy)},
                                             {static_cast<int32_t>(sx + j.Next(4)), static_cast<int32_t>(cy - 3.3 * gap)}});
            stem->penWidth = 12;
        }
    }
    static CInkStroke* AddPath(CInkBar* bar, const std::vector<InkPoint>& points)
    {
        if (!appendStroke(static_cast<uint32_t>(points.size()), bar, true))
            return nullptr;
        CInkStroke* s = bar->lastStroke;
        for (uint32_t i = 0; i < points.size(); ++i)
            s->points[i] = points[i];
        s->penWidth = 14;
        bar->EndStroke = s;
        return s;
    }
    static QImage Paint()
    {
        QImage image(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
        image.fill(Qt::white);
        PaintHandwritingViewInto(image);
        return image;
    }
    static void Compare(const QImage& picture, const std::string& name)
    {
        picture.save(QString::fromStdString(name));
        ExpectPictureMatches(picture, std::string(VT_FIXTURES_DIR) + "/render/" + name, 200);
    }
};

TEST_F(PicturesTest, TopModeShowsInkInEachPensColoursOverThePaperWithChrome)
{
    setHandwritingAreaMode(0);
    setAreaHeights(260, 260);
    MakeScore();
    CInkBar* first = TrackModel.tracks[0].firstBar;
    // One stroke of each pen after the notes: red, template, white, selected.
    CInkStroke* red = AddPath(first, {{100, 480}, {300, 470}, {500, 500}});
    red->flags |= StrokeTool28;
    CInkStroke* templ = AddPath(first, {{100, 540}, {500, 540}});
    templ->flags |= StrokeTool29;
    CInkStroke* selected = AddPath(first->next, {{100, 500}, {700, 460}});
    selected->flags |= StrokeSelected;
    Compare(Paint(), "handwriting-top.png");
}

// Under the ink of the Top mode, the strip typesets the bars from their notation records: a treble
// clef and a rising line of quarters on the piano's upper staff, a bass clef and halves on its lower
// staff, quarters for the flute; each part's row under the ink of its bars.
// The renderer's fonts and colours stay loaded once made: a suite of its own runs in its own process.
class StripPicturesTest : public PicturesTest
{
protected:
    void SetUp() override
    {
        PicturesTest::SetUp();
        InstallScoreViewServices();
        InstallGlyphServices();
        InitScoreFontSet();
    }
    void TearDown() override
    {
        FreeScoreFontSet();
        FreeGlyphTable();
        PicturesTest::TearDown();
    }
};

TEST_F(StripPicturesTest, TheTypesetStripShowsTheBarsNotationUnderTheInk)
{
    installHandwritingPartRows();
    setHandwritingAreaMode(0);
    setAreaHeights(200, 200);
    MakeScore();
    PaintingServices().drawPartStrip = drawPartStripRow;
    const auto box = [](int32_t x) {
        CTrackBox b;
        b.x0 = x, b.x1 = x + 40, b.y0 = 100, b.y1 = 140, b.link = -1;
        return b;
    };
    for (int32_t p = 0; p < 2; ++p) {
        int32_t b = 0;
        for (CInkBar* bar = TrackModel.tracks[p].firstBar; bar; bar = bar->next, ++b) {
            if (b == 0)
                GiveRecord(bar, StreamBuilder().Clef(1).bytes, {box(20)});
            for (int n = 0; n < 4; ++n)
                GiveRecord(bar, StreamBuilder().Note({12 + 2 * n + p}).bytes, {box(150 + n * 180)});
            if (p == 0) {
                if (b == 0)
                    GiveRecord(bar, StreamBuilder().Clef(7).bytes, {box(20)}, 0, 1);
                GiveRecord(bar, StreamBuilder().Note({14}, 6).bytes, {box(150)}, 0, 1);
                GiveRecord(bar, StreamBuilder().Note({10}, 6).bytes, {box(510)}, 0, 1);
            }
        }
    }
    Compare(Paint(), "handwriting-strip.png");
}

TEST_F(PicturesTest, UndoneInkIsNotPainted)
{
    setHandwritingAreaMode(0);
    setAreaHeights(260, 260);
    MakeScore();
    // Strokes past the last committed one, as an undo leaves them for redo: after a committed
    // stroke in the first bar, and every stroke of the second bar, which has none committed.
    CInkBar* first = TrackModel.tracks[0].firstBar;
    CInkStroke* committed = first->EndStroke;
    AddPath(first, {{400, 2000}, {600, 2000}});
    first->EndStroke = committed;
    CInkBar* second = first->next;
    AddPath(second, {{400, 2100}, {600, 2100}});
    second->EndStroke = nullptr;
    Paint();
    EXPECT_LT(LastInkExtents().bottom, 2000);
    EXPECT_EQ(LastInkExtents().firstBar, 0);
    EXPECT_EQ(LastInkExtents().lastBar, 0);
}

TEST_F(PicturesTest, ThePaletteToolShowsBothStripsWithTheirArrows)
{
    setHandwritingAreaMode(0);
    setAreaHeights(300, 300);
    MakeScore();
    PictureTool = 26;
    setPaletteScroll(1, 0, true);
    setPaletteScroll(0, 100, true);
    Compare(Paint(), "handwriting-palette.png");
}

// A drum kit takes no clef (14) nor key signature (16): their palette entries are drawn faint, the
// time signature (15) beside them as for any part.
TEST_F(PicturesTest, ADrumKitsPaletteDrawsItsClefAndKeyEntriesFaint)
{
    SetInstrumentDictionaryFile(Utf8ToWide((std::string(VT_RESOURCE_DIR) + "/GeneralMIDI.txt").c_str()).c_str());
    setHandwritingAreaMode(0);
    setAreaHeights(300, 300);
    MakeScore();
    PictureTool = 26;
    // The lower strip scrolled on to the clef, key and time signature entries (as far as it goes).
    setPaletteScroll(1, 600, true);
    const int32_t scroll = paletteScrollOf(1);
    const auto entry = [](int32_t code) {
        for (const PaletteEntry* e = SymbolPaletteTable; e->code; ++e)
            if (e->code == code) return *e;
        return PaletteEntry{};
    };
    // The ink (dark samples) in the columns of an entry of the lower strip.
    const auto inkOf = [scroll](const QImage& picture, const PaletteEntry& e) {
        int n = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = std::max(0, e.left - scroll); x < std::min(picture.width(), e.right - scroll); ++x)
                n += qGray(picture.pixel(x, y)) < 200;
        return n;
    };
    std::vector<int> ink[2];
    QImage pictures[2];
    for (const char16_t* name : {u"Piano", u"Drum Kit"}) {
        std::char_traits<char16_t>::copy(TrackModel.tracks[0].name, name, std::char_traits<char16_t>::length(name) + 1);
        updatePaletteEnabled();
        const bool kit = name[0] == u'D';
        pictures[kit] = Paint();
        for (int32_t code : {14, 15, 16})
            ink[kit].push_back(inkOf(pictures[kit], entry(code)));
    }
    // Where the piano's clef entry is darkest, the kit's is the same colour at a low opacity over the
    // strip's paper, which shows beside the entry: 32 of 255, about a fifth of the way from the paper
    // to the ink where the template's strokes overlap (between a sixteenth and a third here).
    {
        const PaletteEntry e = entry(14);
        QPoint darkest(-1, -1);
        for (int y = 0; y < pictures[0].height(); ++y)
            for (int x = std::max(0, e.left - scroll); x < std::min(pictures[0].width(), e.right - scroll); ++x)
                if (pictures[0].pixel(x, y) != pictures[1].pixel(x, y) &&
                    (darkest.x() < 0 || qGray(pictures[0].pixel(x, y)) < qGray(pictures[0].pixel(darkest))))
                    darkest = QPoint(x, y);
        ASSERT_GE(darkest.x(), 0);
        const int full = qGray(pictures[0].pixel(darkest)), faint = qGray(pictures[1].pixel(darkest));
        const int paper = qGray(pictures[1].pixel(e.left - scroll + 1, darkest.y()));
        ASSERT_GT(paper - full, 100);
        EXPECT_GE(paper - faint, (paper - full) / 16) << "the clef entry is not drawn at all";
        EXPECT_LE(paper - faint, (paper - full) / 3) << "the clef entry is drawn at more than a low opacity";
    }
    for (int i : {0, 2}) {
        EXPECT_GT(ink[0][i], 0);
        EXPECT_LT(ink[1][i], ink[0][i]) << "entry " << (i ? 16 : 14) << " is not drawn faint for the drum kit";
    }
    EXPECT_EQ(ink[1][1], ink[0][1]) << "the time signature entry changed";
}

TEST_F(PicturesTest, BarByBarHidesInterpretedInkAndGreysTheHeaderDivider)
{
    installHandwritingPartRows();
    setHandwritingAreaMode(3);
    MakeScore();
    syncAreaToCurrentPart();
    CInkBar* first = TrackModel.tracks[0].firstBar;
    CInkStroke* interpreted = AddPath(first, {{100, 300}, {400, 300}});
    interpreted->flags |= StrokeTapSelectable;
    CInkStroke* divider = AddPath(first, {{850, 200}, {850, 700}});
    divider->flags |= StrokeTapSelectable;
    AddSymbol<InkBarlinePayload>(divider, InkSymbolBarline, false)->kind = 3;
    Compare(Paint(), "handwriting-bar-by-bar.png");
}

TEST_F(PicturesTest, TheTypesetViewShowsOnlyItsBackgroundAndChrome)
{
    MakeScore();
    PictureTypeset = true;
    PaintingServices().mainScorePage = [] { return 1; };
    PaintingServices().mainScorePageCount = [] { return 2; };
    PaintingServices().typesetHeaderBox = [](int32_t box[4]) {
        const int32_t b[4] = {0, 0, 44, kPictureWidth};
        std::copy(b, b + 4, box);
        return true;
    };
    PaintingServices().typesetTitleBox = [](int32_t box[4]) {
        const int32_t b[4] = {kPictureHeight - 44, 0, kPictureHeight, kPictureWidth - 6};
        std::copy(b, b + 4, box);
        return true;
    };
    const QImage picture = Paint();
    // No ink: nothing as dark as the ink colour's blue anywhere.
    int inky = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb p = picture.pixel(x, y);
            inky += qBlue(p) > 150 && qRed(p) < 90;
        }
    EXPECT_EQ(inky, 0);
    Compare(picture, "handwriting-typeset.png");
}

TEST_F(PicturesTest, AtInterfaceScaleFourTheSquaresAreTwiceAsLarge)
{
    setHandwritingAreaMode(0);
    setAreaHeights(260, 260);
    MakeScore();
    PictureScale = 4;
    const BackgroundGrid grid = backgroundGrid(getScrollX(), getScrollY(), PictureScale);
    EXPECT_EQ(grid.side, 256);
    Compare(Paint(), "handwriting-scale4.png");
}

} // namespace

namespace {

// The play button shows its triangle: light icon pixels inside the disc (the filled triangle was
// drawn above the view and the button stood empty), as zoom shows its lines.
TEST_F(PicturesTest, ThePlayButtonShowsItsTriangle)
{
    // Overlaid, over the first part's row at the top: the buttons are drawn where they lie.
    installHandwritingPartRows();
    setHandwritingAreaMode(2);
    MakeScore();
    syncAreaToCurrentPart();
    ASSERT_EQ(handwritingAreaTop(), 0);
    resetCanvasButtons();
    buildCanvasButtons();
    // Whichever bar the painting asks for, the top bar's buttons are drawn.
    PaintingServices().drawCanvasButtons = [](int32_t, int32_t, int32_t y) { drawCanvasButtons(kTopBar, 4, y); };
    const QImage picture = Paint();
    const auto lightPixels = [&](uint8_t id) {
        const CanvasButton* b = findCanvasButton(kTopBar, id);
        EXPECT_NE(b, nullptr);
        int count = 0;
        for (int y = b ? b->rect.top + 8 : 0; b && y < b->rect.bottom - 8; ++y)
            for (int x = b->rect.left + 8; x < b->rect.right - 8; ++x) {
                const QColor c = picture.pixelColor(x, y);
                // The icon's light blue, not the cream paper nor the disc's grey blue.
                count += c.red() > 190 && c.blue() > c.red() + 5;
            }
        return count;
    };
    EXPECT_GT(lightPixels(kButtonZoom), 20);
    EXPECT_GT(lightPixels(kButtonPlay), 60);
    resetCanvasButtons();
}

} // namespace

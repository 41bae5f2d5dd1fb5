// The scanned-page window's core without a display: the fitted zoom, the title and save names,
// the stave hit band, the size rules and system joins, the undo ring and its data file, the key
// commands, the scan frame, and quick page turns on an injected clock.
#include "HeldStaveSearch.h"
#include "PagesTestSupport.h"
#include "StaveTops.h"

#include "pages/PageDataStore.h"
#include "pages/PageManagerModel.h"
#include "pages/PageStore.h"
#include "pages/ScanFrame.h"
#include "pages/ScannedKeys.h"
#include "pages/ScannedWindow.h"
#include "pages/StandIns.h"
#include "pages/StaveEditing.h"
#include "pages/StaveOverlay.h"
#include "platform/IdleCallbacks.h"
#include "platform/MemoryBlocks.h"
#include "platform/Messages.h"
#include "platform/Sprite.h"
#include "platform/WindowLayer.h"
#include "score/PageData.h"
#include "score/PageDataFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

WindowBox Frame;
int32_t Now = 0;
int Beeps = 0;
int Loads = 0;

void FrameHook(WindowBox* box) { *box = Frame; }

class ScannedWindowTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        ScratchLibrary::SetUp();
        ResetScannedWindow();
        ScannedWindowHooks = ScannedWindowServices{};
        ScannedWindowHooks.windowFrame = FrameHook;
        ScannedWindowHooks.clock = [] { return Now; };
        ScannedWindowHooks.beep = [] { ++Beeps; };
        ScannedWindowHooks.message = [](const char*) {};
        ScannedWindowHooks.setTitle = [](const TCHAR*) {};
        ScannedWindowHooks.loadScanImage = [](int32_t, bool) { ++Loads; return true; };
        Frame = WindowBox{};
        Now = 0;
        Beeps = 0;
        Loads = 0;
        ScannedScroll = ScrollState{};
        OutputPageData.staffTableCount = 0;
        OutputPageData.imageWidth = 2480;
        OutputPageData.imageHeight = 3508;
        OutputPageData.resolution = 300;
        std::memset(OutputPageData.scanName, 0, sizeof OutputPageData.scanName);
        ScannedViewState.ScannedZoomPercent = 100;
        AddPage(u"one.tif", 1);
        std::filesystem::create_directories(InLibrary("Dir0000"));
    }
    void TearDown() override
    {
        ResetScannedWindow();
        ScannedWindowHooks = ScannedWindowServices{};
        // The score page some cases show goes with them: a later load would take its resolution.
        ResetScorePages();
        ScorePageCount = CurrentScorePage = 0;
        SpriteArea* image = CurrentPageImage.exchange(nullptr);
        if (image)
            Block_Free(image);
        ScratchLibrary::TearDown();
    }
    void AddPage(const std::u16string& name, uint16_t id)
    {
        CPageRecord& r = PageStore.records[PageStore.PageCount++];
        r = CPageRecord{};
        r.pageId = id;
        r.dpi = 300;
        std::copy(name.begin(), name.end(), r.pageName);
        PageStore.CurrentPageIndex = 0;
    }
    // A stave of five lines at the given box, its shapes laid straight.
    static void PutStave(int i, int left, int top, int right, int bottom, int system)
    {
        StaffEntry& e = OutputPageData.staves[i];
        e = StaffEntry{};
        e.left = int16_t(left);
        e.top = int16_t(top);
        e.right = int16_t(right);
        e.bottom = int16_t(bottom);
        e.controlX = int16_t((left + right) / 2);
        e.controlY = e.controlThird = int16_t(top);
        StaveSystem(e) = int16_t(system);
        e.lineCount = 5;
        OutputPageData.staffTableCount = std::max(OutputPageData.staffTableCount, i + 1);
        LayStraightStaveLines(i);
    }
    // The output score's current page is the page shown: the page list's file has two staves on
    // the scan, and the score's working copy of the page has them with two boxes and an offset.
    void ShowScorePageWithAWorkingCopy(int32_t dx, int32_t dy)
    {
        ResetScorePages();
        ScorePageCount = CurrentScorePage = 1;
        ScorePageTable[0] = ScorePageEntry{1, 300, 500};
        LayoutStamp[0] = 77;
        SavedPageKeys[0] = 500;
        PageStore.records[0].pageKey = 500;
        OutputPageData.staffTableCount = 0;
        OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
        PutStave(0, 100, 100, 900, 140, 0);
        PutStave(1, 100, 400, 900, 440, 1);
        ASSERT_TRUE(WritePageData(false));
        OutputPageData.rectangleCount = 2;
        for (int32_t r = 0; r < 2; ++r)
            for (int32_t k = 0; k < 4; ++k)
                OutputPageData.rectangles[r][k] = 200 + 10 * r + k;
        std::filesystem::create_directories(InLibrary("TDir0000"));
        const std::vector<uint8_t> copy = EncodePageDataFile(OutputPageData, OutputPageData.staves, 2, 77, dx, dy);
        std::ofstream(InLibrary("TDir0000/Data0001"), std::ios::binary)
            .write(reinterpret_cast<const char*>(copy.data()), std::streamsize(copy.size()));
    }
};

TEST_F(ScannedWindowTest, FitZoomTable)
{
    struct Case {
        WindowBox frame;
        int32_t width, height, zoom;
    } cases[] = {
        {{0, 0, 800, 1000}, 2480, 3508, 22},
        {{0, 0, 5000, 5000}, 3, 3, 999},
        {{0, 0, 20, 20}, 2480, 3508, 1},
        {{}, 2480, 3508, 100},          // no window
        {{0, 0, 800, 1000}, 0, 0, 100}, // an empty image
    };
    for (const Case& c : cases) {
        Frame = c.frame;
        OutputPageData.imageWidth = c.width;
        OutputPageData.imageHeight = c.height;
        EXPECT_EQ(FitScannedZoomPercent(), c.zoom) << c.width << " in " << c.frame.right;
    }
}

TEST_F(ScannedWindowTest, TitleOfPageThreeOfTwelveAtFifty)
{
    for (int i = 1; i < 12; ++i)
        AddPage(u"p.tif", uint16_t(i + 1));
    PageStore.CurrentPageIndex = 2;
    const std::u16string path = u"/scans/score.tif";
    std::copy(path.begin(), path.end() + 1, CurrentImagePath);
    ScannedViewState.ScannedZoomPercent = 50;
    TCHAR title[600];
    BuildScannedTitle(title, 600);
    // Each key stands for its text (the key itself where the table lacks it).
    const auto T = [](const char* key, size_t most = 255) {
        TCHAR buffer[256] = {};
        std::u16string s = getMessage(key, buffer, 256) ? std::u16string(buffer) : std::u16string(key, key + std::strlen(key));
        return s.substr(0, most);
    };
    const std::u16string space = T("MGS_space", 7);
    EXPECT_EQ(std::u16string(title), u"score.tif" + T("MGS_spacebrackst", 7) + T("MGS_page") + space + u"3" + space +
                                         T("MGS_of") + space + u"12" + T("MGS_brsphyphsp", 15) + T("MGS_at") + space +
                                         u"50" + (T("MGS_percent") == u"%%" ? u"%" : T("MGS_percent", 7)));
}

TEST_F(ScannedWindowTest, SaveNames)
{
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"page1.tif", u"page1"}, {u"a.tif", u"a"}, {u".tif", u".tif"}, {u"abc.", u"abc."}, {u"score", u"score"},
    };
    for (const auto& [name, expected] : cases) {
        TCHAR out[64];
        MakeSaveName(name.c_str(), out, 64);
        EXPECT_EQ(std::u16string(out), expected) << WideToUtf8(name.c_str());
    }
}

TEST_F(ScannedWindowTest, ThinStaveHitBand)
{
    PutStave(0, 100, 1000, 900, 1002, 0);   // 2 pixels high
    struct Case {
        int zoom, y;
        bool hit;
    } cases[] = {
        {100, 1001 - 4, true}, {100, 1001 + 3, true}, {100, 1001 - 6, false}, {100, 1001 + 5, false},
        {200, 1000, true}, {200, 1003, false},   // 4 screen pixels: its own lines count
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointOnStave(500, c.y, OutputPageData, 0, false, c.zoom / 100.0), c.hit) << c.zoom << " " << c.y;
}

// Everything the overlay draws, in order, with the text it writes.
class DrawnOverlay : public OverlayCanvas {
public:
    std::vector<std::vector<double>> marks;
    void line(double x0, double y0, double x1, double y1, double, OverlayColour c, bool dotted) override
    {
        marks.push_back({0, x0, y0, x1, y1, double(c.entry), double(dotted)});
    }
    void rect(double x, double y, double w, double h, OverlayColour, OverlayColour) override { marks.push_back({1, x, y, w, h}); }
    void disc(double x, double y, double r, OverlayColour, OverlayColour) override { marks.push_back({2, x, y, r}); }
    void text(double x, double y, const TCHAR*, bool, OverlayColour, const OverlayColour*, bool) override
    {
        marks.push_back({3, x, y});
    }
    double textWidth(const TCHAR*, bool) override { return 10; }
};

// The output page's drawing leaves the shared record holding its staves moved by the page offset
// (and the offset itself, which the output image strip places the scan by). Opened on that record,
// the window still draws and hits the staves where the scan has them.
TEST_F(ScannedWindowTest, TheOverlayLiesOnTheScanWhateverPageOffsetTheOutputPageLeft)
{
    // One system of two staves, the lower one sloping down to its right end, and the first selected
    // so that its handles are drawn too.
    PutStave(0, 140, 400, 2300, 460, 0);
    PutStave(1, 150, 600, 2310, 660, 0);
    OutputPageData.staves[1].controlThird = 620;
    LayStraightStaveLines(1);
    OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
    ScannedViewState.SelectedStave = 0;
    const StaffEntry onScan[2] = {OutputPageData.staves[0], OutputPageData.staves[1]};
    const int32_t clip[4] = {0, 0, 2485, 3512};
    DrawnOverlay expected;
    DrawScannedPage(&expected, 0, 0, clip);
    ASSERT_GT(expected.marks.size(), 20u);

    const struct {
        int32_t dx, dy;
        bool shapesKept;
    } cases[] = {{-12, -55, true}, {-12, -55, false}, {37, 48, true}, {0, -200, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy) + (c.shapesKept ? "" : ", shapes to lay again"));
        OutputPageData.pageOffsetX = c.dx;
        OutputPageData.pageOffsetY = c.dy;
        for (int i = 0; i < 2; ++i) {
            OutputPageData.staves[i] = onScan[i];
            ShiftStaffEntry(OutputPageData.staves[i], c.dx, c.dy);   // as the output page's display table has them
            OutputPageData.shapesValid[i] = c.shapesKept;
        }
        DrawnOverlay drawn;
        DrawScannedPage(&drawn, 0, 0, clip);
        EXPECT_EQ(drawn.marks, expected.marks);
        // A press on a stave's lines on the image finds that stave, a press the offset away does not.
        EXPECT_TRUE(PointOnStave(1000, 430, OutputPageData, 0, false, 1.0));
        EXPECT_EQ(PointOnStave(1000, 430 + c.dy, OutputPageData, 0, false, 1.0), std::abs(c.dy) < 30);
        EXPECT_EQ(StaveHandleAt(140 - 6, 430, 0, 1.0), 2);   // the left end's handle
        StaveBox box;
        ASSERT_TRUE(GetStaveRedrawBox(1, &box));
        EXPECT_EQ(box.left, 150 - 20);
        EXPECT_EQ(box.top, 600 - 20);
    }
    OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
}

// The staff table as the reading leaves it: the system number after the bottom, 0 after that. The
// join lines link the staves of one system and no others.
TEST_F(ScannedWindowTest, JoinLinesLinkOnlyTheStavesOfOneSystem)
{
    const struct {
        std::vector<int16_t> systems;
        int joins;
    } cases[] = {
        {{0, 0, 1, 1}, 2},   // two piano systems
        {{0, 1, 2, 3}, 0},   // four single staves
        {{0, 0, 0, 1}, 2},
        {{5, 5, 5, 5}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.joins);
        for (int i = 0; i < 4; ++i) {
            PutStave(i, 100, 100 + i * 300, 1000, 140 + i * 300, 0);
            OutputPageData.staves[i].system = c.systems[size_t(i)];
            OutputPageData.staves[i].positionInSystem = 0;
        }
        const int32_t clip[4] = {0, 0, 2485, 3512};
        DrawnOverlay drawn;
        DrawScannedPage(&drawn, 0, 0, clip);
        int joins = 0;
        for (const auto& m : drawn.marks)
            joins += m[0] == 0 && m[5] == 49;
        EXPECT_EQ(joins, c.joins);
    }
}

TEST_F(ScannedWindowTest, UndoRingKeepsSeventeenSteps)
{
    PutStave(0, 100, 100, 900, 140, 0);
    for (int i = 1; i <= 18; ++i) {
        OutputPageData.staves[0].top = int16_t(100 + i);
        SaveStaveUndoStep();
    }
    EXPECT_EQ(StaveUndoRing.count, 17);
    OutputPageData.staves[0].top = 500;
    int undone = 0;
    while (CanUndoStaveEdit()) {
        UndoStaveEdit();
        ++undone;
    }
    EXPECT_EQ(undone, 16);   // the present state took one slot
    EXPECT_EQ(OutputPageData.staves[0].top, 103);   // steps 1 and 2 are gone
    while (CanRedoStaveEdit())
        RedoStaveEdit();
    EXPECT_EQ(OutputPageData.staves[0].top, 500);
    const int before = Beeps;
    RedoStaveEdit();
    EXPECT_EQ(Beeps, before + 1);
}

TEST_F(ScannedWindowTest, UndoRedoAndEscapeWriteTheDataFile)
{
    PutStave(0, 100, 100, 900, 140, 0);
    PutStave(1, 100, 400, 900, 440, 1);
    ASSERT_TRUE(WritePageData(false));
    ScannedViewState.SelectedStave = 0;
    // Drag the selected stave down by 50 pixels.
    ScannedWindowClickAt(500, 120, 64);
    ASSERT_EQ(ScannedViewState.StaveDragType, 0);
    ApplyStaveDrag(500, 170);
    EndStaveDrag();
    EXPECT_EQ(FileTops(), MemoryTops());
    EXPECT_EQ(MemoryTops()[0], 150);
    UndoStaveEdit();
    EXPECT_EQ(MemoryTops()[0], 100);
    EXPECT_EQ(FileTops(), MemoryTops());
    RedoStaveEdit();
    EXPECT_EQ(MemoryTops()[0], 150);
    EXPECT_EQ(FileTops(), MemoryTops());
    // Escape during a drag puts the stave back where the press found it, on disc too.
    ScannedWindowClickAt(500, 170, 64);
    ApplyStaveDrag(500, 220);
    EXPECT_TRUE(ScannedWindowKeyCommand(27));
    EXPECT_EQ(MemoryTops()[0], 150);
    EXPECT_EQ(FileTops(), MemoryTops());
    EXPECT_FALSE(CanRedoStaveEdit());
}

// Opened from the output image strip, the window edits the record the output page draws from, its
// staves moved by the page offset. A drag, a refit and a new stave must come out on the scan as they
// do on a record the window loaded itself, the file must hold them on the scan, and the record must
// be left moved by the offset for the output page.
TEST_F(ScannedWindowTest, StaveEditsLandOnTheScanWhateverPageOffsetTheOutputPageLeft)
{
    const auto edit = [](int32_t dx, int32_t dy) {
        OutputPageData.staffTableCount = 0;
        OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;   // the staves are laid on the scan
        PutStave(0, 100, 100, 900, 140, 0);
        PutStave(1, 100, 400, 900, 440, 1);
        OutputPageData.pageOffsetX = dx;
        OutputPageData.pageOffsetY = dy;
        for (int i = 0; i < 2; ++i)
            ShiftStaffEntry(OutputPageData.staves[i], dx, dy);   // as the output page's display table has them
        ResetStaveUndo();
        ScannedViewState.SelectedStave = 0;
        ScannedWindowClickAt(500, 120, 64);   // on the selected stave's lines on the scan
        EXPECT_EQ(ScannedViewState.StaveDragType, 0);
        ApplyStaveDrag(500, 170);
        EndStaveDrag();
        ScannedViewState.SelectedStave = -1;
        ScannedWindowClickAt(300, 2000, 64);   // empty paper on the scan: a new stave
        ApplyStaveDrag(1300, 2040);
        EndStaveDrag();
        RefitStaveAt(1, true);
        EXPECT_EQ(OutputPageData.pageOffsetX, dx);
        EXPECT_EQ(OutputPageData.pageOffsetY, dy);
        std::vector<StaffEntry> onScan;
        for (int i = 0; i < OutputPageData.staffTableCount; ++i) {
            StaffEntry e = OutputPageData.staves[i];
            ShiftStaffEntry(e, -dx, -dy);
            onScan.push_back(e);
        }
        return onScan;
    };
    const std::vector<StaffEntry> expected = edit(0, 0);
    ASSERT_EQ(expected.size(), 3u);
    EXPECT_EQ(expected[0].top, 150);
    EXPECT_EQ(expected[2].left, 300);
    const std::vector<int16_t> file = FileTops();
    const int32_t offsets[][2] = {{-78, -202}, {37, 48}, {0, -200}};
    for (const auto& o : offsets) {
        SCOPED_TRACE(std::to_string(o[0]) + ", " + std::to_string(o[1]));
        const std::vector<StaffEntry> got = edit(o[0], o[1]);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(got[i].left, expected[i].left);
            EXPECT_EQ(got[i].top, expected[i].top);
            EXPECT_EQ(got[i].right, expected[i].right);
            EXPECT_EQ(got[i].bottom, expected[i].bottom);
            EXPECT_EQ(got[i].controlX, expected[i].controlX);
            EXPECT_EQ(got[i].controlY, expected[i].controlY);
            EXPECT_EQ(got[i].controlThird, expected[i].controlThird);
            EXPECT_EQ(StaveSystem(got[i]), StaveSystem(expected[i]));
        }
        EXPECT_EQ(FileTops(), file);   // the data file holds the staves on the scan
    }
    OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
}

// The shown page is the output score's current page, laid out with a page offset: the score keeps
// its staves in its own table and in the page's working copy, which the output page, the score's
// saving and the reading all take before the page list's file. An edit must come back from each of
// them, with the working copy's boxes still its own.
TEST_F(ScannedWindowTest, AnEditOfTheScorePageShownComesBackFromTheScoresWorkingCopy)
{
    const ScoreServices kept = InstalledScoreServices;
    InstalledScoreServices.libraryPath = GetLibraryPath;
    const int32_t dx = 37, dy = -48;
    struct Case {
        const char* name;
        void (*edit)();
        std::vector<int16_t> tops;   // on the scan, after the edit
        int16_t firstLines = 0;      // the first stave's line count after the edit, when checked
    } cases[] = {
        {"drag",
         [] {
             ScannedWindowClickAt(500, 120, 64);
             ApplyStaveDrag(500, 170);
             EndStaveDrag();
         },
         {150, 400}},
        {"delete", [] { DeleteSelectedStave(); }, {400}},
        {"undo of a drag",
         [] {
             ScannedWindowClickAt(500, 120, 64);
             ApplyStaveDrag(500, 170);
             EndStaveDrag();
             UndoStaveEdit();
         },
         {100, 400}},
        {"line count key", [] { ScannedWindowKeyCommand('4'); }, {100, 400}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The page list's file and the score's working copy of the page, two boxes and an offset.
        ASSERT_NO_FATAL_FAILURE(ShowScorePageWithAWorkingCopy(dx, dy));
        // The output page shows it: the shared record's staves stand moved by the offset.
        LoadPageData(false, false, nullptr);
        ASSERT_EQ(OutputPageData.staffTableCount, 2);
        ASSERT_EQ(OutputPageData.pageOffsetX, dx);
        ResetStaveUndo();
        ScannedViewState.SelectedStave = 0;
        c.edit();
        const auto onScan = [](const PageData& page) {
            std::vector<int16_t> tops = StaveTopsOf(page);
            for (int16_t& t : tops)
                t = int16_t(t - page.pageOffsetY);
            return tops;
        };
        EXPECT_EQ(onScan(OutputPageData), c.tops);
        // The output page's drawing makes its table again from the score's own.
        MakeDisplayStaffTable(false);
        EXPECT_EQ(onScan(OutputPageData), c.tops) << "the output page draws the staves as they were";
        // The page shown again reads its working copy, boxes and all.
        LoadPageData(false, false, nullptr);
        EXPECT_EQ(onScan(OutputPageData), c.tops) << "the working copy lost the edit";
        if (c.firstLines) {
            EXPECT_EQ(OutputPageData.staves[0].lineCount, c.firstLines) << "the working copy lost the edit";
        }
        EXPECT_EQ(OutputPageData.rectangleCount, 2);
        EXPECT_EQ(OutputPageData.rectangles[1][2], 212);
        EXPECT_FALSE(PageHasNoBoxes);
        EXPECT_EQ(OutputPageData.pageOffsetX, dx);
        EXPECT_EQ(OutputPageData.pageOffsetY, dy);
        // The reading takes the page's file the same way.
        std::unique_ptr<PageData> read(new PageData);
        int32_t page = 0;
        ReadPageDataFile(read.get(), &page);
        PutStavesOnScan(*read);
        EXPECT_EQ(StaveTopsOf(*read), c.tops);
        std::filesystem::remove(InLibrary("TDir0000/Data0001"));
    }
    ResetScorePages();
    OutputPageData.rectangleCount = 0;
    OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
    InstalledScoreServices = kept;
}

// The window loads its page into the record the output page draws from: a quick turn, the full
// load after it and the reading page's staves taken over all leave the output page's offset set
// and its staves moved by it, so the output page's drawing (made again with that offset) keeps
// them under its boxes, while the overlay still draws them on the scan.
TEST_F(ScannedWindowTest, LoadingThePageKeepsTheOutputPagesOffsetAndTheOverlayOnTheScan)
{
    const ScoreServices kept = InstalledScoreServices;
    InstalledScoreServices.libraryPath = GetLibraryPath;
    const PageStoreServices keptStore = PageStoreHooks;
    const int32_t dx = 37, dy = -48;
    const std::vector<int16_t> onScanTops{100, 400};
    const std::vector<int16_t> readTops{120, 430};   // the reading page's own, on the scan
    struct Case {
        const char* name;
        void (*load)();
        std::vector<int16_t> tops;   // on the scan after the load
    } cases[] = {
        {"quick turn", [] { LoadScannedPage(0, true, true); }, onScanTops},
        {"full load", [] { LoadScannedPage(0, false, true); }, onScanTops},
        {"deferred load after a quick turn",
         [] {
             LoadScannedPage(0, true, true);
             Now += 30;
             DeferredPageImageCallback();
         },
         onScanTops},
        {"the reading page's staves taken over",
         [] {
             PageStoreHooks.readingPageIndex = [] { return 0; };
             ScannedWindowHooks.readingStavesFound = [] { return true; };
             ShowScannedPage(0);
         },
         readTops},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PageStoreHooks = keptStore;
        ScannedWindowHooks.readingStavesFound = nullptr;
        ASSERT_NO_FATAL_FAILURE(ShowScorePageWithAWorkingCopy(dx, dy));
        // The reading page's record holds its staves on the scan, with no offset.
        ReadingPageData.staffTableCount = 2;
        ReadingPageData.pageOffsetX = ReadingPageData.pageOffsetY = 0;
        for (int32_t i = 0; i < 2; ++i) {
            ReadingPageData.staves[i] = OutputPageData.staves[i];
            ShiftStaffEntry(ReadingPageData.staves[i], 0, readTops[i] - onScanTops[i]);
            ReadingPageData.shapesValid[i] = OutputPageData.shapesValid[i];
        }
        // The output page shows it: the shared record's staves stand moved by the offset.
        LoadPageData(false, false, nullptr);
        ASSERT_EQ(OutputPageData.pageOffsetX, dx);
        c.load();
        EXPECT_EQ(OutputPageData.pageOffsetX, dx) << "the load dropped the output page's offset";
        EXPECT_EQ(OutputPageData.pageOffsetY, dy);
        std::vector<int16_t> tops = StaveTopsOf(OutputPageData);
        for (int16_t& t : tops)
            t = int16_t(t - dy);
        EXPECT_EQ(tops, c.tops) << "the record's staves are not moved by its offset";
        // The overlay draws each stave's left end where the scan has it.
        struct Lines : OverlayCanvas {
            std::vector<double> tops;
            void line(double x0, double y0, double x1, double, double, OverlayColour, bool) override
            {
                if (x0 == x1)
                    tops.push_back(y0);
            }
            void rect(double, double, double, double, OverlayColour, OverlayColour) override {}
            void disc(double, double, double, OverlayColour, OverlayColour) override {}
            void text(double, double, const TCHAR*, bool, OverlayColour, const OverlayColour*, bool) override {}
            double textWidth(const TCHAR*, bool) override { return 0; }
        } drawn;
        DrawStaveOverlay(&drawn, 0, 0, nullptr);
        for (int16_t t : c.tops)
            EXPECT_NE(std::find(drawn.tops.begin(), drawn.tops.end(), double(t)), drawn.tops.end())
                << "no stave drawn from " << t << " on the scan";
        std::filesystem::remove(InLibrary("TDir0000/Data0001"));
    }
    ResetScorePages();
    OutputPageData.rectangleCount = 0;
    OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
    ReadingPageData.staffTableCount = 0;
    PageStoreHooks = keptStore;
    InstalledScoreServices = kept;
}

TEST_F(ScannedWindowTest, SizeRulesAtThreeHundredDpi)
{
    PutStave(0, 100, 100, 500, 140, 0);
    PutStave(1, 100, 600, 1500, 1100, 1);
    PutStave(2, 100, 1200, 1500, 1300, 2);
    ConstrainStave(0);
    ConstrainStave(1);
    EXPECT_EQ(OutputPageData.staves[0].right, 100 + 600);
    EXPECT_EQ(OutputPageData.staves[1].bottom - OutputPageData.staves[1].top, 300);
    // Moved into its neighbours, a stave stops at them.
    OutputPageData.staves[1].top = 1150;
    OutputPageData.staves[1].bottom = 1250;
    ConstrainStave(1);
    EXPECT_LE(OutputPageData.staves[1].bottom, OutputPageData.staves[2].top);
    OutputPageData.staves[1].top = 50;
    OutputPageData.staves[1].bottom = 150;
    ConstrainStave(1);
    EXPECT_GE(OutputPageData.staves[1].top, OutputPageData.staves[0].bottom);
    // However small the image, the stave keeps its sides apart.
    OutputPageData.imageWidth = 3;
    OutputPageData.imageHeight = 3;
    OutputPageData.staffTableCount = 1;
    ConstrainStave(0);
    EXPECT_GT(OutputPageData.staves[0].right, OutputPageData.staves[0].left);
    EXPECT_GT(OutputPageData.staves[0].bottom, OutputPageData.staves[0].top);
}

SpriteArea* OneBitPage(int32_t width, int32_t height)
{
    const int64_t size = SpriteAreaOverhead + SpriteRowBytes(1, width) * height + 64;
    SpriteArea* image = nullptr;
    if (!Block_Alloc(image, static_cast<int32_t>(size)))
        return nullptr;
    image->areaSize = static_cast<int32_t>(size);
    if (Sprite_Create(image, "scanned", width, height, 18)) {
        Block_Free(image);
        return nullptr;
    }
    std::memset(SpriteImage(image), 0, SpriteRowBytes(1, width) * height);
    return image;
}

TEST_F(ScannedWindowTest, JoinsAtNinetyPercentNotEightyNine)
{
    for (int percent : {90, 89}) {
        SpriteArea* page = OneBitPage(1200, 800);
        ASSERT_NE(page, nullptr);
        SpriteArea* old = CurrentPageImage.exchange(page);
        if (old)
            Block_Free(old);
        // A line at the left ends through the given share of the 100 rows between the staves.
        const int64_t row = SpriteRowBytes(1, 1200);
        for (int y = 300; y > 300 - percent; --y)
            SpriteImage(page)[row * y + 100 / 8] = 0xFF;
        PutStave(0, 100, 150, 1000, 200, 0);
        PutStave(1, 100, 300, 1000, 350, 1);
        DetectSystemJoins(1);
        EXPECT_EQ(StaveSystem(OutputPageData.staves[1]), percent == 90 ? 0 : 1) << percent;
    }
}

// The stand-in stave search: one stave at 150 on whatever page it is given.
int SearchesRun = 0;
int32_t FindOneStaveAt150(StaveSearchJob& job)
{
    ++SearchesRun;
    StaffEntry& e = job.page->staves[0];   // as the search stores what it found
    e = StaffEntry{};
    e.left = 100, e.top = 150, e.right = 1000, e.bottom = 200;
    e.controlX = 550, e.controlY = e.controlThird = 150;
    e.lineCount = 5;
    job.page->shapesValid[0] = 0;
    return 1;
}

// The stave search of Command-double-click finds the staves on the scan. In the window opened from
// the output image strip, whose record keeps its staves moved by the page offset, they must still
// be drawn, hit and stored where the scan has them, with or without a worker thread.
TEST_F(ScannedWindowTest, StavesFoundAgainLieOnTheScanWhateverPageOffsetTheOutputPageLeft)
{
    SpriteArea* old = CurrentPageImage.exchange(OneBitPage(1200, 800));
    if (old)
        Block_Free(old);
    PageStoreHooks.findPageStaves = FindOneStaveAt150;
    using Runner = void (*)(void (*)(), void (*)());
    const struct {
        const char* name;
        Runner runner;
        bool shown;   // searched by the window itself when it shows a page without staves
    } runners[] = {{"on the main thread", nullptr, false},
                   {"on a worker",
                    [](void (*work)(), void (*done)()) {
                        work();
                        done();
                    },
                    false},
                   {"for a page shown without staves", nullptr, true}};
    const int32_t offsets[][2] = {{0, 0}, {37, -48}};
    for (const auto& r : runners)
        for (const auto& o : offsets) {
            SCOPED_TRACE(std::string(r.name) + " " + std::to_string(o[0]) + ", " + std::to_string(o[1]));
            ScannedWindowHooks.runInBackground = r.runner;
            OutputPageData.staffTableCount = 0;
            OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
            PutStave(0, 100, 400, 900, 440, 0);
            OutputPageData.pageOffsetX = o[0];
            OutputPageData.pageOffsetY = o[1];
            ShiftStaffEntry(OutputPageData.staves[0], o[0], o[1]);
            if (r.shown) {
                // The page has no data file yet: its staves are none, the offset the output page's.
                std::filesystem::remove(InLibrary("Dir0000/Data0001"));
                ShowScannedPage(0);
            } else {
                StartBackgroundStaveSearch();
            }
            ASSERT_EQ(OutputPageData.staffTableCount, 1);
            EXPECT_EQ(OutputPageData.pageOffsetX, o[0]);
            EXPECT_EQ(OutputPageData.pageOffsetY, o[1]);
            EXPECT_EQ(OutputPageData.staves[0].top - o[1], 150) << "drawn off the scan";
            EXPECT_EQ(OutputPageData.staves[0].left - o[0], 100) << "drawn off the scan";
            EXPECT_TRUE(PointOnStave(500, 175, OutputPageData, 0, false, 1.0));
            EXPECT_EQ(FileTops(), std::vector<int16_t>{150});
        }
    ScannedWindowHooks.runInBackground = nullptr;
    OutputPageData.pageOffsetX = OutputPageData.pageOffsetY = 0;
}

std::vector<int16_t> FileTopsOfPage(uint16_t id)
{
    auto read = std::make_unique<PageData>();
    ReadPageDataFileOfPage(*read, id);
    return StaveTopsOf(*read);
}

// The same, the stave 50 rows lower for each page id after the first: a table tells which page's
// search found it.
int32_t FindOneStaveLowerByPage(StaveSearchJob& job)
{
    const int32_t found = FindOneStaveAt150(job);
    StaffEntry& e = job.page->staves[0];
    const auto lower = [&job](int16_t& y) { y = int16_t(y + 50 * (job.pageId - 1)); };
    lower(e.top), lower(e.bottom), lower(e.controlY), lower(e.controlThird);
    return found;
}

// The background search's end puts its staves into the shown page's table and writes the current
// page's data file. When another page was shown meanwhile (from the page list, or by a turn of the
// output score while the window still shows the scan searched), the table and the file are that
// page's: the staves found are dropped and neither page's file takes them. A page shown without
// staves meanwhile, whose own search had to wait for the engine, is searched once this search ends
// (if it is still the one shown). A page that only moved in the list is still the one shown and
// takes them.
TEST_F(ScannedWindowTest, TheBackgroundSearchsStavesGoToThePageSearchedOrNowhere)
{
    const std::vector<int16_t> none, found{150}, its{600}, ownSearch{200};
    const struct {
        const char* name;
        void (*meanwhile)();
        bool otherHasStaves;   // page two's file holds a stave at 600
        std::vector<int16_t> table, fileOne, fileTwo;
        int searches;
    } cases[] = {
        {"another page shown from the page list", [] { ShowScannedPage(1); }, true, its, none, its, 1},
        {"another page without staves shown from the page list", [] { ShowScannedPage(1); }, false, ownSearch,
         none, ownSearch, 2},
        {"another page without staves shown, then the page searched again",
         [] {
             ShowScannedPage(1);
             ShowScannedPage(0);
         },
         false, found, found, none, 1},
        {"the output score turned to another page's", [] { LoadScannedPage(1, true, false); }, true, its, none,
         its, 1},
        {"the page moved in the list", [] { MovePageEntry(0, 1); }, true, found, found, its, 1},
    };
    PageStoreHooks.findPageStaves = FindOneStaveLowerByPage;
    std::filesystem::create_directories(InLibrary("Dir0000"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PageStore.PageCount = 0;
        AddPage(u"one.tif", 1);
        AddPage(u"two.tif", 2);
        std::filesystem::remove(InLibrary("Dir0000/Data0001"));
        std::filesystem::remove(InLibrary("Dir0000/Data0002"));
        if (c.otherHasStaves) {
            PageStore.CurrentPageIndex = 1;
            OutputPageData.staffTableCount = 0;
            PutStave(0, 100, 600, 900, 640, 0);
            ASSERT_TRUE(WritePageData(false));
            PageStore.CurrentPageIndex = 0;
        }
        OutputPageData.staffTableCount = 0;
        SpriteArea* old = CurrentPageImage.exchange(OneBitPage(1200, 800));
        if (old)
            Block_Free(old);
        resetIdleCallbacks();
        SearchesRun = 0;
        RunStaveSearchHeldBack(c.meanwhile);
        EXPECT_FALSE(StaveSearchRunning());
        EXPECT_EQ(SearchesRun, c.searches);
        EXPECT_EQ(MemoryTops(), c.table);
        EXPECT_EQ(FileTopsOfPage(1), c.fileOne);
        EXPECT_EQ(FileTopsOfPage(2), c.fileTwo);
    }
    PageStoreHooks = PageStoreServices{};
}

TEST_F(ScannedWindowTest, RightEndKeepsJoinsMoveClearsThem)
{
    PutStave(0, 100, 150, 1000, 200, 0);
    PutStave(1, 100, 300, 1000, 350, 0);   // joined by hand; the page shows no line
    OutputPageData.staves[1].extraA = 200;
    OutputPageData.staves[1].extraB = 400;
    struct Case {
        int handle;
        bool keeps;
    } cases[] = {{1, true}, {3, true}, {0, false}, {2, false}, {4, false}};
    for (const Case& c : cases) {
        PutStave(1, 100, 300, 1000, 350, 0);
        OutputPageData.staves[1].extraA = 200;
        OutputPageData.staves[1].extraB = 400;
        ScannedViewState.SelectedStave = 1;
        StaveDrag.pressX = 500;
        StaveDrag.pressY = 320;
        const StaffEntry& e = OutputPageData.staves[1];
        StaveDrag.start = {e.left, e.top, e.right, e.bottom, e.controlX, e.controlY, e.controlThird, 0};
        ScannedViewState.StaveDragType = c.handle;
        ApplyStaveDrag(510, 325);
        ScannedViewState.StaveDragType = -1;
        EXPECT_EQ(OutputPageData.staves[1].extraB == 400, c.keeps) << c.handle;
        EXPECT_EQ(StaveSystem(OutputPageData.staves[1]) == 0, c.keeps) << c.handle;
    }
}

TEST_F(ScannedWindowTest, SixtyFourStaveLimit)
{
    for (int i = 0; i < PageStaffLimit; ++i)
        PutStave(i, 100, 10 + i * 50, 800, 30 + i * 50, i);
    ScannedViewState.SelectedStave = 0;
    ScannedWindowClickAt(1500, 3400, 64);   // empty paper
    EXPECT_EQ(Beeps, 1);
    EXPECT_EQ(ScannedViewState.StaveDragType, -1);
    ScannedViewState.SelectedStave = 0;
    ScannedWindowClickAt(1500, 3400, 256);
    EXPECT_EQ(OutputPageData.staffTableCount, PageStaffLimit);
    EXPECT_EQ(ScannedViewState.SelectedStave, -1);
}

TEST_F(ScannedWindowTest, KeyTable)
{
    PutStave(0, 100, 150, 1000, 200, 0);
    PutStave(1, 100, 300, 1000, 350, 1);
    struct Case {
        int32_t code;
        int selected;
        bool answer;
        int count, lines;
    } cases[] = {
        {127, -1, false, 2, 5}, {'3', -1, true, 2, 5}, {'7', 0, false, 2, 5}, {'9', 0, false, 2, 5},
        {'4', 0, true, 2, 4},   {3, 0, false, 2, 4},   {1, 0, false, 2, 4},   {8, 0, true, 1, 5},
    };
    for (const Case& c : cases) {
        ScannedViewState.SelectedStave = c.selected;
        EXPECT_EQ(ScannedWindowKeyCommand(c.code), c.answer) << c.code;
        EXPECT_EQ(OutputPageData.staffTableCount, c.count) << c.code;
        EXPECT_EQ(OutputPageData.staves[0].lineCount, c.lines) << c.code;
    }
    EXPECT_EQ(FileTops(), MemoryTops());   // the line-count keys and deletes reach the file
    ScannedViewState.ScannedPreviewMode = true;
    EXPECT_FALSE(ScannedWindowKeyCommand(27));
}

TEST_F(ScannedWindowTest, ScanFrameRules)
{
    OutputPageData.imageWidth = 1000;
    OutputPageData.imageHeight = 1400;
    struct Case {
        ScanFrameRect in, out;
    } cases[] = {
        {{100, 100, 120, 110}, {100, 100, 150, 150}},       // grows to the right and down
        {{1390, 990, 1399, 999}, {1349, 949, 1399, 999}},   // at the far edges, to the left and up
    };
    for (const Case& c : cases) {
        ScanFrameRect r = c.in;
        ClampScanFrame(&r, 1000, 1400);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.bottom, c.out.bottom);
        EXPECT_EQ(r.right, c.out.right);
    }
    const ScanFrameRect made = ScanFrameDragged(ScanFrame, 10, 600, 700, 200, 300, true);
    EXPECT_EQ(made.left, 200);
    EXPECT_EQ(made.top, 300);
    EXPECT_EQ(made.right, 600);
    EXPECT_EQ(made.bottom, 700);
    ScanFrame = {100, 100, 500, 500};
    struct Hit {
        int zoom;
        double x, y;
        int type;
    } hits[] = {
        {100, 104, 300, 8}, {100, 105, 300, 10}, {200, 102, 300, 8}, {200, 103, 300, 10},
        {100, 100, 100, 1}, {100, 300, 500, 6},  {100, 500, 500, 5}, {50, 108, 300, 8},
    };
    for (const Hit& h : hits)
        EXPECT_EQ(ScanFrameHandleAt(h.x, h.y, h.zoom), h.type) << h.zoom << " " << h.x << "," << h.y;
}

TEST_F(ScannedWindowTest, QuickPageTurnsLoadTheImageOnce)
{
    AddPage(u"two.tif", 2);
    AddPage(u"three.tif", 3);
    resetIdleCallbacks();
    for (int turn = 0; turn < 6; ++turn) {
        Now += 10;
        LoadScannedPage(turn % 3, true, false);
        DeferredPageImageCallback();
    }
    EXPECT_EQ(Loads, 0);
    Now += 25;
    EXPECT_FALSE(DeferredPageImageCallback());
    EXPECT_EQ(Loads, 0);
    Now += 1;
    EXPECT_TRUE(DeferredPageImageCallback());
    EXPECT_EQ(Loads, 1);
    EXPECT_EQ(ScannedPageIndex(), 2);
}

// The window's clock counts 31 bits and wraps to 0: a page turned to just before the wrap gets its
// scan a quarter of a second later all the same.
TEST_F(ScannedWindowTest, AQuickPageTurnJustBeforeTheClockWrapsLoadsItsImage)
{
    AddPage(u"two.tif", 2);
    resetIdleCallbacks();
    const struct Case {
        int32_t turnedAt, askedAt;
        bool loads;
    } cases[] = {
        {0x7FFFFFFF - 5, 0x7FFFFFFF, false},
        {0x7FFFFFFF - 5, 19, false},
        {0x7FFFFFFF - 5, 20, true},
        {100, 126, true},
    };
    for (const Case& c : cases) {
        Loads = 0;
        Now = c.turnedAt;
        LoadScannedPage(1, true, false);
        Now = c.askedAt;
        EXPECT_EQ(DeferredPageImageCallback(), c.loads) << c.turnedAt << " " << c.askedAt;
        EXPECT_EQ(Loads, c.loads ? 1 : 0) << c.turnedAt << " " << c.askedAt;
        Now = static_cast<int32_t>((int64_t{c.askedAt} + 100) & 0x7FFFFFFF);
        DeferredPageImageCallback();
        LoadScannedPage(0, false, false);
    }
}

// A page turn marks the shared record's scan as coming (the wait image); the scan its deferred
// load brings names the record's scan again, for the page shown in turn and for a page turned
// to from the list. Kept, the marker made the output page take its scan as coming for good: no
// place of a hovered note on it, a blank detail window, no scanned-page window from the strip.
TEST_F(ScannedWindowTest, TheScanADeferredLoadBringsIsNoLongerTheWaitImage)
{
    AddPage(u"two.tif", 2);
    ScannedWindowHooks.loadScanImage = [](int32_t index, bool) {
        SpriteArea* image = nullptr;
        if (!Block_Alloc(image, 4096))
            return false;
        image->areaSize = 4096;
        if (Sprite_Create(image, index == 0 ? "one" : "two", 32, 8, SpriteMode1Bit))
            return false;
        SpriteArea* old = CurrentPageImage.exchange(image);
        if (old)
            Block_Free(old);
        return true;
    };
    for (const bool deferred : {true, false}) {
        SCOPED_TRACE(deferred ? "a page turn" : "a page shown from the list");
        for (const int32_t page : {1, 0}) {
            SCOPED_TRACE(page);
            std::memset(OutputPageData.scanName, 0, sizeof OutputPageData.scanName);
            std::memcpy(OutputPageData.scanName, "waitimage!\xA3", 12);
            ASSERT_TRUE(ScannedImageIsWait());
            resetIdleCallbacks();
            if (deferred) {
                LoadScannedPage(page, true, false);
                EXPECT_TRUE(ScannedImageIsWait()) << "the scan has not come yet";
                Now += 26;
                ASSERT_TRUE(DeferredPageImageCallback());
            } else {
                ASSERT_TRUE(LoadScannedPage(page, false, false));
            }
            EXPECT_EQ(ScannedPageIndex(), page);
            EXPECT_FALSE(ScannedImageIsWait());
            EXPECT_STREQ(OutputPageData.scanName, page == 0 ? "one" : "two");
        }
    }
}

// The window's idle work runs on the program's timer, which runs the entries of the current key
// only: a quick page turn's image, the stave cursor and the handwriting cursor each run at a tick
// and leave the table when they are done or stopped.
TEST_F(ScannedWindowTest, IdleWorkRunsOnTheTimersTick)
{
    AddPage(u"two.tif", 2);
    const auto tick = [] { return runIdleCallbacks(CurrentIdleOwner, CurrentIdleKey); };
    static int cursorUpdates;
    cursorUpdates = 0;
    HandwritingGlueHooks.updateCursor = [] { ++cursorUpdates; };
    struct Work {
        const char* name;
        void (*start)();
        void (*stop)();
    };
    const Work works[] = {
        {"stave cursor", StartScannedCursorTracking, StopScannedCursorTracking},
        {"handwriting cursor", StartHandwritingCursorTracking, StopHandwritingCursorTracking},
    };
    for (const Work& w : works) {
        SCOPED_TRACE(w.name);
        resetIdleCallbacks();
        w.start();
        const int before = cursorUpdates;
        EXPECT_TRUE(tick());
        EXPECT_TRUE(tick());
        if (w.start == StartHandwritingCursorTracking) {
            EXPECT_EQ(cursorUpdates, before + 2);
        }
        w.stop();
        EXPECT_EQ(IdleCallbacks.count, 0);
        EXPECT_FALSE(tick());
    }
    HandwritingGlueHooks = HandwritingGlueServices{};

    resetIdleCallbacks();
    LoadScannedPage(1, true, false);
    EXPECT_TRUE(tick());
    EXPECT_EQ(Loads, 0);   // too soon
    Now += 26;
    EXPECT_TRUE(tick());
    EXPECT_EQ(Loads, 1);
    EXPECT_EQ(ScannedPageIndex(), 1);
    EXPECT_EQ(IdleCallbacks.count, 0);
}

TEST_F(ScannedWindowTest, WheelDeltasBecomeWholePixels)
{
    struct Case {
        double dx, dy;
        bool shift;
        int32_t horizontal, vertical;   // offsets after the wheel, both starting at 100
    } cases[] = {
        {0, -0.03, false, 100, 100},   // 16 x 0.03 + 0.5 = 0.98: no pixel
        {0, -0.04, false, 100, 101},   // 1.14: one pixel on
        {0, 0.04, false, 100, 99},
        {0, -1, false, 100, 116},
        {0, -1, true, 116, 100},       // Shift turns a purely vertical wheel sideways
        {-1, -1, true, 116, 116},      // a diagonal one scrolls each way as it is
        {0, -100, false, 100, 400},    // the extent stops it
        {0, 100, false, 100, 0},
    };
    for (const Case& c : cases) {
        ScannedScroll = ScrollState{100, 100, 400, 400};
        ScannedWheel(c.dx, c.dy, c.shift);
        EXPECT_EQ(ScannedScroll.horizontal, c.horizontal) << c.dx << " " << c.dy << " " << c.shift;
        EXPECT_EQ(ScannedScroll.vertical, c.vertical) << c.dx << " " << c.dy << " " << c.shift;
    }
    EXPECT_EQ(ScannedWheelPixels(0.03), 0);
    EXPECT_EQ(ScannedWheelPixels(0.04), 1);
    EXPECT_EQ(ScannedWheelPixels(-0.04), -1);
}

TEST_F(ScannedWindowTest, ScrollerPartsSetTheOffsets)
{
    struct Case {
        int32_t part, visible;
        double fraction;
        int32_t offset;
        bool handled;
    } cases[] = {
        {1, 150, 0, 50, true},     // page back
        {3, 150, 0, 350, true},    // page on
        {3, 500, 0, 400, true},    // clamped to the extent
        {1, 500, 0, 0, true},
        {2, 0, 0.5, 200, true},    // knob
        {6, 0, 0.25, 100, true},   // slot
        {0, 150, 0.9, 200, false}, // nothing
        {4, 150, 0.9, 200, false}, // the line arrows are left alone
    };
    for (const Case& c : cases) {
        ScannedScroll = ScrollState{200, 0, 400, 0};
        EXPECT_EQ(ScannedScrollerAction(true, c.part, c.visible, c.fraction), c.handled) << c.part;
        EXPECT_EQ(ScannedScroll.vertical, c.offset) << c.part << " " << c.visible;
    }
    // A fraction that is not a number changes nothing; an empty extent pages nowhere.
    ScannedScroll = ScrollState{200, 0, 400, 0};
    SetScannedScroll(true, std::nan(""));
    EXPECT_EQ(ScannedScroll.vertical, 200);
    ScannedScroll = ScrollState{0, 0, 0, 0};
    ScrollScannedBy(true, 50);
    EXPECT_EQ(ScannedScroll.vertical, 0);
}

}  // namespace

// The deferred load brings in the scan of the score page shown (counted from 1), whichever it is.
TEST_F(ScannedWindowTest, TheDeferredLoadLinksTheScanOfTheScorePageShown)
{
    AddPage(u"two.tif", 2);
    AddPage(u"three.tif", 3);
    for (int32_t i = 0; i < 3; ++i)
        PageStore.records[i].pageKey = 100 + i;
    // The score's pages were read from the list's pages three, one and two.
    static const int32_t keys[3] = {102, 100, 101};
    PageStoreHooks.scorePageCount = [] { return int32_t(3); };
    PageStoreHooks.scorePageKey = [](int32_t index) { return index >= 0 && index < 3 ? keys[index] : -1; };
    const struct {
        int32_t scorePage, listPage;
    } cases[] = {{1, 2}, {2, 0}, {3, 1}};
    const int32_t kept = CurrentScorePage;
    for (const auto& c : cases) {
        CurrentScorePage = c.scorePage;
        resetIdleCallbacks();
        LoadScannedPage((c.listPage + 1) % 3, true, false);
        Now += 26;
        EXPECT_TRUE(DeferredPageImageCallback()) << "score page " << c.scorePage;
        EXPECT_TRUE(ScannedViewState.ScannedLinked) << "score page " << c.scorePage;
        EXPECT_EQ(ScannedPageIndex(), c.listPage) << "score page " << c.scorePage;
    }
    CurrentScorePage = kept;
}

// The output page turned to is laid out before its scan and the page's own data come in: it is
// laid out again once they have (and only then), or its notes would stay drawn and picked where
// the layout without them put them.
TEST_F(ScannedWindowTest, TheOutputPageIsLaidOutAgainWhenATurnsScanComesIn)
{
    AddPage(u"two.tif", 2);
    for (int32_t i = 0; i < 2; ++i)
        PageStore.records[i].pageKey = 100 + i;
    static int relayouts;
    static bool scored, loaded;
    PageStoreHooks.relayoutOutputView = [] { ++relayouts; };
    PageStoreHooks.scorePageCount = [] { return int32_t(scored ? 2 : 0); };
    PageStoreHooks.scorePageKey = [](int32_t index) { return 100 + index; };
    ScannedWindowHooks.loadScanImage = [](int32_t, bool) { return loaded; };
    const struct {
        const char* what;
        bool scored, loaded;
        int relayouts;
    } cases[] = {
        {"the output score's page turned to", true, true, 1},
        {"its scan cannot be loaded", true, false, 0},
        {"no output score", false, true, 0},
    };
    const int32_t kept = CurrentScorePage;
    CurrentScorePage = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scored = c.scored;
        loaded = c.loaded;
        relayouts = 0;
        resetIdleCallbacks();
        PageStore.CurrentPageIndex = 0;
        LoadScannedPage(1, true, false);
        EXPECT_FALSE(DeferredPageImageCallback());   // too soon: it waits
        EXPECT_TRUE(ScannedViewState.deferredRegistered);
        EXPECT_EQ(relayouts, 0) << "laid out again before the scan came";
        Now += 26;
        EXPECT_TRUE(DeferredPageImageCallback());
        EXPECT_FALSE(ScannedViewState.deferredRegistered);
        EXPECT_EQ(relayouts, c.relayouts);
    }
    CurrentScorePage = kept;
}

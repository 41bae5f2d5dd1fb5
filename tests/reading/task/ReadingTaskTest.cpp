// The reading task run headless with stand-in stages: the task's stack, the order of its events,
// an engine stop in a stage, and the pages that end without being read.
#include "reading/interpretation/BaseStaves.h"
#include "reading/interpretation/NoteMarkTexts.h"
#include "reading/interpretation/PageTextItems.h"
#include "reading/interpretation/ReadingOptions.h"
#include "reading/task/ReadingEvents.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveStreamTable.h"

#include "../TextItemLists.h"
#include "../platform/FakeWindowSystem.h"
#include "Quenz/EngineAbort.h"
#include "pages/PageStore.h"
#include "pages/SmallHelpers.h"
#include "platform/ReaderEvents.h"
#include "platform/WindowHandles.h"
#include "platform/Tasks.h"
#include "score/PageData.h"
#include "score/ScoreFile.h"
#include "reading/interpretation/StaveStreamItems.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kPageId = 7;
constexpr int32_t kWidth = 640, kHeight = 400;

std::vector<std::string> gMessages;
std::atomic<std::size_t> gStackSize{0};
std::atomic<int> gFailStage{0};  // which stage fails in the table below

bool LoadBlankScan(uint16_t, ReadingPageImage* image, PageData*)
{
    image->wordsLess1 = kWidth / 32 - 1;
    image->heightLess1 = kHeight - 1;
    image->width = kWidth;
    image->height = kHeight;
    image->dpi = 300;
    image->words.assign(std::size_t(kWidth / 32) * kHeight, 0);
    return true;
}

bool TwoStaves(ReadingPageContext& page)
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        std::size_t size = 0;
        pthread_attr_getstacksize(&attr, &size);
        gStackSize = size;
        pthread_attr_destroy(&attr);
    }
    for (int i = 0; i < 2; ++i) {
        TStaveRecord& s = page.staves[i];
        s.left = 20;
        s.right = 600;
        s.top = int16_t(50 + 150 * i);
        s.bottom = int16_t(s.top + 48);
        s.system = int16_t(i);
    }
    *page.staveCount = 2;
    return true;
}

// The group gives the first staff a rest: a page of music.
bool GroupEmitted(ReadingPageContext&, int32_t, int32_t)
{
    if (GrowReadStream(1, 2)) {
        ReadingStreamTable.data[1][0] = ItemClassRest;
        ReadingStreamTable.data[1][1] = 0;
        ReadingStreamTable.lengths[1] = 2;
    }
    ReadingRun.InkMusicFound = 1;
    ReadingRun.PageProduced = 1;
    return true;
}

int32_t AbortingRecognition(ReadingPageContext&)
{
    if (gFailStage == 99)
        quenz::EngineAbort(__FILE__, __LINE__);
    return 0;
}

class ReadingTaskTest : public ::testing::Test {
protected:
    FakeWindowSystem windows;

    void SetUp() override
    {
        InstallWindowSystem(&windows);
        ResetPageStore();
        PageStore.PageCount = 1;
        PageStore.records[0] = CPageRecord();
        PageStore.records[0].pageId = kPageId;
        PageStore.records[0].flags = kPageSelectedForReading;
        PageStore.records[0].dpi = 300;
        ReadingPageData.staffCount = ReadingPageData.staffTableCount = 0;
        ReadingRun.ProgressSuppressed = 0;   // an opening run left behind would hide the progress
        gMessages.clear();
        gFailStage = 0;
        InstallReadingTask();
        ReadingReports().showMessage = [](const char* key) { gMessages.push_back(key); };
        ReadingReports().showText = [](const char* text) { gMessages.push_back(text); };
        ReadingStageHooks& stages = ReadingStages();
        stages = StandInReadingStages();
        stages.loadPageScan = LoadBlankScan;
        stages.findPageStaves = TwoStaves;
        stages.finishStaveGroup = GroupEmitted;
        stages.recognisePage = AbortingRecognition;
    }
    void TearDown() override
    {
        JoinReadingTask();
        ReadingStages() = StandInReadingStages();
        ReadingReports() = ReadingTaskReports();
        ReadStopFlag = false;
        ReadingActive = false;
        InstallWindowSystem(nullptr);
    }

    // Starts the page and plays the main thread until the task has ended and its hand-overs ran.
    std::vector<uint32_t> Read(int32_t scorePages = 0)
    {
        windows.postedEvents.clear();
        ReadingPageRequest request;
        request.pageId = kPageId;
        request.scorePages = scorePages;
        request.flags = PageStore.records[0].flags;
        request.readState = PageStore.records[0].readState;
        EXPECT_TRUE(BeginMultitasking(request));
        JoinReadingTask();
        windows.RunQueued();
        std::vector<uint32_t> kinds;
        for (auto& [eventClass, kind] : windows.postedEvents) {
            EXPECT_EQ(eventClass, kReaderEventClass);
            kinds.push_back(kind);
        }
        return kinds;
    }
    // One case of a table: the page with its flags, read by the stand-in stages that the case
    // arranges.
    std::vector<uint32_t> ReadCase(uint32_t flags, void (*arrange)(ReadingStageHooks&))
    {
        PageStore.records[0].flags = flags;
        ReadingPageData.staffTableCount = 0;
        gMessages.clear();
        ReadingStages() = StandInReadingStages();
        ReadingStages().loadPageScan = LoadBlankScan;
        ReadingStages().findPageStaves = TwoStaves;
        arrange(ReadingStages());
        return Read();
    }
    // What the main thread does with kind 2: the page is inserted, then kind 1 follows.
    void InsertAndEnd()
    {
        PostReadingEnded();
        windows.RunQueued();
    }
};

TEST_F(ReadingTaskTest, ReadsOnAOneMegabyteStackWithProgressThenPageReadThenEnded)
{
    std::vector<uint32_t> kinds = Read();
    EXPECT_EQ(gStackSize.load(), std::size_t(0x100000));
    ASSERT_GE(kinds.size(), 4u);
    EXPECT_EQ(kinds.back(), uint32_t(kReaderInsertPage));
    for (std::size_t i = 0; i + 1 < kinds.size(); ++i)
        EXPECT_EQ(kinds[i], uint32_t(kReaderProgress)) << i;
    EXPECT_EQ(PageStore.records[0].readState, 1);
    EXPECT_TRUE(ReadingActive);  // until the main thread has inserted the page
    InsertAndEnd();
    EXPECT_EQ(windows.postedEvents.back().second, uint32_t(kReaderPageRead));
    EXPECT_FALSE(ReadingActive);
    EXPECT_TRUE(gMessages.empty());
    EXPECT_EQ(ReadingPageData.staffTableCount, 2);
    // Two systems of one stave each: the page texts' slot and one staff, not a slot per stave.
    EXPECT_EQ(ReadingPageData.staffCount, 2);
    EXPECT_EQ(ReadingRun.StavesFoundThisRun.load(), 1);
    // 1 system (last system 1), 2 staves, all options: 3 + 3 + 4 + 9 + 2 + 2 = 23.
    EXPECT_EQ(ReadingRun.ProgressTotal.load(), 115);
}

// A later page whose systems show fewer staves than the score has parts still has a slot for
// every part, so that its staves go to the parts they continue.
TEST_F(ReadingTaskTest, ALaterPageKeepsAStaffSlotForEveryPart)
{
    ResetBaseStaves();
    BaseStaves().count = 5;   // an earlier page of four parts
    for (int32_t k = 1; k < 5; ++k)
        BaseStaves().entries[k].lineCount = 5;
    Read(1);
    InsertAndEnd();
    EXPECT_EQ(ReadingPageData.staffTableCount, 2);
    EXPECT_EQ(ReadingPageData.staffCount, 5);
    EXPECT_EQ(GetReadBaseStaffCount(), 5);
    ResetBaseStaves();
}

TEST_F(ReadingTaskTest, TheScannedPageWindowShowingThePageGetsItsStaves)
{
    const window_handle kept = ScannedWindow;
    ScannedWindow = 150;
    windows.windows[150].shown = false;
    PageStore.CurrentPageIndex = 0;
    OutputPageData.staffTableCount = 0;
    Read();
    InsertAndEnd();
    EXPECT_EQ(OutputPageData.staffTableCount, 0);   // the window is closed

    windows.windows[150].shown = true;
    ReadingPageData.staffTableCount = 0;
    Read();
    InsertAndEnd();
    EXPECT_EQ(OutputPageData.staffTableCount, 2);
    EXPECT_EQ(OutputPageData.staves[1].top, ReadingPageData.staves[1].top);
    EXPECT_EQ(OutputPageData.staves[1].left, 20);

    OutputPageData.staffTableCount = 0;
    PageStore.CurrentPageIndex = -1;                 // another page shown
    ReadingPageData.staffTableCount = 0;
    Read();
    InsertAndEnd();
    EXPECT_EQ(OutputPageData.staffTableCount, 0);
    ScannedWindow = kept;
    windows.windows.erase(150);
}

TEST_F(ReadingTaskTest, TheFirstPageOfAScoreNamesIt)
{
    const std::u16string page = u"/scans/Nocturne page 3.tif";
    std::copy(page.begin(), page.end(), PageStore.records[0].pageName);
    OutputDocumentName = u"old";
    FileFormatVersion = 2;
    Read();
    InsertAndEnd();
    EXPECT_EQ(OutputDocumentName, u"Nocturne");
    EXPECT_EQ(FileFormatVersion, CurrentFileFormatVersion);
    ResetFileFormatVersion();
    OutputDocumentName.clear();
}

TEST_F(ReadingTaskTest, TheStavesStagesFindTheReadingStreamsEmpty)
{
    ASSERT_TRUE(GrowReadStream(3, 16));
    ReadingStreamTable.lengths[3] = 8;
    static bool emptyAtStaves;
    emptyAtStaves = false;
    ReadingStages().findNoteheads = [](ReadingPageContext&, int32_t, int32_t, int32_t) {
        emptyAtStaves = ReadingStreamTable.lengths[3] == 0 && ReadingStreamTable.data[3] == nullptr;
        return true;
    };
    Read();
    InsertAndEnd();
    EXPECT_TRUE(emptyAtStaves);
    ResetStreamTable(ReadingStreamTable);
}

// Only the first page of a score hands the reading record to the output page and empties it; a
// later page of the run finds the boxes of the page read before it still in the record. The boxes
// are the placements of this page's items, one per item from the first: taken on from another
// page, every item of this one was drawn at the box of another item.
TEST_F(ReadingTaskTest, APageStartsWithNoBoxesOfThePageReadBeforeIt)
{
    const struct {
        const char* name;
        int16_t left;   // boxes the page before left in the record
    } cases[] = {
        {"none", 0},
        {"a page of music", 497},
        {"a full table", int16_t(PageRectangleLimit)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadRectanglesOverflowed() = false;
        for (int32_t i = 0; i < c.left; ++i)
            for (int32_t& v : ReadingPageData.rectangles[i])
                v = 9999;
        ReadingPageData.rectangleCount = c.left;
        ReadingPageData.staffTableCount = 0;
        // The page's one item, boxed as the stream writers box them.
        ReadingStages().finishStaveGroup = [](ReadingPageContext& page, int32_t first, int32_t last) {
            AppendReadRectangle(30, 60, 40, 90);
            return GroupEmitted(page, first, last);
        };
        std::vector<uint32_t> kinds = Read(2);
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.back(), uint32_t(kReaderInsertPage));
        EXPECT_EQ(ReadingPageData.rectangleCount, 2);   // one box for each of the two systems
        EXPECT_EQ(ReadingPageData.rectangles[0][0], 30);
        EXPECT_EQ(ReadingPageData.rectangles[0][3], 90);
        EXPECT_FALSE(ReadRectanglesOverflowed());
        InsertAndEnd();
    }
    ReadingPageData.rectangleCount = 0;
    ReadRectanglesOverflowed() = false;
}

TEST_F(ReadingTaskTest, EngineStopInAStageGivesKindFiveAndTheStateBackAndTheNextReadWorks)
{
    PageStore.records[0].readState = 0;
    gFailStage = 99;
    std::vector<uint32_t> kinds = Read();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), uint32_t(kReaderEngineStopped));
    for (uint32_t k : kinds)
        EXPECT_TRUE(k == kReaderProgress || k == kReaderEngineStopped) << k;
    EXPECT_EQ(PageStore.records[0].readState, 0);
    EXPECT_FALSE(ReadingActive);

    gFailStage = 0;
    ReadingPageData.staffTableCount = 0;
    kinds = Read();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), uint32_t(kReaderInsertPage));
    EXPECT_EQ(PageStore.records[0].readState, 1);
}

// Pages that end without being read through their own fault: each leaves the selection (so the
// run does not start it again) and says why.
struct FailingPage {
    const char* name;
    void (*arrange)(ReadingStageHooks&);
    uint32_t lastEvent;
    const char* message;  // null: the "no staves" report is left pending instead
};

const FailingPage kFailingPages[] = {
    {"blank page", [](ReadingStageHooks& s) { s.findPageStaves = [](ReadingPageContext&) { return false; }; },
     kReaderInsertPage, nullptr},
    {"staves found but none kept",
     [](ReadingStageHooks& s) { s.findPageStaves = [](ReadingPageContext&) { return true; }; },
     kReaderPageRead, nullptr},
    {"unreadable scan",
     [](ReadingStageHooks& s) { s.loadPageScan = [](uint16_t, ReadingPageImage*, PageData*) { return false; }; },
     kReaderPageRead, "ER_mempi"},
    {"cut scan",
     [](ReadingStageHooks& s) {
         s.loadPageScan = [](uint16_t id, ReadingPageImage* image, PageData* data) {
             LoadBlankScan(id, image, data);
             image->words.resize(image->words.size() - 1);
             return true;
         };
     },
     kReaderPageRead, "ER_mempi"},
    {"oversized scan",
     [](ReadingStageHooks& s) {
         s.loadPageScan = [](uint16_t, ReadingPageImage* image, PageData*) {
             image->wordsLess1 = 40000 / 32 - 1;
             image->heightLess1 = 0;
             image->width = 40000;
             image->height = 1;
             image->words.assign(40000 / 32, 0);
             return true;
         };
     },
     kReaderPageRead, "ER_mempi"},
    {"no sprite",
     [](ReadingStageHooks& s) {
         s.loadPageScan = [](uint16_t id, ReadingPageImage* image, PageData* data) {
             LoadBlankScan(id, image, data);
             image->hasSprite = false;
             return true;
         };
     },
     kReaderPageRead, "ER_spritenotfound"},
    {"failing stage",
     [](ReadingStageHooks& s) {
         s.findNoteheads = [](ReadingPageContext&, int32_t, int32_t, int32_t) { return false; };
     },
     kReaderInsertPage, "ER_pagenotread"},
    {"failing text reading",
     [](ReadingStageHooks& s) { s.readPageText = [](ReadingPageContext&) { return false; }; },
     kReaderPageRead, "ER_pagenotread"},
    {"engine cannot take the page",
     [](ReadingStageHooks& s) { s.setPageBitmap = [](ReadingPageContext&) { return false; }; }, kReaderPageRead,
     "ER_mempi"},
    {"staves read without a note or a rest",
     [](ReadingStageHooks& s) {
         s.finishStaveGroup = [](ReadingPageContext&, int32_t, int32_t) {
             ReadingRun.PageProduced = 1;
             return true;
         };
     },
     kReaderInsertPage, "ER_nomusic"},
    {"staves whose only rests fill bars without ink",
     [](ReadingStageHooks& s) {
         s.finishStaveGroup = [](ReadingPageContext&, int32_t, int32_t) {
             if (GrowReadStream(1, 2)) {
                 ReadingStreamTable.data[1][0] = ItemClassRest;
                 ReadingStreamTable.data[1][1] = 0;
                 ReadingStreamTable.lengths[1] = 2;
             }
             ReadingRun.PageProduced = 1;
             return true;
         };
     },
     kReaderInsertPage, "ER_nomusic"},
    {"engine cannot start", [](ReadingStageHooks& s) { s.engineInit = [] { return false; }; },
     kReaderPageRead, "Quenz Engine initialisation failed.\n\nPlease try reinstalling Vantorelle"},
};

TEST_F(ReadingTaskTest, PagesThatCannotBeReadLeaveTheSelectionWithTheirReason)
{
    for (const FailingPage& c : kFailingPages) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> kinds = ReadCase(kPageSelectedForReading, c.arrange);
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.back(), c.lastEvent);
        EXPECT_EQ(PageStore.records[0].flags & kPageSelectedForReading, 0u);
        if (c.message) {
            ASSERT_EQ(gMessages.size(), 1u);
            EXPECT_EQ(gMessages[0], c.message);
        } else {
            EXPECT_TRUE(gMessages.empty());
            EXPECT_EQ(PageStore.records[0].flags & 0xF20u, 0x20u);  // "no staves" report, code 0
        }
        if (c.lastEvent == kReaderInsertPage)
            InsertAndEnd();
        EXPECT_FALSE(ReadingActive);
    }
}

// A read stopped by the user on the handwriting road ends without an error of its own (the engine
// is not aborted): the page must still come out of it as it went in, not "reading".
struct StoppedRead {
    const char* name;
    uint32_t flags;
    uint8_t stateBefore;
    void (*arrange)(ReadingStageHooks&);
};

const StoppedRead kStoppedReads[] = {
    {"in the handwriting engine", kPageSelectedForReading | kPageReadAsHandwriting, 0,
     [](ReadingStageHooks& s) {
         s.runHandwritingEngine = [](ReadingPageContext&) {
             ReadStopFlag = true;
             return 0;
         };
     }},
    {"in the handwriting road's stave strips", kPageSelectedForReading | kPageReadAsHandwriting, 2,
     [](ReadingStageHooks& s) {
         s.copyStaveStrip = [](ReadingPageContext&, int32_t) {
             ReadStopFlag = true;
             return 0;
         };
     }},
    {"while the staves are found", kPageSelectedForReading, 0,
     [](ReadingStageHooks& s) {
         s.findPageStaves = [](ReadingPageContext&) {
             ReadStopFlag = true;
             return false;
         };
     }},
};

TEST_F(ReadingTaskTest, AStoppedReadGivesThePageItsStateBack)
{
    for (const StoppedRead& c : kStoppedReads) {
        SCOPED_TRACE(c.name);
        PageStore.records[0].readState = c.stateBefore;
        std::vector<uint32_t> kinds = ReadCase(c.flags, c.arrange);
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.back(), uint32_t(kReaderPageRead));
        EXPECT_EQ(PageStore.records[0].readState, c.stateBefore);
        EXPECT_TRUE(gMessages.empty());
        EXPECT_FALSE(ReadingActive);
    }
}

TEST_F(ReadingTaskTest, AFailureAfterAGroupWasEmittedKeepsThePageForInsertionAsPartlyRead)
{
    ReadingStages().findBigSymbols = [](ReadingPageContext&, int32_t stave, int32_t, int32_t) {
        return stave == 0;
    };
    std::vector<uint32_t> kinds = Read();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.back(), uint32_t(kReaderInsertPage));
    EXPECT_EQ(ReadingRun.PagePartlyRead.load(), 1);
    ASSERT_EQ(gMessages.size(), 1u);
    EXPECT_EQ(PageStore.records[0].flags & kPageSelectedForReading, kPageSelectedForReading);
    InsertAndEnd();
}

}  // namespace

namespace {

std::atomic<int> gFinderCalls{0};

TEST_F(ReadingTaskTest, AStoredStaveTableIsReusedOnlyWhenEveryStaveLiesInsideThePage)
{
    const struct {
        const char* name;
        int16_t left, right, top, bottom;
        int32_t stored;
        bool reused;
    } cases[] = {
        {"inside", 20, 600, 50, 98, 3, true},
        {"touching the left edge", 0, 600, 50, 98, 3, false},
        {"touching the right edge", 20, kWidth, 50, 98, 3, false},
        {"touching the top", 20, 600, 0, 98, 3, false},
        {"touching the bottom", 20, 600, 350, kHeight, 3, false},
        // The page before left its staves and its staff slots behind; this page stored none.
        {"none stored", 20, 600, 50, 98, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReadingPageData.staffTableCount = c.stored;
        ReadingPageData.staffCount = 4;
        const int16_t systems[3] = {3, 3, 7};
        for (int i = 0; i < 3; ++i) {
            StaffEntry& e = ReadingPageData.staves[i];
            e = StaffEntry();
            e.left = 20, e.right = 600, e.top = int16_t(100 + 80 * i), e.bottom = int16_t(140 + 80 * i);
            e.system = systems[i];
            ReadingPageData.shapesValid[i] = 1;
        }
        ReadingPageData.staves[1].left = c.left, ReadingPageData.staves[1].right = c.right;
        ReadingPageData.staves[1].top = c.top, ReadingPageData.staves[1].bottom = c.bottom;
        gFinderCalls = 0;
        ReadingStages().findPageStaves = [](ReadingPageContext& page) {
            ++gFinderCalls;
            return TwoStaves(page);
        };
        std::vector<uint32_t> kinds = Read();
        ASSERT_FALSE(kinds.empty());
        EXPECT_EQ(kinds.back(), uint32_t(kReaderInsertPage));
        EXPECT_EQ(gFinderCalls.load(), c.reused ? 0 : 1);
        EXPECT_EQ(ReadingRun.StavesFoundThisRun.load(), c.reused ? 0 : 1);
        EXPECT_EQ(ReadingPageData.staffTableCount, c.reused ? 3 : 2);
        if (c.reused) {
            EXPECT_EQ(ReadingPageData.staves[1].system, 0);
            EXPECT_EQ(ReadingPageData.staves[2].system, 1);
        }
        InsertAndEnd();
    }
}

// One system of two staves, an instrument name written left of each (none for an empty text).
const char16_t* gNamesBeside[2] = {};
int16_t gNumbered[2] = {};

bool OneSystemOfTwoStaves(ReadingPageContext& page)
{
    for (int i = 0; i < 2; ++i) {
        TStaveRecord& s = page.staves[i];
        s = TStaveRecord();
        s.left = 200, s.right = 600, s.lineCount = 5;
        s.top = int16_t(60 + 150 * i), s.bottom = int16_t(s.top + 80), s.system = 0;
    }
    *page.staveCount = 2;
    return true;
}

bool NamesBesideTheStaves(ReadingPageContext& page)
{
    auto* texts = reinterpret_cast<TTextItem*>(page.arrays->texts.data());
    page.arrays->textCount = 0;
    for (int i = 0; i < 2; ++i)
        if (gNamesBeside[i] && *gNamesBeside[i])
            texts[page.arrays->textCount++] =
                MakeTextItem<kShortTextUnits>(gNamesBeside[i], 20, int16_t(80 + 150 * i), 180, int16_t(120 + 150 * i));
    return true;
}

bool GroupNumbered(ReadingPageContext& page, int32_t first, int32_t last)
{
    for (int i = 0; i < 2; ++i)
        gNumbered[i] = page.staves[i].systemIndex;
    return GroupEmitted(page, first, last);
}

// A later page of a score names no instruments of its own: the names written beside its systems
// find the parts of the score that carry them, also after the first page's hand-over has emptied
// the reading record.
TEST_F(ReadingTaskTest, ALaterPageFindsItsPartsByTheNamesTheScoreHas)
{
    const std::u16string parts[4] = {u"Flute", u"Oboe", u"Clarinet", u"Bassoon"};
    const struct {
        const char* name;
        const char16_t* beside[2];
        int16_t numbers[2];
    } cases[] = {
        {"the lower two parts", {u"Clarinet", u"Bassoon"}, {3, 4}},
        {"the second and the fourth", {u"Oboe", u"Bassoon"}, {2, 4}},
        {"no names: the top parts", {nullptr, nullptr}, {1, 2}},
        {"names the score does not have", {u"Trumpet", u"Horn"}, {1, 2}},
    };
    auto keptOutput = std::make_unique<PageData>(OutputPageData);
    ReadOptions().readTextTypes[SwitchInstrumentNames] = true;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first page of four named parts, read and handed over to the output page.
        ResetBaseStaves();
        BaseStaves().count = 5;
        for (int32_t k = 1; k < 5; ++k) {
            BaseStaves().entries[k].lineCount = 5;
            std::copy(parts[k - 1].begin(), parts[k - 1].end(), ReadingPageData.staffNames[k]);
        }
        ReadingPageData.staffCount = 5;
        ReadingPageData.staffTableCount = 0;
        HandReadPageDataToOutput();
        ASSERT_EQ(OutputPageData.staffNames[3], parts[2]);

        gNamesBeside[0] = c.beside[0], gNamesBeside[1] = c.beside[1];
        gNumbered[0] = gNumbered[1] = -1;
        ReadingStages().findPageStaves = OneSystemOfTwoStaves;
        ReadingStages().readPageText = NamesBesideTheStaves;
        ReadingStages().finishStaveGroup = GroupNumbered;
        Read(1);
        InsertAndEnd();
        EXPECT_EQ(gNumbered[0], c.numbers[0]);
        EXPECT_EQ(gNumbered[1], c.numbers[1]);
        EXPECT_EQ(GetBaseStaveCount(), 5);
    }
    ResetReadingOptions();
    ResetBaseStaves();
    OutputPageData = *keptOutput;
    ReadingPageData.staffCount = ReadingPageData.staffTableCount = 0;
}

// The first page of a new score takes its names from its own texts, not from the names a page of
// the score before left in the reading record.
TEST_F(ReadingTaskTest, ANewScoreIsNamedFromItsFirstPage)
{
    auto keptOutput = std::make_unique<PageData>(OutputPageData);
    ReadOptions().readTextTypes[SwitchInstrumentNames] = true;
    // The score before had four parts; its last page was read after the first.
    ResetBaseStaves();
    BaseStaves().count = 5;
    const std::u16string before[4] = {u"Flute", u"Clarinet", u"Bassoon", u"Cello"};
    for (int k = 1; k < 5; ++k) {
        BaseStaves().entries[k].lineCount = 5;
        std::copy(before[k - 1].begin(), before[k - 1].end(), OutputPageData.staffNames[k]);
        std::copy(before[k - 1].begin(), before[k - 1].end(), ReadingPageData.staffNames[k]);
    }
    OutputPageData.staffCount = 5;
    gNamesBeside[0] = u"Oboe", gNamesBeside[1] = u"Horn";
    ReadingStages().findPageStaves = OneSystemOfTwoStaves;
    ReadingStages().readPageText = NamesBesideTheStaves;
    ReadingStages().finishStaveGroup = GroupNumbered;
    Read(0);
    InsertAndEnd();
    EXPECT_EQ(std::u16string(ReadingPageData.staffNames[1]), u"Oboe");
    EXPECT_EQ(std::u16string(ReadingPageData.staffNames[2]), u"Horn");
    EXPECT_EQ(gNumbered[0], 1);
    EXPECT_EQ(gNumbered[1], 2);
    EXPECT_EQ(GetBaseStaveCount(), 3);
    ResetReadingOptions();
    ResetBaseStaves();
    OutputPageData = *keptOutput;
    std::memset(ReadingPageData.staffNames, 0, sizeof ReadingPageData.staffNames);
}

// A page is written in the item format the score had when the page was handed to the task. The
// main thread may meanwhile read a score file, whose version becomes the score's: that must not
// reach the page half-way, or its items would be of two formats in one stream.
std::atomic<bool> gTaskAtStaves{false}, gScoreVersionChanged{false};
std::atomic<int> gVersionAtStaves{0}, gVersionAtStreams{0};

TEST_F(ReadingTaskTest, APageKeepsTheItemFormatItWasHandedWhateverTheScoreTakesMeanwhile)
{
    const struct {
        uint8_t handed, meanwhile;
    } cases[] = {{2, CurrentFileFormatVersion}, {CurrentFileFormatVersion, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.handed));
        FileFormatVersion = c.handed;
        ReadingPageData.staffTableCount = 0;
        gTaskAtStaves = gScoreVersionChanged = false;
        ReadingStages().findPageStaves = [](ReadingPageContext& page) {
            gVersionAtStaves = FileFormatVersion;
            gTaskAtStaves = true;
            for (int i = 0; i < 20000 && !gScoreVersionChanged; ++i)
                DelayMilliseconds(1);
            return TwoStaves(page);
        };
        ReadingStages().finishPageStreams = [] { gVersionAtStreams = FileFormatVersion; };
        ReadingPageRequest request;
        request.pageId = kPageId;
        request.scorePages = 1;   // a page of the score open, which keeps its version
        request.flags = PageStore.records[0].flags;
        ASSERT_TRUE(BeginMultitasking(request));
        for (int i = 0; i < 20000 && !gTaskAtStaves; ++i)
            DelayMilliseconds(1);
        ASSERT_TRUE(gTaskAtStaves);
        FileFormatVersion = c.meanwhile;   // as the reading of a score file sets it
        gScoreVersionChanged = true;
        JoinReadingTask();
        windows.RunQueued();
        InsertAndEnd();
        EXPECT_EQ(gVersionAtStaves.load(), c.handed);
        EXPECT_EQ(gVersionAtStreams.load(), c.handed);
        EXPECT_EQ(int(FileFormatVersion), c.meanwhile);
    }
    ResetFileFormatVersion();
}

}  // namespace

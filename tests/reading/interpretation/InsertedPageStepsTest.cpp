// What follows a read page's splice into the score: the output page takes the staff names it lacks,
// the first page's staff metrics and size become the score's, and the page's data files, its
// number in the page list and the backup score are written.
#include "../pages/PagesTestSupport.h"

#include "pages/OutputHousekeeping.h"
#include "pages/PageStore.h"
#include "pages/ScoreHookup.h"
#include "pages/SmallHelpers.h"
#include "platform/Folders.h"
#include "reading/task/PageReadingCoordinator.h"
#include "reading/interpretation/ReadPageInsertion.h"
#include "reading/task/ReadingEvents.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaffGeometry.h"
#include "reading/interpretation/StaveStreamItems.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "score/OutputPageLayout.h"
#include "score/PageData.h"
#include "score/PageDataFile.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

// The copy is not checked against the size of the slot, so a name has to fit with its terminating
// zero.
void Name(PageData& page, int32_t slot, const char16_t* name)
{
    std::u16string text(name);
    std::copy(text.begin(), text.end(), page.staffNames[slot]);
    page.staffNames[slot][text.size()] = 0;
}

std::u16string NameOf(const PageData& page, int32_t slot) { return page.staffNames[slot]; }

// Runs the real page store, page list and score together on a scratch library. ReadTwoStaves
// leaves the globals as a finished read would, after which a test calls the insertion and checks
// the score's sizes, the page record and the files on disk. Nearly all of this state is global, so
// SetUp and TearDown both reset it.
struct InsertedPageSteps : ScratchLibrary {
    void SetUp() override
    {
        ScratchLibrary::SetUp();
        ResetStreamTable(ReadingStreamTable);
        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
        ResetScorePages();
        ResetInterpretationScale();
        // Has to be taken before the three installs below, which change the services that TearDown
        // puts back.
        saved = InstalledScoreServices;
        InstallScoreIntoPageStore();
        InstallPageListIntoScore();
        InstallReadPageInsertion();
        CurrentDocumentPath.clear();
        OutputDocumentName = u"Untitled";
        // Asks for the index at each call, so the page store follows when ReadTwoStaves moves on
        // to a new page.
        PageStoreHooks.readingPageIndex = [] { return ReadingRun.ReadingPageIndex.load(); };
        OutputPageData.staffCount = 0;
        ReadingPageData.staffCount = 0;
        // Names remain in the global pages from one test to the next, and a zero first unit
        // empties a slot.
        for (PageData* p : {&OutputPageData, &ReadingPageData})
            for (auto& name : p->staffNames)
                name[0] = 0;
    }
    void TearDown() override
    {
        ReadingMainThreadHooks() = ReadingMainThreadServices();
        InstallScoreServices(saved);
        ResetStreamTable(ReadingStreamTable);
        ResetStreamTable(StaveStreamTable);
        ResetScoreStreamState();
        ResetScorePages();
        ResetInterpretationScale();
        ReadingPageData.staffCount = ReadingPageData.staffTableCount = ReadingPageData.rectangleCount = 0;
        OutputPageData.staffCount = 0;
        ReadingRun.PageProduced = 0;
        ReadingRun.StavesFoundThisRun = 0;
        ReadingRun.ScorePagePosition = 0;
        OutputDocumentName.clear();
        // The base class goes last, in the reverse order of SetUp.
        ScratchLibrary::TearDown();
    }
    // A read page of one system on two staves, as the reading task leaves it: 2550 x 3300 pixels
    // at 300 dpi, staff 1 about 0.21 inch high.
    static void ReadTwoStaves(uint16_t id, int32_t key)
    {
        // Every used stream gets the break, so that all staves agree on the page having one
        // system.
        for (int j = 0; j < UsedStreamSlots; ++j)
            ASSERT_TRUE(AppendToReadStream(j, &SystemBreakItem, 1));
        ReadingPageData.resolution = 300;
        ReadingPageData.imageWidth = 2550;
        ReadingPageData.imageHeight = 3300;
        // Non-zero on purpose, so that the insertion can be seen to clear the offsets.
        ReadingPageData.pageOffsetX = ReadingPageData.pageOffsetY = 5;
        ReadingPageData.rectangleCount = 1;
        // Name slots count from 1 and the stave table from 0: three slots with slot 0 unnamed
        // here, but two table entries.
        ReadingPageData.staffCount = 3;
        ReadingPageData.staffTableCount = 2;
        ReadingPageData.staves[0] = StaffEntry{};
        ReadingPageData.staves[0].left = 100, ReadingPageData.staves[0].right = 2400;
        ReadingPageData.staves[0].top = 300, ReadingPageData.staves[0].bottom = 364;
        ReadingPageData.staves[1] = ReadingPageData.staves[0];
        ReadingPageData.staves[1].top = 600, ReadingPageData.staves[1].bottom = 664;
        Name(ReadingPageData, 1, u"Flute");
        Name(ReadingPageData, 2, u"Cello");
        TCHAR folder[kFilePathUnits];
        PageFolderPath(folder, id, false);   // a stored page has its folder
        std::filesystem::create_directories(WideToUtf8(folder));
        // The new record goes at the end of the list and ReadingPageIndex is pointed at it.
        // Calling this twice therefore leaves the earlier page in the list and makes the later one
        // the page being read.
        const int32_t index = PageStore.PageCount++;
        PageStore.records[index] = CPageRecord{};
        PageStore.records[index].pageId = id;
        PageStore.records[index].pageKey = key;
        // Starts at 1; a page that has gone into the score is expected to show 3.
        PageStore.records[index].readState = 1;
        ReadingRun.ReadingPageIndex = index;
        ReadingRun.PageProduced = 1;
        ReadStopFlag = false;
    }
    static bool Exists(const TCHAR* path) { return std::filesystem::exists(WideToUtf8(path)); }
    ScoreServices saved;
};

// Which staff names go over and what the output page's slot count becomes.
TEST_F(InsertedPageSteps, TheOutputPageTakesTheStaffNamesItLacks)
{
    // A later page only fills slots the output page does not have: with 2 slots against 3, slot 2
    // becomes Cello while Oboe stays in slot 1. A first page sets the slot count to its own even
    // if that is smaller, and with 3 against 2 the old names remain in the table.
    const struct {
        const char* name;
        bool first;
        int32_t outputSlots, readingSlots, slotsAfter;
        const char16_t* slot1After;
        const char16_t* slot2After;
    } cases[] = {
        {"a later page with more staves", false, 2, 3, 3, u"Oboe", u"Cello"},
        {"a later page with as many staves", false, 3, 3, 3, u"Oboe", u"Horn"},
        {"a later page with fewer staves", false, 3, 2, 3, u"Oboe", u"Horn"},
        {"a first page", true, 0, 3, 3, u"Flute", u"Cello"},
        {"a first page smaller than the page it replaces", true, 3, 2, 2, u"Oboe", u"Horn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The names are written anew for each case because the call before may have replaced them.
        Name(OutputPageData, 1, u"Oboe");
        Name(OutputPageData, 2, u"Horn");
        Name(ReadingPageData, 1, u"Flute");
        Name(ReadingPageData, 2, u"Cello");
        OutputPageData.staffCount = c.outputSlots;
        ReadingPageData.staffCount = c.readingSlots;
        // Cleared so that the check below shows the call setting it, even in cases where no name
        // goes over.
        ScoreModified = false;
        AdoptReadPageIntoOutput(c.first);
        EXPECT_TRUE(ScoreModified);
        EXPECT_EQ(OutputPageData.staffCount, c.slotsAfter);
        EXPECT_EQ(NameOf(OutputPageData, 1), c.slot1After);
        EXPECT_EQ(NameOf(OutputPageData, 2), c.slot2After);
    }
    // Slot counts from a damaged page stay within the name table.
    ReadingPageData.staffCount = 5000;
    OutputPageData.staffCount = -3;
    AdoptReadPageIntoOutput(false);
    // The 5000 is cut to the size of the table, and the negative output count does no harm as a
    // starting point.
    EXPECT_EQ(OutputPageData.staffCount, PageStaffEntries);
}

// The first page sets the score's staff heights and page size; a later one leaves them, and both
// get their page size, their data files, their number in the page list and a backup of the score.
TEST_F(InsertedPageSteps, AnInsertedPageIsSizedSavedNumberedAndBackedUp)
{
    const struct {
        const char* name;
        bool scoreHasAPage, stavesFound;
        int32_t position, scorePageAfter, scoreWidthAfter, staffHeightAfter;
    } cases[] = {
        // Staves of 64 pixels at 300 dpi: 54 tenths of a millimetre.
        {"the first page, staves found", false, true, 1, 1, 2159, 54},
        {"before the score's only page, staves reused", true, false, 1, 1, 1000, 40},
        {"after the score's only page", true, true, 2, 2, 1000, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The framework runs this pair once per test, but each case needs an empty score and page
        // list. Ending with SetUp leaves the final TearDown its counterpart.
        TearDown();
        SetUp();
        // Values no page here would produce, so an unchanged size is easy to tell from one taken
        // from the page.
        ScorePageWidth = 1000;
        ScoreStaffHeight = 40;
        ScoreStaffWidth = 50;
        if (c.scoreHasAPage) {
            ReadTwoStaves(3, 99);
            // Puts page 3 into the score directly, without the steps under test. Its record
            // therefore has to be marked as inserted by hand.
            ASSERT_TRUE(SpliceReadPageIntoScore(1, 3, 300, 99));
            PageStore.records[0].readState = 3;
        }
        // Replaces the reading page's data and streams' source with page 7, which becomes the page
        // to insert.
        ReadTwoStaves(7, 11);
        TCHAR path[kFilePathUnits];
        PageFilePath(path, 7, "Data", "", false);
        std::filesystem::remove(WideToUtf8(path));   // left by the case before
        ReadingRun.StavesFoundThisRun = c.stavesFound;
        ReadingRun.ScorePagePosition = c.position;
        InsertReadPageIntoScore();
        // Looked up through the reading index, since the list may already hold page 3 at index 0.
        const CPageRecord& r = PageStore.records[ReadingRun.ReadingPageIndex];
        ASSERT_EQ(r.pageId, 7);
        EXPECT_EQ(r.readState, 3);
        EXPECT_EQ(InsertedReadPagePosition(), c.scorePageAfter);
        EXPECT_EQ(r.scorePageNumber, c.scorePageAfter);
        // 2550 pixels at 300 dpi are 8.5 inches, or 2159 tenths of a millimetre; 3300 pixels are
        // 11 inches, or 2794. The page gets its own size in every case, while the score's width
        // follows only for the first page.
        EXPECT_EQ(ReadingPageData.pageWidth, 2159);
        EXPECT_EQ(ReadingPageData.pageHeight, 2794);
        EXPECT_EQ(ReadingPageData.pageOffsetX, 0);
        EXPECT_EQ(ReadingPageData.pageOffsetY, 0);
        EXPECT_EQ(ScorePageWidth, c.scoreWidthAfter);
        EXPECT_EQ(ScoreStaffHeight, c.staffHeightAfter);
        EXPECT_EQ(ScoreStaffWidth, c.scoreHasAPage ? 50 : 54);
        EXPECT_EQ(std::u16string(r.scorePath), u"Untitled");
        EXPECT_EQ(DrawnItemCount(), 0);
        ASSERT_TRUE(PageDataFilePath(path, 7, true));
        EXPECT_TRUE(Exists(path)) << "the page's data in the score's working folder";
        // Score pages are numbered from 1 and the stamps are indexed from 0.
        EXPECT_NE(LayoutStamp[c.scorePageAfter - 1], -1) << "a new stamp";
        PageFilePath(path, 7, "Data", "", false);
        // This file is expected only when the staves were found in this run. With reused staves it
        // must be absent, which is why an older one is deleted before the insertion.
        EXPECT_EQ(Exists(path), c.stavesFound) << "the page list's staff file";
        GetBackupFilePath(path);
        EXPECT_TRUE(Exists(path)) << "the backup score";
        // Removed so that the next case has to write its own backup to pass.
        std::filesystem::remove(WideToUtf8(path));
    }
}

} // namespace

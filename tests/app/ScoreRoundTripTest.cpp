// Opening and showing a score leaves it as it was: open, show, save, open, show and save again give
// the same bytes, with texts right after a bar line and texts that share a note; a page just read
// keeps the staff table that the score file saves with its boxes.
#include "../render/StreamBuilder.h"
#include "StartUpFixture.h"
#include "app/StartCore.h"
#include "pages/OutputHousekeeping.h"
#include "pages/PageManagerLayout.h"
#include "pages/PageManagerModel.h"
#include "pages/PageStore.h"
#include "platform/Clocks.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "reading/task/ReadingEvents.h"
#include "reading/task/ReadingTask.h"
#include "reading/interpretation/StaveStreamTable.h"
#include "render/PageDrawing.h"
#include "score/PageData.h"
#include "score/PageDataFile.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"
#include "score/StreamChecker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

namespace fs = std::filesystem;

namespace {

class ScoreRoundTripTest : public StartUpFixture
{
protected:
    ScoreRoundTripTest() : StartUpFixture("roundtrip") {}
    void SetUp() override
    {
        StartUpFixture::SetUp();
        CoreServices().ask = [](const char*) { return 2; };
        CoreServices().report = [](const char*) {};
        CoreServices().freeDiskSpace = [] { return int64_t(0x40000000); };
    }
    void TearDown() override
    {
        RunShutDownSequence();
        InstallScoreServices(ScoreServices{});
        SetCentisecondClockForTests(nullptr);
        StartUpFixture::TearDown();
    }
    static std::u16string Wide(const fs::path& p)
    {
        const std::string s = p.string();
        return {s.begin(), s.end()};
    }
    static std::vector<char> Bytes(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// A staff whose bars begin with texts: a lyric and a chord symbol after the first bar line, a
// "To Coda" after the second. The file keeps text offsets in units of two of the stream's, so the
// offsets are even, as a read gives them.
std::vector<uint8_t> StaffWithTextsAfterBarLines()
{
    StreamBuilder b;
    b.StaffRecord(60, 120);
    b.Clef(1).Key(0, true).Time(4, 5);
    NoteSpec half;
    half.duration = 6;
    half.positions = {12};
    b.Note(half).Note(half).Bar();
    b.RelativeText(1, 2, 10, u"la").Chord(4, 20, true, 1, 0, 0);
    b.Note(half).Note(half).Bar();
    b.RelativeText(9, 2, 30, u"To Coda");
    b.Note(half).Note(half).Bar(7);
    b.SystemBreak().PageBreak().EndOfStream();
    return b.bytes;
}

// That staff under a page-text stream as the score in memory, its page 1 shown; the page's key
// is 1000.
void PutOnePageScore()
{
    for (int s = 0; s < UsedStreamSlots; ++s) {
        FreeScoreStream(s);
        StaveStreamTable.lengths[s] = 0;
    }
    const std::vector<uint8_t> staff = StaffWithTextsAfterBarLines();
    const std::vector<uint8_t> base = {SystemBreakItem, PageBreakItem, EndOfStreamItem};
    ASSERT_TRUE(AppendToScoreStream(0, base.data(), int32_t(base.size())));
    ASSERT_TRUE(AppendToScoreStream(1, staff.data(), int32_t(staff.size())));
    StaffIsTextStaff[0] = 1;
    StaffLineCount[0] = 0;
    StaffLineCount[1] = 5;
    OutputPageData.staffCount = 2;
    ASSERT_TRUE(BuildPageIndex());
    ASSERT_EQ(CheckScoreStreams(), "");
    ScorePageTable[0] = ScorePageEntry{1, 300, 1000};
    CurrentScorePage = 1;
}

// The page list of one entry, bach.jpg, read into the score named and keyed as a read leaves it.
void ListThePageAsRead(const std::u16string& score)
{
    ResetPageStore();
    PageStore.PageCount = 1;
    CPageRecord& entry = PageStore.records[0];
    entry = CPageRecord{};
    entry.pageId = 1;
    entry.pageKey = 1000;
    entry.readState = 3;
    entry.scorePageNumber = 1;
    const std::u16string name = u"bach.jpg";
    std::copy(name.begin(), name.end(), entry.pageName);
    std::copy(score.begin(), score.end(), entry.scorePath);
}

TEST_F(ScoreRoundTripTest, OpeningShowingAndSavingTwiceGivesTheSameBytes)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    const std::vector<uint8_t> staff = StaffWithTextsAfterBarLines();
    PutOnePageScore();
    ScorePageWidth = OutputPageData.pageWidth = 640;
    ScorePageHeight = OutputPageData.pageHeight = 420;
    const fs::path written = root / "texts.opt", first = root / "first.opt", second = root / "second.opt";
    ASSERT_TRUE(WriteScoreFile(Wide(written).c_str(), true, 0, false, false, true));

    // Open, show (twice, as the window paints), save; then the same from the saved file.
    const std::pair<fs::path, fs::path> cycles[] = {{written, first}, {first, second}};
    for (const auto& [from, to] : cycles) {
        ASSERT_TRUE(ReadScoreFile(Wide(from).c_str(), false, false)) << from;
        for (int show = 0; show < 2; ++show)
            DrawScorePage(0, 0, nullptr, nullptr, false, nullptr);
        ASSERT_TRUE(WriteScoreFile(Wide(to).c_str(), true, 0, false, false, true)) << to;
    }
    const std::vector<char> once = Bytes(first), twice = Bytes(second);
    ASSERT_FALSE(once.empty());
    EXPECT_EQ(once, twice);
    // The texts are where they were written: after their bar lines, in their order.
    const uint8_t* now = StaveStreamTable.data[1];
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(now, now + StaveStreamTable.lengths[1]), staff);
}

// The first page read keeps its own staff table, which the score file saves with the page's boxes:
// a page saved without staves opens again without its boxes, and is then tidied by where the
// drawing put its items, which can move its lyrics to other notes.
TEST_F(ScoreRoundTripTest, TheFirstPageReadKeepsItsStaffTableForTheScoreFile)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    ResetPageStore();
    PageStore.PageCount = 1;
    PageStore.records[0] = CPageRecord{};
    PageStore.records[0].pageId = 7;
    auto page = std::make_unique<PageData>();
    page->staffTableCount = 2;
    for (int s = 0; s < 2; ++s)
        page->staves[s] = StaffEntry{100, int16_t(200 + 300 * s), 1500, int16_t(260 + 300 * s)};
    TCHAR path[kFilePathUnits];
    ASSERT_TRUE(PageDataFilePath(path, 7, false, true));
    const std::vector<uint8_t> file = EncodePageDataFile(*page, page->staves, 2, 1, 0, 0);
    std::ofstream(fs::path(WideToUtf8(path)), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    ReadingRun.ReadingPageIndex = 0;
    ReadingMainThreadHooks().firstPageRead();
    EXPECT_EQ(OutputPageData.staffTableCount, 2);
    ASSERT_EQ(CurrentPageStaffCount, 2);
    EXPECT_EQ(CurrentPageStaves[1].top, 500);
    ReadingRun.ReadingPageIndex = -1;
    ResetPageStore();
}

// A score read and never saved, kept in the automatic backup when the program is told to quit:
// closing it turned its page back into an unread one (no score file holds it), and the restore
// at the next start must make it the score's read page again, listed under the score.
TEST_F(ScoreRoundTripTest, ARestoredBackupListsItsPagesUnderTheScoreAgain)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    const std::u16string score = u"bach";
    ListThePageAsRead(score);
    PutOnePageScore();
    OutputDocumentName = score;

    // The quit: the backup is written, the score closed as saved.
    AutoSaveScore(true, false);
    TCHAR backup[kFilePathUnits];
    GetBackupFilePath(backup);
    ASSERT_TRUE(File_Exists(backup));
    ScoreModified = false;
    ASSERT_TRUE(DiscardScore(nullptr, true, false));
    ASSERT_FALSE(IsEntryRead(0));   // as the program leaves it

    // The next start: the restore, then start-up's own sort of the list.
    RestoreBackupScore();
    ASSERT_EQ(ScorePageCount, 1);
    SortPageEntries(true, -1);
    ASSERT_EQ(PageStore.PageCount, 1);
    EXPECT_TRUE(IsEntryRead(0));
    EXPECT_NE(std::u16string(GetEntryScorePath(0)), u"");
    EXPECT_EQ(GetEntryScorePageNumber(0), 1);
    EXPECT_EQ(FirstReadEntryIndex(), 0);
    ResetPageStore();
}

// A save names the score's pages after the file and marks them saved; the pages pane, which
// shows both, is drawn again (it kept the read's name and its unsaved mark after a save).
TEST_F(ScoreRoundTripTest, SavingDrawsThePagesPaneAgainWithTheSavedName)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    ListThePageAsRead(u"bach");
    PutOnePageScore();
    SavedPageKeys[0] = 1000;
    static int redrawn;
    redrawn = 0;
    PageManagerViewHooks().redraw = [] { ++redrawn; };
    const fs::path saved = root / "b1.opt";
    const bool written = WriteScoreFile(Wide(saved).c_str(), false, 0, false, false, true);
    PageManagerViewHooks().redraw = nullptr;
    ASSERT_TRUE(written);
    EXPECT_EQ(std::u16string(GetEntryScorePath(0)), Wide(saved));
    EXPECT_EQ(GetEntryState(0), 4);
    EXPECT_GT(redrawn, 0);
    ResetPageStore();
}

// The automatic backup comes a whole period after the start and after a score is read in: the
// clock had long passed the first period when the program started, and the first pointer move over
// the score wrote a backup at once.
TEST_F(ScoreRoundTripTest, TheAutomaticBackupWaitsAPeriodFromTheStartAndFromAScoreRead)
{
    static int32_t now;
    now = 90000000;   // the machine has run for ten days
    SetCentisecondClockForTests([] { return now; });
    StartCore();
    ASSERT_FALSE(StartupFailed);
    const int32_t start = now, period = std::max(1, General.autoSavePeriod) * 6000;
    PutOnePageScore();
    TCHAR backup[kFilePathUnits];
    GetBackupFilePath(backup);
    const fs::path file = File_PosixPathString(backup);
    now = start + 100;
    AutoSaveScore(false, false);   // the first pointer move over the score
    EXPECT_FALSE(fs::exists(file));
    now = start + period;
    AutoSaveScore(false, false);
    EXPECT_TRUE(fs::exists(file));

    // Much later the user opens a score: its backup too waits a period from the read.
    const fs::path song = root / "song.opt";
    ASSERT_TRUE(WriteScoreFile(Wide(song).c_str(), true, 0, false, false, true));
    now += 3 * period;
    ScoreModified = false;
    ASSERT_TRUE(ReadScoreFile(Wide(song).c_str(), false, false));
    const int32_t read = now;
    fs::remove(file);
    now = read + 100;
    AutoSaveScore(false, false);
    EXPECT_FALSE(fs::exists(file));
    now = read + period;
    AutoSaveScore(false, false);
    EXPECT_TRUE(fs::exists(file));
}

} // namespace

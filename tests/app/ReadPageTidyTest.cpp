// A score read page by page is the same whichever of its pages the user looked at: each page a read
// puts into the score has its bars tidied as it goes in, not at its first showing.
#include "../render/StreamBuilder.h"
#include "ReadPageHandOver.h"
#include "StartUpFixture.h"
#include "app/StartCore.h"
#include "export/MusicXMLExport.h"
#include "pages/PageStore.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "reading/task/ReadingEvents.h"
#include "render/OutputLayout.h"
#include "score/PageData.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

class ReadPageTidy : public StartUpFixture
{
protected:
    ReadPageTidy() : StartUpFixture("readtidy") {}
    void SetUp() override
    {
        StartUpFixture::SetUp();
        QuietCoreServices();
    }
    void TearDown() override
    {
        EmptyScore();
        RunShutDownSequence();
        InstallScoreServices(ScoreServices{});
        StartUpFixture::TearDown();
    }
    static void EmptyScore()
    {
        for (int s = 0; s < UsedStreamSlots; ++s) {
            FreeScoreStream(s);
            StaveStreamTable.lengths[s] = 0;
        }
        ResetStreamTable(ReadingStreamTable);
        ResetScoreStreamState();
        ResetScorePages();
        ResetPageStore();
        ReadingRun.ReadingPageIndex = -1;
        ReadingRun.PageProduced = 0;
        ReadingRun.ScorePagePosition = 0;
    }
    static std::string Contents(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

// One system on one staff as the reading task leaves it: each bar opens with a voice-2 rest that
// stands in the column of the voice-1 note after it, which the tidy-up puts first.
std::vector<uint8_t> ReadStaff(int pitch)
{
    StreamBuilder b;
    b.StaffRecord(60, 120);
    b.Clef(1).Time(4, 5);
    for (int bar = 0; bar < 2; ++bar) {
        b.Rest(6, 0, 1);
        NoteSpec together, after;
        together.positions = {pitch + bar};
        together.sameColumn = true;
        after.positions = {pitch + bar + 2};
        after.duration = 6;
        b.Note(together).Note(after);
        NoteSpec last;
        last.positions = {pitch};
        b.Note(last).Bar();
    }
    b.SystemBreak();
    return b.bytes;
}

// Reads the made-up page of that id into the score at the place (0: after the last page) by the
// read's own hand-over: the splice, the page's files and the read's end on the main thread.
void ReadPageIntoScore(uint16_t id, int32_t position, int pitch)
{
    TCHAR folder[kFilePathUnits];
    PageFolderPath(folder, id, false);
    fs::create_directories(WideToUtf8(folder));
    const int32_t index = PageStore.PageCount++;
    PageStore.records[index] = CPageRecord{};
    PageStore.records[index].pageId = id;
    PageStore.records[index].pageKey = 1000 + id;
    PageStore.records[index].dpi = 300;
    PageStore.records[index].readState = 1;
    ASSERT_NO_FATAL_FAILURE(HandOverReadPage(index, position, ReadStaff(pitch)));
    FinishReadingOnMainThread();
}

TEST_F(ReadPageTidy, AReadScoreExportsTheSameWhicheverPagesWereShown)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    const struct {
        const char* name;
        int32_t secondAt;   // where the second page goes in; the first stays shown
    } cases[] = {
        {"the second page read after the first", 0},
        {"the second page read before the first", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string exported[2];
        for (int turned = 0; turned < 2; ++turned) {
            EmptyScore();
            ReadPageIntoScore(7, 0, 14);
            ReadPageIntoScore(8, c.secondAt, 18);
            ASSERT_EQ(ScorePageCount, 2);
            const int32_t shown = CurrentScorePage;
            ASSERT_EQ(shown, c.secondAt == 1 ? 2 : 1);
            if (turned) {
                // The user turns to the page just read and back, each page drawn as it comes up.
                ShowPage(3 - shown, false, false, false);
                MeasureOutputPage();
                ShowPage(shown, false, false, false);
                MeasureOutputPage();
            }
            const fs::path file = root / ("score" + std::to_string(turned) + ".musicxml");
            const std::string path = file.string();
            ASSERT_TRUE(ExportMusicXML(std::u16string(path.begin(), path.end()).c_str()));
            exported[turned] = Contents(file);
        }
        ASSERT_FALSE(exported[0].empty());
        EXPECT_TRUE(exported[0] == exported[1]) << "the score exported without the new page shown differs";
    }
}

} // namespace

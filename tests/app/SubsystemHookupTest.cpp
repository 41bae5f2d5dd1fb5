#include "StartUpFixture.h"
#include "app/FilePanels.h"
#include "app/MenuCommands.h"
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "app/StartCore.h"
#include "export/MidiFileWriter.h"
#include "export/Playback.h"
#include "export/PlaybackPlayer.h"
#include "pages/OpenQueue.h"
#include "pages/PageIndex.h"
#include "pages/PageStore.h"
#include "platform/DrawingServices.h"
#include "platform/Folders.h"
#include "platform/Messages.h"
#include "render/GlyphTable.h"
#include "render/PrintScore.h"
#include "render/RhythmCheck.h"
#include "render/ScorePrimitives.h"
#include "render/ScoreZoom.h"
#include "score/OutputWindowState.h"
#include "score/ScoreFile.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

class SubsystemHookupTest : public StartUpFixture
{
protected:
    SubsystemHookupTest() : StartUpFixture("hookup") {}
    void SetUp() override
    {
        StartUpFixture::SetUp();
        QuietCoreServices();
        ResetPageStore();
        ResetOpenQueue();
    }
    void TearDown() override
    {
        InstallScoreServices(ScoreServices{});
        ResetPageStore();
        ResetOpenQueue();
        StartUpFixture::TearDown();
    }
    std::u16string Text(const char16_t* key) { return CurrentSettingsBackend().readText(key).value_or(u"-"); }
    static std::u16string Wide(const fs::path& p)
    {
        const std::string s = p.string();
        return {s.begin(), s.end()};
    }
};

TEST_F(SubsystemHookupTest, StartUpInstallsTheSubsystemsAndTheCloseReleasesThem)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    const ScoreServices& s = InstalledScoreServices;
    struct Row { const char* what; bool installed; } rows[] = {
        {"page list", s.pageListHasId && s.markPagesSaved},
        {"housekeeping", s.updateOutputPageNumber && s.autoSaveScore && s.clearOutputScore},
        {"rendering", s.useOutputWindowZoom && s.relayoutScoreView && s.findRhythmErrorBars && s.newPageShown},
        {"playback", s.stopPlayback != nullptr},
        {"recent scores", s.rememberRecentScore != nullptr},
        {"glyph table", TheDrawingServices.buildGlyphTable && GlyphTableCount > 0},
        {"view coordinates", TheDrawingServices.scoreToViewX && TheDrawingServices.getCurrentZoom},
        {"text fonts", TheDrawingServices.getTextKindFont != nullptr},
        {"zoom clients", ZoomClients.computeOutputPageMetrics && ZoomClients.refreshOutputTitle},
        {"print hooks", PrintHooks.scoreChanged && PrintHooks.refreshStaffNameLayout},
        {"midi player", ProgramMidiPlayer != nullptr},
        {"midi rhythm check", CurrentMidiWriterServices().findRhythmErrorBars != nullptr},
        {"musicxml writer", static_cast<bool>(ExportWriters().exportMusicXml)},
        {"page margins setting", InstalledOutputWindowCalls.automaticPageMargins != nullptr},
    };
    for (const Row& r : rows)
        EXPECT_TRUE(r.installed) << r.what;

    // Printing is offered once there is a score to print.
    const MenuCommand* print = FindMenuCommand("menuFilePrint:");
    ASSERT_NE(print, nullptr);
    ScorePageCount = 0;
    EXPECT_FALSE(ValidateMenuCommand(*print, nullptr));
    ScorePageCount = 1;
    EXPECT_TRUE(ValidateMenuCommand(*print, nullptr));
    ScorePageCount = 0;

    // Play and Stop serve the output window while it shows a score.
    const window_handle savedOutput = OutputWindow;
    bool outputVisible = false;
    MenuState().windowVisible = [&](window_handle h) { return h == OutputWindow && outputVisible; };
    OutputWindow = 40;
    for (const char* action : {"menuPlayPlayPause:", "menuPlayStop:"}) {
        const MenuCommand* c = FindMenuCommand(action);
        ASSERT_NE(c, nullptr);
        struct Case { bool visible; int pages; bool enabled; } cases[] = {
            {false, 1, false}, {true, 0, false}, {true, 1, true}};
        for (const Case& k : cases) {
            outputVisible = k.visible;
            ScorePageCount = k.pages;
            EXPECT_EQ(ValidateMenuCommand(*c, nullptr), k.enabled) << action << " " << k.visible << k.pages;
        }
    }
    // Stopping with nothing playing leaves no played position behind.
    EXPECT_TRUE(RunMenuCommand(*FindMenuCommand("menuPlayStop:")));
    EXPECT_FALSE(IsPlaybackActive(true));
    MenuState().windowVisible = {};
    OutputWindow = savedOutput;
    ScorePageCount = 0;

    RunShutDownSequence();
    EXPECT_EQ(ProgramMidiPlayer, nullptr);
    EXPECT_EQ(GlyphTableCount, 0);
}

TEST_F(SubsystemHookupTest, RecentScoresComeFromTheSettingsFollowEveryReadAndGoBack)
{
    CurrentSettingsBackend().writeInt(u"Number of recent files.", 2);
    CurrentSettingsBackend().writeText(u"Recent file 0.", u"/music/newer.opt");
    CurrentSettingsBackend().writeText(u"Recent file 1.", u"/music/older.opt");
    StartCore();
    ASSERT_EQ(RecentScoreList.count, 2);
    EXPECT_EQ(RecentScoreList.paths[0], u"/music/newer.opt");
    EXPECT_EQ(RecentScoreList.paths[1], u"/music/older.opt");

    // A score file our writer made (the seed of the reader's fuzzing, past its flag byte).
    std::ifstream seed(std::string(VT_FIXTURES_DIR) + "/score/fuzz/score-file/three-pages.bin", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(seed)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 1u);
    const fs::path score = root / "song.opt";
    std::ofstream(score, std::ios::binary).write(bytes.data() + 1, static_cast<std::streamsize>(bytes.size() - 1));
    ASSERT_TRUE(ReadScoreFile(Wide(score).c_str(), false, false));
    ASSERT_EQ(RecentScoreList.count, 3);
    EXPECT_EQ(RecentScoreList.paths[0], Wide(score));

    // A path too long for a settings entry is left out rather than stored cut.
    const std::u16string longPath = u"/" + std::u16string(1100, u'x') + u".opt";
    RememberRecentScore(longPath.c_str());
    RunShutDownSequence();
    EXPECT_EQ(CurrentSettingsBackend().readInt(u"Number of recent files.").value_or(-1), 3);
    EXPECT_EQ(Text(u"Recent file 0."), Wide(score));
    EXPECT_EQ(Text(u"Recent file 1."), u"/music/newer.opt");
    EXPECT_EQ(Text(u"Recent file 2."), u"/music/older.opt");
}

TEST_F(SubsystemHookupTest, SettingsReachTheirCopiesAtStartAndFromTheMenu)
{
    CurrentSettingsBackend().writeText(u"Show voice numbers.", u"False");
    CurrentSettingsBackend().writeText(u"Show bad timing.", u"False");
    StartCore();
    EXPECT_FALSE(ShowVoiceNumbers);
    EXPECT_FALSE(ShowBadTimingSetting);
    EXPECT_TRUE(ShowAttachment);

    RunMenuCommand(*FindMenuCommand("menuViewVoiceColors:"));
    EXPECT_TRUE(ShowVoiceNumbers);
    RunMenuCommand(*FindMenuCommand("menuPlayEspressivoMoltoEspress:"));
    EXPECT_EQ(MidiOptions.expressionLevel, 3);
    RunMenuCommand(*FindMenuCommand("menuPlaySwingHeavy:"));
    EXPECT_EQ(MidiOptions.swingStyle, 3);
    RunShutDownSequence();
}

// A read entry at the end of the page list.
void AddReadEntry(int32_t key, const char16_t* path, int16_t number, uint32_t flags)
{
    CPageRecord& record = PageStore.records[PageStore.PageCount];
    record = CPageRecord{};
    record.pageId = uint16_t(PageStore.PageCount + 1);
    record.pageKey = key;
    record.flags = flags;
    record.readState = 3;
    record.scorePageNumber = number;
    std::char_traits<TCHAR>::copy(record.scorePath, path, std::char_traits<TCHAR>::length(path));
    ++PageStore.PageCount;
}

// A discarded score unlinks the read pages whose score file is gone, but a handwritten entry's score
// path holds its score's name, not a file: discarding the score made from it left every handwriting
// score in the pages pane as an unread page.
TEST_F(SubsystemHookupTest, DiscardingTheScoreKeepsHandwrittenEntriesInTheScoresPane)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    ASSERT_NE(InstalledScoreServices.forgetDocumentPaths, nullptr);
    struct Row { const char16_t* path; uint32_t flags; int8_t stateAfter; bool pathKept; } rows[] = {
        {u"Etude", kPageHandwritten, 3, true},
        {u"Quiverel Score 1", kPageHandwritten, 3, true},
        {u"/nowhere/gone.opt", 0, 0, false},
    };
    PageStore.PageCount = 0;
    for (const Row& r : rows)
        AddReadEntry(0, r.path, 1, r.flags);
    InstalledScoreServices.forgetDocumentPaths(nullptr, 0);
    for (int32_t i = 0; i < PageStore.PageCount; ++i) {
        const CPageRecord& record = PageStore.records[i];
        EXPECT_EQ(record.readState, rows[i].stateAfter) << i;
        EXPECT_EQ(std::u16string(record.scorePath) == rows[i].path, rows[i].pathKept) << i;
    }
    RunShutDownSequence();
}

// A score emptied to be laid out again (the rescore) keeps the pages it was made from read, under
// its name, as pages of no score; the read pages of other scores without a file go back to
// unread as before. The rescore unlinked them all and put its own back by hand.
TEST_F(SubsystemHookupTest, TheKeptPagesOfADiscardedScoreStayRead)
{
    StartCore();
    ASSERT_FALSE(StartupFailed);
    ASSERT_NE(InstalledScoreServices.forgetDocumentPaths, nullptr);
    const int32_t kept[] = {0x51e0, 0x51e1};
    // An entry unlinked goes back to unread with none of a read page's marks: folded with its
    // group, it was drawn in neither pane.
    struct Row { int32_t key; const char16_t* path; int16_t number; uint32_t flags; int8_t stateAfter; int16_t numberAfter; bool pathKept; uint32_t flagsAfter; } rows[] = {
        {0x51e0, u"Trio", 1, 0x4040, 3, 0, true, 0x4040},     // the score's page 1
        {0x51e1, u"Trio", 2, 0x0048, 3, 0, true, 0x0048},     // its page 2
        {0x7000, u"Trio", 3, 0x4040, 0, 0, false, 0x0040},    // a page of it the list knows and the score does not
        {0x7001, u"Older", 1, 0x0f78, 0, 0, false, 0x0040},   // a page of another score never saved, folded
        {0x51e0, u"/nowhere/gone.opt", -2, 0, 3, -2, true, 0},   // taken out of its score
    };
    PageStore.PageCount = 0;
    for (const Row& r : rows)
        AddReadEntry(r.key, r.path, r.number, r.flags);
    InstalledScoreServices.forgetDocumentPaths(kept, 2);
    for (int32_t i = 0; i < PageStore.PageCount; ++i) {
        SCOPED_TRACE(i);
        const CPageRecord& record = PageStore.records[i];
        EXPECT_EQ(record.readState, rows[i].stateAfter);
        EXPECT_EQ(record.scorePageNumber, rows[i].numberAfter);
        EXPECT_EQ(std::u16string(record.scorePath) == rows[i].path, rows[i].pathKept);
        EXPECT_EQ(record.flags, rows[i].flagsAfter);
    }
    RunShutDownSequence();
}

TEST_F(SubsystemHookupTest, ThePageListSurvivesAStartAndAClose)
{
    SetUpFolders();
    SetUpZozerEruroFolder(false);
    PageStore.PageCount = 1;
    PageStore.records[0].pageId = 7;
    std::u16string name = u"Page one";
    std::copy(name.begin(), name.end(), PageStore.records[0].pageName);
    ASSERT_TRUE(WritePageIndex());
    ResetPageStore();

    StartCore();
    EXPECT_EQ(PageStore.PageCount, 1);
    RunShutDownSequence();
    ResetPageStore();
    ASSERT_TRUE(ReadPageIndex());
    ASSERT_EQ(PageStore.PageCount, 1);
    EXPECT_EQ(std::u16string(PageStore.records[0].pageName), name);
}

} // namespace

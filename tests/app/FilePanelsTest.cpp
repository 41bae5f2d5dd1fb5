/*
 * Drives the save and open panels through a fake panel interface and checks which formats are
 * offered, which name is proposed, which writer gets the chosen path and which folder is
 * remembered. The fake save panel answers at once from answer and chooses, while the fake open
 * panel only keeps its callback, so a test decides when the files arrive. The fake writers append
 * a tag and the file's leaf name to written, which shows both the writer picked and the order of
 * the calls. The tables involved are program-wide, so the fixture resets them around each test.
 */
#include "app/FilePanels.h"
#include "app/MenuCommands.h"
#include "app/Settings.h"
#include "pages/OpenQueue.h"
#include "score/ScoreFile.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

int ImagesOpened = 0;

class FilePanelsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps two test programs running at once out of each other's folder.
        folder = fs::temp_directory_path() / ("vt-panels-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        // The copy has to be taken before the writers are replaced below; TearDown assigns it
        // back.
        saved = ExportWriters();
        ResetOpenQueue();
        ResetMenuActions();
        MenuState() = {};
        // The handle is compared when the question is asked, so it does not matter that
        // OutputWindow is assigned only afterwards.
        MenuState().windowVisible = [this](window_handle h) { return h == OutputWindow && outputShown; };
        OutputWindow = 30;
        OpenQueueServices() = {};
        OpenQueueServices().loadImageFilePages = [] { ++ImagesOpened; };
        ImagesOpened = 0;
        FilePanelInterface panels;
        // The request is recorded and the answer copied even when chooses is false; only the
        // return value tells a choice from a cancel.
        panels.runSave = [this](const SavePanelRequest& r, SavePanelAnswer& a) {
            requests.push_back(r);
            a = answer;
            return chooses;
        };
        // Nothing is opened yet: the panel counts as up until a test calls pendingOpen with the
        // chosen paths.
        panels.beginOpen = [this](const OpenPanelRequest& r, std::function<void(const std::vector<std::u16string>&)> done) {
            openRequests.push_back(r);
            pendingOpen = std::move(done);
        };
        InstallFilePanels(panels);
        Global.openDirectory[0] = 0;
        // One page, because a score without pages shows no save panel.
        ScorePageCount = 1;
        ExportWriters().writeScoreFile = [this](const TCHAR* p) { written.push_back("opt " + Name(p)); return true; };
        ExportWriters().writeMidiFile = [this](const TCHAR* p) { written.push_back("mid " + Name(p)); return true; };
        // No MusicXML writer, whatever an earlier test of this program installed; a test adds it.
        ExportWriters().exportMusicXml = nullptr;
    }
    void TearDown() override
    {
        ResetFilePanels();
        // The fake writers capture this fixture, so they must be replaced before it is destroyed.
        ExportWriters() = saved;
        ResetOpenQueue();
        ResetOpenQueueServices();
        MenuState() = {};
        ResetWindowHandles();
        ScorePageCount = 0;
        CurrentDocumentPath.clear();
        fs::remove_all(folder);
    }
    static std::string Name(const TCHAR* p) { return fs::path(std::u16string(p)).filename().string(); }
    std::u16string File(const std::string& name)
    {
        // The temporary stream is closed at the end of the statement, so the file exists before
        // its path is returned.
        std::ofstream(folder / name) << "x";
        return (folder / name).u16string();
    }

    fs::path folder;
    ExportWriterTable saved;
    std::vector<SavePanelRequest> requests;
    std::vector<OpenPanelRequest> openRequests;
    std::function<void(const std::vector<std::u16string>&)> pendingOpen;
    SavePanelAnswer answer;
    bool chooses = true;
    bool outputShown = true;
    std::vector<std::string> written;
};

TEST_F(FilePanelsTest, AScoreWithoutPagesShowsNoPanel)
{
    ScorePageCount = 0;
    FileSaveAs(SaveAsTagOutput, -1, false);
    EXPECT_TRUE(requests.empty());
}

TEST_F(FilePanelsTest, OffersOnlyFormatsThatHaveAWriter)
{
    CurrentDocumentPath = u"/music/Score.opt";
    answer.path = u"/out/Score.MID";
    FileSaveAs(SaveAsTagOutput, -1, false);
    ASSERT_EQ(requests.size(), 1u);
    const SavePanelRequest& r = requests[0];
    // The name comes from the document's path in /music, whereas the folder remembered below is
    // that of the panel's answer, /out.
    EXPECT_EQ(r.name, u"Score.opt");
    // The NIFF writer is installed from the start.
    ASSERT_EQ(r.types.size(), 3u);
    EXPECT_EQ(r.types[1].extension, u"mid");
    EXPECT_EQ(r.types[1].title, u"MIDI file (*.mid)");
    EXPECT_EQ(r.types[2].extension, u"nif");
    EXPECT_TRUE(r.showMidiOptions);
    EXPECT_EQ(written, std::vector<std::string>{"mid Score.MID"});   // capitals still go to the MIDI writer
    EXPECT_EQ(std::u16string(Global.saveDirectory), u"/out");

    // Without a MusicXML writer the export is not on offer and its menu item is disabled.
    const MenuCommand* xml = FindMenuCommand("menuFileSaveAsXML:");
    EXPECT_FALSE(ValidateMenuCommand(*xml, nullptr));
    ExportWriters().exportMusicXml = [this](const TCHAR* p) { written.push_back("xml " + Name(p)); return true; };
    EXPECT_TRUE(ValidateMenuCommand(*xml, nullptr));
    // A writer alone is not enough: the item is disabled again once the output window is hidden.
    outputShown = false;
    EXPECT_FALSE(ValidateMenuCommand(*xml, nullptr));
}

TEST_F(FilePanelsTest, ChoosingAFormatRenamesTheFile)
{
    EXPECT_EQ(NameForFileType(u"Score.opt", u"mid"), u"Score.mid");
    EXPECT_EQ(NameForFileType(u"Score.mid", u"xml"), u"Score.xml");
    EXPECT_EQ(NameForFileType(u"", u"opt"), u".opt");
    EXPECT_EQ(SaveFileDefaultName(SaveAsTagHandwriting), u".vlm");
}

// A score read from a page and never saved is proposed under its title, not as a bare ".opt"
// (a hidden file); a saved one under its file's name; one without a name only the extension.
TEST_F(FilePanelsTest, AScoreNeverSavedIsProposedUnderItsTitle)
{
    // OutputDocumentName is not touched by TearDown, so the test has to put it back itself.
    const std::u16string keptPath = CurrentDocumentPath, keptName = OutputDocumentName;
    // The second title counts as no name at all, which leaves the bare extension; in the third
    // case the path wins over the title.
    const struct {
        const char16_t* path;
        const char16_t* title;
        const char16_t* proposed;
    } cases[] = {{u"", u"piano", u"piano.opt"},
                 {u"", u"!*Use*Default*!", u".opt"},
                 {u"/scores/Etude.opt", u"piano", u"Etude.opt"}};
    for (const auto& c : cases) {
        CurrentDocumentPath = c.path;
        OutputDocumentName = c.title;
        // The label is the first five characters of the title, so a title added to the cases needs
        // at least five.
        EXPECT_EQ(SaveFileDefaultName(SaveTagOutput), c.proposed) << std::string(c.title, c.title + 5);
        EXPECT_EQ(SaveFileDefaultName(SaveAsTagOutput), c.proposed);
    }
    CurrentDocumentPath = keptPath;
    OutputDocumentName = keptName;
}

// Saving the handwriting score proposes the score's own name: the leaf of its file, with the
// extension of the handwriting score file; without an open score only the extension.
TEST_F(FilePanelsTest, TheHandwritingScoreIsProposedUnderItsName)
{
    static std::u16string path;
    ExportWriters().handwritingScorePath = [] { return path; };
    // Only the part after the last dot is exchanged: "Op. 2.vlm" keeps its inner dot, and
    // "Etude.zxh" becomes "Etude.vlm".
    const struct {
        const char16_t* path;
        const char16_t* proposed;
    } cases[] = {{u"/lib/Quiverel Score 1.vlm", u"Quiverel Score 1.vlm"},
                 {u"/lib/Op. 2.vlm", u"Op. 2.vlm"},
                 {u"/lib/Etude.zxh", u"Etude.vlm"},
                 {u"", u".vlm"}};
    for (const auto& c : cases) {
        path = c.path;
        EXPECT_EQ(SaveFileDefaultName(SaveTagHandwriting), c.proposed) << std::string(path.begin(), path.end());
        EXPECT_EQ(SaveFileDefaultName(SaveAsTagHandwriting), c.proposed);
    }
    // The panel is given it.
    path = u"/lib/quarters2.vlm";
    ExportWriters().saveProjectAs = [](const TCHAR*) { return true; };
    // The fake records the request before it answers, so a cancelled panel is enough to check the
    // name.
    chooses = false;
    FileSaveAs(SaveAsTagHandwriting, -1, false);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].name, u"quarters2.vlm");
}

TEST_F(FilePanelsTest, ACancelledPanelChangesNothing)
{
    chooses = false;
    Global.saveDirectory[0] = 0;
    // The fake hands this path over although it reports a cancel, so the checks below show that
    // the path is then ignored.
    answer.path = u"/out/Score.opt";
    FileSaveAs(SaveAsTagOutput, -1, false);
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(Global.saveDirectory[0], 0);
    // The running flag must be cleared on the cancel path as well as after a save.
    EXPECT_FALSE(SavePanelRunning);
}

TEST_F(FilePanelsTest, SaveUsesTheScoresOwnNameAndElseAsks)
{
    const MenuCommand* save = FindMenuCommand("menuFileSave:");
    answer.path = u"/out/New.opt";
    EXPECT_TRUE(RunMenuCommand(*save));
    EXPECT_EQ(requests.size(), 1u);   // no name yet: the panel
    // With a path known, the second save goes straight to the writer, and the number of requests
    // stays at 1.
    CurrentDocumentPath = u"/music/Known.opt";
    RunMenuCommand(*save);
    EXPECT_EQ(requests.size(), 1u);
    EXPECT_EQ(written, (std::vector<std::string>{"opt New.opt", "opt Known.opt"}));
}

TEST_F(FilePanelsTest, OpenPanelQueuesAtMost400AndKeepsItsFolderRules)
{
    const std::u16string page = File("page.tif");
    FileOpen(OpenKindDocuments, nullptr);
    ASSERT_TRUE(pendingOpen);
    FileOpen(OpenKindDocuments, nullptr);   // a second request while the panel is up does nothing
    EXPECT_EQ(openRequests.size(), 1u);
    EXPECT_EQ(openRequests[0].types.size(), 7u);
    // The same page is passed 450 times: repeats are counted, not merged, and 50 of them never
    // reach the loader.
    pendingOpen(std::vector<std::u16string>(450, page));
    EXPECT_EQ(ImagesOpened, 400);
    EXPECT_EQ(fs::path(std::u16string(Global.openDirectory)), folder);

    // Emptied so that a folder stored by the PDF panel would show up in the last check.
    Global.openDirectory[0] = 0;
    FileOpen(OpenKindPdf, nullptr);
    // The first panel's callback has run, so a new request is accepted again.
    ASSERT_EQ(openRequests.size(), 2u);
    EXPECT_EQ(openRequests[1].types.size(), 1u);
    OpenQueueServices().loadPdf = [](const TCHAR*, bool) { return true; };
    pendingOpen({File("doc.pdf")});
    EXPECT_EQ(Global.openDirectory[0], 0);   // PDF documents leave the folder as it was
}

} // namespace

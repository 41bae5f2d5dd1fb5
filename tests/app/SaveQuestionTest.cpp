// Saving the score where the program asks about unsaved changes (Quit, closing the output window,
// opening another score), and Save after an export: the score file on disc is what gets written.
#include "../platform/RecordingAlertBox.h"
#include "StartUpFixture.h"
#include "app/AppDocuments.h"
#include "app/FilePanels.h"
#include "app/MenuCommands.h"
#include "editor/OutputWindow.h"
#include "pages/OpenQueue.h"
#include "pages/PageStore.h"
#include "platform/WindowHandles.h"
#include "score/ScoreFile.h"
#include "score/ScorePages.h"
#include "score/ScoreServices.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string Contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::u16string Wide(const fs::path& p)
{
    const std::string s = p.string();
    return {s.begin(), s.end()};
}

class SaveQuestionTest : public StartUpFixture
{
protected:
    SaveQuestionTest() : StartUpFixture("savequestion") {}
    void SetUp() override
    {
        StartUpFixture::SetUp();
        QuietCoreServices();
        ResetPageStore();
        ResetOpenQueue();
        StartCore();
        ASSERT_FALSE(StartupFailed);
        FilePanelInterface panels;
        panels.runSave = [this](const SavePanelRequest&, SavePanelAnswer& a) {
            ++panelsRun;
            a.path = Wide(chosen);
            return true;
        };
        InstallFilePanels(panels);
        savedOutput = OutputWindow;
        OutputWindow = kFirstRealWindowHandle + 40;
        MenuState().windowVisible = [](window_handle h) { return h == OutputWindow; };

        // A score file our writer made (the seed of the reader's fuzzing, past its flag byte).
        seed = Contents(fs::path(VT_FIXTURES_DIR) / "score/fuzz/score-file/three-pages.bin");
        ASSERT_GT(seed.size(), 1u);
        score = root / "song.opt";
        other = root / "other.opt";
        chosen = root / "chosen.opt";
        for (const fs::path& p : {score, other})
            std::ofstream(p, std::ios::binary) << seed.substr(1);
    }
    void TearDown() override
    {
        OutputWindow = savedOutput;
        MenuState() = {};
        ResetFilePanels();
        ScoreModified = false;
        CurrentDocumentPath.clear();
        RunShutDownSequence();
        InstallScoreServices(ScoreServices{});
        ResetPageStore();
        ResetOpenQueue();
        StartUpFixture::TearDown();
    }
    // The score read from song.opt, changed since, with the file on disc no longer a score.
    void OpenChangedScore()
    {
        ScoreModified = false;
        std::ofstream(score, std::ios::binary) << seed.substr(1);
        ASSERT_TRUE(ReadScoreFile(Wide(score).c_str(), false, false));
        std::ofstream(score, std::ios::binary) << "stale";
        ScoreModified = true;
    }
    static bool IsScoreFile(const fs::path& p) { return Contents(p).rfind(std::string("Zizuvevo\0", 9), 0) == 0; }

    std::string seed;
    fs::path score, other, chosen;
    window_handle savedOutput = 0;
    int panelsRun = 0;
};

TEST_F(SaveQuestionTest, YesSavesTheScoreAndGoesOn)
{
    struct Case { const char* where; std::function<bool()> act; } cases[] = {
        {"quit", [] { return ApplicationShouldTerminate(); }},
        {"closing the output window", [] { return OutputWindowShouldClose(); }},
        {"opening another score", [this] { return ReadScoreFile(Wide(other).c_str(), false, false); }},
    };
    for (const Case& c : cases) {
        OpenChangedScore();
        RecordingAlertBox alerts;
        alerts.answer = AlertAnswerYes;
        EXPECT_TRUE(c.act()) << c.where;
        ASSERT_EQ(alerts.alerts.size(), 1u) << c.where;   // the question, and no failure after it
        EXPECT_TRUE(IsScoreFile(score)) << c.where;
        EXPECT_FALSE(ScoreModified) << c.where;
    }
    EXPECT_EQ(CurrentDocumentPath, Wide(other));   // the last case opened the other score
    EXPECT_EQ(panelsRun, 0);
}

TEST_F(SaveQuestionTest, YesForAScoreWithoutAFileRunsTheSavePanel)
{
    OpenChangedScore();
    CurrentDocumentPath = u"Recovered Score";   // a restored backup goes on under a plain name
    RecordingAlertBox alerts;
    alerts.answer = AlertAnswerYes;
    EXPECT_TRUE(ApplicationShouldTerminate());
    EXPECT_EQ(panelsRun, 1);
    EXPECT_TRUE(IsScoreFile(chosen));

    // A panel that writes a copy in another format leaves the score unsaved: the quit stops.
    OpenChangedScore();
    CurrentDocumentPath.clear();
    chosen = root / "copy.mid";
    ExportWriters().writeMidiFile = [](const TCHAR*) { return true; };
    EXPECT_FALSE(ApplicationShouldTerminate());
    EXPECT_TRUE(ScoreModified);
}

TEST_F(SaveQuestionTest, SaveAfterAnExportWritesTheScoreFile)
{
    OpenChangedScore();
    const fs::path xml = root / "song.xml";
    ASSERT_TRUE(ExportWriters().exportMusicXml);
    ASSERT_TRUE(ExportWriters().exportMusicXml(Wide(xml).c_str()));
    const std::string exported = Contents(xml);
    ASSERT_NE(exported.find("<score-partwise"), std::string::npos);
    EXPECT_EQ(CurrentDocumentPath, Wide(score));
    EXPECT_TRUE(ScoreModified);   // an export never marks the score saved

    const MenuCommand* save = FindMenuCommand("menuFileSave:");
    ASSERT_NE(save, nullptr);
    ASSERT_TRUE(RunMenuCommand(*save));
    EXPECT_TRUE(IsScoreFile(score));
    EXPECT_EQ(Contents(xml), exported);
    EXPECT_FALSE(ScoreModified);
    EXPECT_EQ(panelsRun, 0);
}

} // namespace

/*
 * Opens small temporary files through the document entry point and watches what the open queue
 * does with them. The queue's image loader and score backup are replaced by recorders that write
 * to namespace-level variables, so each test can compare paths and counts. Whether files wait or
 * open at once depends on the global running flag, which the fixture clears before and after each
 * test.
 */
#include "app/AppDocuments.h"
#include "pages/OpenQueue.h"
#include "platform/WindowHandles.h"
#include "score/StaveStreams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::vector<std::u16string> Opened;
// The loader gets no argument; the path of the entry being opened is read from a global while the
// call runs.
void RecordImage() { Opened.push_back(OpenEntryPath); }
int Backups = 0;
void RecordBackup(bool, bool) { ++Backups; }

class AppDocumentsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id keeps test programs running side by side out of each other's folder,
        // which is removed at the end.
        folder = fs::temp_directory_path() / ("vt-appdocs-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        ResetOpenQueue();
        OpenQueueServices() = {};
        OpenQueueServices().loadImageFilePages = RecordImage;
        OpenQueueServices().autoSaveScore = RecordBackup;
        Opened.clear();
        Backups = 0;
        ApplicationRunning = false;
    }
    void TearDown() override
    {
        ApplicationRunning = false;
        ResetOpenQueue();
        ResetOpenQueueServices();
        fs::remove_all(folder);
    }
    std::u16string File(const std::string& name)
    {
        std::ofstream(folder / name) << "x";
        return (folder / name).u16string();
    }
    fs::path folder;
};

TEST_F(AppDocumentsTest, FilesBeforeStartUpWaitAndOpenWithTheNextRequest)
{
    const std::u16string first = File("first.tif"), second = File("second.tif");
    EXPECT_EQ(OpenDocumentFiles({first}), 1);
    EXPECT_TRUE(Opened.empty());
    ApplicationRunning = true;
    // One request now drains the waiting file as well, and the older one must come first.
    OpenDocumentFiles({second});
    EXPECT_EQ(Opened, (std::vector<std::u16string>{first, second}));
    EXPECT_TRUE(OpenQueue.entries.empty());
}

TEST_F(AppDocumentsTest, FourHundredOfFourHundredAndFiftyAreQueued)
{
    const std::u16string page = File("page.jpg");
    // The same path 450 times: repeats are not merged, and the answer is the number accepted. The
    // application is not running, so the entries stay in the queue to be counted.
    EXPECT_EQ(OpenDocumentFiles(std::vector<std::u16string>(450, page)), 400);
    EXPECT_EQ(OpenQueue.entries.size(), 400u);
    EXPECT_TRUE(OpenQueue.several);
}

TEST_F(AppDocumentsTest, AScoreInCapitalsIsOpenedAndBackedUp)
{
    ApplicationRunning = true;
    OpenDocumentFiles({File("SCORE.OPT"), File("notes.txt")});
    EXPECT_EQ(Backups, 1);
    EXPECT_TRUE(OpenQueue.entries.empty());
}

TEST_F(AppDocumentsTest, QuittingWithoutAnOutputWindowNeverAsks)
{
    ResetWindowHandles();
    ScorePageCount = 3;   // a score that would otherwise be asked about
    EXPECT_TRUE(ApplicationShouldTerminate());
    ScorePageCount = 0;
}

} // namespace

/*
 * Checks the queue of files waiting to be opened: which files it admits, how many it holds, in
 * what order it opens them, and the recent score list kept beside it. The loaders are replaced by
 * callbacks that append a line to a shared log, so a test queues scratch files, opens them and
 * compares the log with the expected order. Queue, services and log are global, so the fixture
 * resets them around each test.
 */
#include "PagesTestSupport.h"
#include "pages/OpenQueue.h"
#include "platform/FileDrops.h"

#include <fstream>

namespace {

std::vector<std::string> OpenedLog;

// Takes no path argument: the entry being opened is read from the global OpenEntryPath, so the log
// shows what the queue had set at the time of the call.
void LogImage() { OpenedLog.push_back("image " + WideToUtf8(OpenEntryPath.c_str())); }
bool LogPdf(const TCHAR* path, bool)
{
    OpenedLog.push_back("pdf " + WideToUtf8(path));
    // Two rendered pages, inserted right behind the document itself.
    const std::u16string p = path;
    // Position 0 is the PDF still being opened, so its pages go to 1 and 2; swapping the numbers
    // would reverse the pages in the log.
    InsertIntoOpenQueue(1, p + u"1.pdf.tif", u".pdf");
    InsertIntoOpenQueue(2, p + u"2.pdf.tif", u".pdf");
    return true;
}
bool LogProject(const TCHAR* path) { OpenedLog.push_back("project " + WideToUtf8(path)); return true; }
int ForcedBackups = 0;
// The bool adds 0 or 1, so unforced calls leave the count alone.
void CountBackup(bool forced, bool) { ForcedBackups += forced; }

class OpenQueueTest : public ScratchLibrary {
protected:
    void SetUp() override
    {
        ScratchLibrary::SetUp();
        ResetOpenQueue();
        OpenedLog.clear();
        ForcedBackups = 0;
        // Clears every service first, so that just the four set below are present.
        OpenQueueServices() = {};
        OpenQueueServices().loadImageFilePages = LogImage;
        OpenQueueServices().loadPdf = LogPdf;
        OpenQueueServices().openProject = LogProject;
        OpenQueueServices().autoSaveScore = CountBackup;
    }
    void TearDown() override
    {
        ResetOpenQueue();
        ResetOpenQueueServices();
        ScratchLibrary::TearDown();
    }
    // Writing to a name that exists replaces its content, which lets a test change a file after it
    // was queued.
    std::u16string File(const std::string& name, const std::string& bytes = "x")
    {
        std::ofstream(scratch / name, std::ios::binary) << bytes;
        return Utf8ToWide((scratch / name).c_str());
    }
    bool Queue(const std::u16string& path)
    {
        bool queued = false;
        QueueFileToOpen(path.c_str(), &queued, nullptr);
        return queued;
    }
};

TEST_F(OpenQueueTest, AdmitsKnownKindsByExtensionOrFirstBytes)
{
    // Names without an extension are judged by their first bytes. The explicit length 4 keeps the
    // zero byte in the TIFF marks, where a plain literal would end early.
    struct Case { const char* name; std::string bytes; bool queued; } cases[] = {
        {"Score.OPT", "x", true},
        {"page.tiff", "x", true},
        {"page.Jpeg", "x", true},
        {"doc.pdf", "x", true},
        {"hand.vlm", "x", true},
        {"page.bmp", "BM", true},          // the program reads bitmaps: they are not turned away
        {"notes.txt", "x", false},
        {"project.zxh", "x", false},
        {"little", std::string("II*\0", 4), true},
        {"big", std::string("MM\0*", 4), true},
        {"photo", std::string("\xFF\xD8\xFF\xE0", 4), true},
        {"portable", "%PDF-1.4", true},
        {"unknown", "abcd", false},
        {"short", "I", false},
    };
    for (const Case& c : cases) {
        ResetOpenQueue();
        EXPECT_EQ(Queue(File(c.name, c.bytes)), c.queued) << c.name;
    }
    EXPECT_FALSE(Queue(Utf8ToWide((scratch / "missing").c_str())));
}

TEST_F(OpenQueueTest, HoldsFourHundredFilesAndSaysWhenFull)
{
    const std::u16string path = File("p.tif");
    bool queued = false, full = false;
    // The 399 entries leave one place: the 400th is still queued but reports full, and the 401st
    // is refused. The same path is used throughout, so duplicates count separately.
    for (int i = 0; i < 399; ++i) {
        QueueFileToOpen(path.c_str(), &queued, &full);
        ASSERT_TRUE(queued);
        ASSERT_FALSE(full);
    }
    QueueFileToOpen(path.c_str(), &queued, &full);
    EXPECT_TRUE(queued);
    EXPECT_TRUE(full);
    QueueFileToOpen(path.c_str(), &queued, &full);
    EXPECT_FALSE(queued);
    EXPECT_EQ(OpenQueue.entries.size(), 400u);
}

TEST_F(OpenQueueTest, OpensInPathOrderWithRenderedPagesRightBehindTheirDocument)
{
    const std::u16string b = File("B.tif"), a = File("a.pdf"), c = File("C.vlm");
    // Queued as C, B, a but opened as a, B, C: the order ignores case, since by character code "B"
    // would precede "a".
    Queue(c);
    Queue(b);
    Queue(a);
    OpenPendingFiles();
    const std::string pdf = WideToUtf8(a.c_str());
    EXPECT_EQ(OpenedLog, (std::vector<std::string>{"pdf " + pdf, "image " + pdf + "1.pdf.tif",
                                                    "image " + pdf + "2.pdf.tif", "image " + WideToUtf8(b.c_str()),
                                                    "project " + WideToUtf8(c.c_str())}));
    EXPECT_TRUE(OpenQueue.entries.empty());
    EXPECT_FALSE(OpenQueue.opening);
    EXPECT_EQ(ForcedBackups, 1);   // a backup right after the project was read
}

TEST_F(OpenQueueTest, AFileWhoseKindChangedOnDiscIsDroppedUnopened)
{
    const std::u16string path = File("plain", std::string("II*\0", 4));
    Queue(path);
    // The file was admitted for its TIFF mark; with plain text in its place, opening has to check
    // the kind again.
    File("plain", "text");
    OpenPendingFiles();
    EXPECT_TRUE(OpenedLog.empty());
    EXPECT_TRUE(OpenQueue.entries.empty());
}

TEST_F(OpenQueueTest, ADropOf401FilesOpensTheFirst400)
{
    InstallOpenQueue();
    FileDragInfo drag;
    const std::u16string path = File("p.jpg");
    drag.fileNames.assign(401, path);
    OpenDroppedFiles(drag);
    EXPECT_EQ(OpenedLog.size(), 400u);
    EXPECT_TRUE(OpenQueue.several);
    ResetOpenQueueHooks();
}

TEST_F(OpenQueueTest, RecentScoresKeepTheNewestFiveWithoutDuplicates)
{
    // b.OPT matches B.opt without regard to case, so it replaces that entry and moves to the
    // front, leaving three.
    for (const char16_t* p : {u"/s/A.opt", u"/s/B.opt", u"/s/C.opt", u"/s/b.OPT"})
        RememberRecentScore(p);
    ASSERT_EQ(RecentScoreList.count, 3);
    EXPECT_EQ(RecentScoreList.paths[0], u"/s/b.OPT");
    EXPECT_EQ(RecentScoreList.paths[1], u"/s/C.opt");
    EXPECT_EQ(RecentScoreList.paths[2], u"/s/A.opt");
    for (const char16_t* p : {u"/1.opt", u"/2.opt", u"/3.opt", u"/4.opt", u"/5.opt", u"/6.opt"})
        RememberRecentScore(p);
    ASSERT_EQ(RecentScoreList.count, 5);
    EXPECT_EQ(RecentScoreList.paths[0], u"/6.opt");
    EXPECT_EQ(RecentScoreList.paths[4], u"/2.opt");
    TCHAR text[1027];
    RecentScoreMenuText(0, text);
    EXPECT_EQ(std::u16string(text), u"1 6.opt");
    // Index 5 lies past the last of the five entries and yields an empty text.
    RecentScoreMenuText(5, text);
    EXPECT_EQ(std::u16string(text), u"");
}

} // namespace

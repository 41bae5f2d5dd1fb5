/*
 * Checks which drags are accepted and how a drop is fed into the open queue. The queue is replaced
 * by hooks that work on TheQueue and count offers and openings, and the alert box by one that
 * counts requests to come to the front. SetUp renews TheQueue, so a test starts from zero. The
 * drags with file names come from Files, which numbers the paths from 0.
 */
#include "platform/AlertBox.h"
#include "platform/FileDrops.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A stand-in open queue that takes image files and holds at most 400.
struct Queue {
    std::vector<std::u16string> files;
    int offered = 0, openings = 0;
    bool several = false;
};
// At file scope because the hooks capture nothing and have to reach it.
Queue TheQueue;

OpenQueueHooks StandInQueue()
{
    OpenQueueHooks h;
    // Reports the queue as full together with the 400th file, not first with a refused 401st, so
    // the caller can stop without a wasted offer.
    h.queueFileToOpen = [](const TCHAR* path, bool* queued, bool* full) {
        ++TheQueue.offered;
        // The length is tested first, since p.size() - 4 would wrap for a shorter path.
        std::u16string p = path;
        *queued = p.size() > 4 && p.substr(p.size() - 4) == u".tif" && TheQueue.files.size() < 400;
        if (*queued)
            TheQueue.files.push_back(p);
        *full = TheQueue.files.size() >= 400;
    };
    h.queuedCount = [] { return int32_t(TheQueue.files.size()); };
    h.setOpeningSeveral = [](bool several) { TheQueue.several = several; };
    h.openPendingFiles = [] { ++TheQueue.openings; };
    return h;
}

class FrontRecorder : public AlertBoxImplementation {
public:
    int RunAlertBox(const TCHAR*, const TCHAR*, int, const TCHAR*, const TCHAR*) override { return AlertAnswerOK; }
    void BringApplicationToFront() override { ++fronts; }
    int fronts = 0;
};

class FileDrops : public ::testing::Test {
protected:
    void SetUp() override
    {
        TheQueue = Queue();
        InstallOpenQueueHooks(StandInQueue());
        previous = InstallAlertBox(&front);
    }
    void TearDown() override
    {
        ResetOpenQueueHooks();
        // The fixture owns front, so the previous box must be back before the fixture goes away.
        InstallAlertBox(previous);
    }
    static FileDragInfo Files(int count, const char16_t* extension = u".tif")
    {
        FileDragInfo drag;
        drag.sourceAllowsCopy = drag.offersUrls = true;
        for (int i = 0; i < count; ++i) {
            std::u16string name = u"/scans/page";
            // Decimal digits have the same codes in UTF-16, so they can be widened one by one.
            for (char c : std::to_string(i))
                name += char16_t(c);
            drag.fileNames.push_back(name + extension);
        }
        return drag;
    }
    FrontRecorder front;
    AlertBoxImplementation* previous = nullptr;
};

TEST_F(FileDrops, DragIsAcceptedForCopyingFilesOrAddresses)
{
    FileDragInfo files = Files(2);
    EXPECT_EQ(AcceptFileDrag(files), DragOperationCopy);
    // Carries an address but no file names; offersUrls is enough for acceptance.
    FileDragInfo web;
    web.sourceAllowsCopy = web.offersUrls = true;
    EXPECT_EQ(AcceptFileDrag(web), DragOperationCopy);
    FileDragInfo moveOnly = files;
    moveOnly.sourceAllowsCopy = false;
    EXPECT_EQ(AcceptFileDrag(moveOnly), DragOperationNone);
    FileDragInfo text;
    text.sourceAllowsCopy = true;
    EXPECT_EQ(AcceptFileDrag(text), DragOperationNone);
}

TEST_F(FileDrops, ADropOf450FilesQueues400AndOpensThem)
{
    EXPECT_TRUE(OpenDroppedFiles(Files(450)));
    EXPECT_EQ(TheQueue.files.size(), 400u);
    EXPECT_EQ(TheQueue.offered, 400);  // the rest are not even offered
    EXPECT_EQ(TheQueue.files.front(), u"/scans/page0.tif");
    EXPECT_EQ(TheQueue.files.back(), u"/scans/page399.tif");
    EXPECT_TRUE(TheQueue.several);
    EXPECT_EQ(TheQueue.openings, 1);
    EXPECT_EQ(front.fronts, 1);
}

TEST_F(FileDrops, OneFileOpensAlone)
{
    EXPECT_TRUE(OpenDroppedFiles(Files(1)));
    EXPECT_FALSE(TheQueue.several);
    EXPECT_EQ(TheQueue.openings, 1);
}

TEST_F(FileDrops, AnAddressOrUnknownFilesOpenNothing)
{
    FileDragInfo web;
    web.sourceAllowsCopy = web.offersUrls = true;
    EXPECT_TRUE(OpenDroppedFiles(web));
    // Three offers are refused, so no opening starts, yet the drop still returns true. The address
    // before it had no file names and adds nothing to the count of 3.
    EXPECT_TRUE(OpenDroppedFiles(Files(3, u".txt")));
    EXPECT_EQ(TheQueue.offered, 3);
    EXPECT_EQ(TheQueue.openings, 0);
    EXPECT_EQ(front.fronts, 2);  // brought to the front all the same
}

} // namespace

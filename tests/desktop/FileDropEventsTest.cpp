/*
 * Hands hand-built Qt drag and drop events to the file drop functions and checks what they report,
 * accept and queue. The hooks installed before each test take the place of the open queue and
 * write the paths to a list, so a drop can be checked without opening a file.
 */
#include "DesktopTestSupport.h"
#include "desktop/FileDropEvents.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <string>
#include <vector>

namespace {

// At namespace scope so that the hooks, lambdas without captures, can reach it.
std::vector<std::u16string> Queued;

class FileDropEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApplication();  // Qt's drag events need the application object
        Queued.clear();
        OpenQueueHooks h;
        // Reports every path as queued and the queue as never full, so a drop is not cut short.
        h.queueFileToOpen = [](const TCHAR* path, bool* queued, bool* full) {
            Queued.push_back(path);
            *queued = true;
            *full = false;
        };
        h.queuedCount = [] { return int32_t(Queued.size()); };
        InstallOpenQueueHooks(h);
    }
    void TearDown() override { ResetOpenQueueHooks(); }
};

TEST_F(FileDropEvents, LocalFilesAndAddressesAreSeen)
{
    QMimeData data;
    // Both addresses count as offered URLs, but only the local one yields a file name, with its
    // non-ASCII letter intact.
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/scans/Ü page.tif")), QUrl(QStringLiteral("https://example.org/a"))});
    FileDragInfo info = FileDragInfoFrom(&data, Qt::CopyAction | Qt::MoveAction);
    EXPECT_TRUE(info.sourceAllowsCopy);
    EXPECT_TRUE(info.offersUrls);
    ASSERT_EQ(info.fileNames.size(), 1u);
    EXPECT_EQ(info.fileNames[0], u"/scans/Ü page.tif");

    // Text that merely looks like a path is not taken for a file.
    QMimeData text;
    text.setText(QStringLiteral("/scans/page.tif"));
    FileDragInfo plain = FileDragInfoFrom(&text, Qt::CopyAction);
    EXPECT_FALSE(plain.offersUrls);
    EXPECT_TRUE(plain.fileNames.empty());
    EXPECT_FALSE(FileDragInfoFrom(&data, Qt::MoveAction).sourceAllowsCopy);
}

TEST_F(FileDropEvents, EnterAcceptsACopyAndRefusesAMove)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/scans/page.tif"))});
    // The source permits both actions, so the handler has to settle on copying itself.
    QDragEnterEvent copy(QPoint(1, 1), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    AcceptFileDragEvent(&copy);
    EXPECT_TRUE(copy.isAccepted());
    EXPECT_EQ(copy.dropAction(), Qt::CopyAction);
    // The same file is refused when the source permits only a move.
    QDragEnterEvent move(QPoint(1, 1), Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    AcceptFileDragEvent(&move);
    EXPECT_FALSE(move.isAccepted());
}

TEST_F(FileDropEvents, DropQueuesTheFiles)
{
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/a.tif")), QUrl::fromLocalFile(QStringLiteral("/b.pdf"))});
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(OpenDroppedFilesEvent(&drop));
    // One drop queues all its files, in the order of the URLs.
    EXPECT_EQ(Queued, (std::vector<std::u16string>{u"/a.tif", u"/b.pdf"}));
}

} // namespace

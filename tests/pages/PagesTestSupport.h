// A scratch score library for the page store's tests, with a recording alert box.
#pragma once

#include "../platform/RecordingAlertBox.h"
#include "../platform/SaveTestSupport.h"
#include "../platform/ServicesTestSupport.h"
#include "pages/PageStore.h"
#include "pages/StandIns.h"
#include "platform/FileLayer.h"
#include "platform/Folders.h"
#include "platform/MemoryBlocks.h"
#include "platform/Sprite.h"
#include "score/PageData.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs another program's part in a child process, which starts from this one's page store (as a
// program that read the same index) and keeps its changes to itself; true when it ended well.
template <class Part>
bool InOtherProgram(Part part)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(part() ? 0 : 1);
    int status = 0;
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A 1-bit page of 64 x 16 pixels at 300 dpi with a few set bytes (row 1: 0x81 at byte 1; row 12:
// 0x3C at byte 4), stored as a new page. It stays the working image; the caller frees it.
inline SpriteArea* StoreSmallTestPage()
{
    SpriteArea* image = nullptr;
    EXPECT_TRUE(Block_Alloc(image, 4096));
    image->areaSize = 4096;
    EXPECT_FALSE(Sprite_Create(image, "page", 64, 16, 18));
    SpriteImage(image)[9] = 0x81;
    SpriteImage(image)[100] = 0x3C;
    CurrentPageImage = image;
    OutputPageData.resolution = 300;
    EXPECT_TRUE(AddScannedPage(true, false));
    return image;
}

class ScratchLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        setenv("XDG_DATA_HOME", scratch.path().c_str(), 1);
        SetUpFolders();
        TCHAR library[kFilePathUnits];
        GetLibraryPath(library, u"");
        libraryPath = WideToUtf8(library);
        std::filesystem::create_directories(libraryPath);
        ResetPageStore();
        PageStoreHooks = PageStoreServices{};
    }
    void TearDown() override
    {
        ResetPageStore();
        PageStoreHooks = PageStoreServices{};
        unsetenv("XDG_DATA_HOME");
    }
    std::string InLibrary(const std::string& name) const
    {
        std::string base = libraryPath;
        if (!base.empty() && base.back() != '/')
            base += '/';
        return base + name;
    }

    ScratchFolder scratch;
    std::string libraryPath;
    RecordingAlertBox alerts;
};

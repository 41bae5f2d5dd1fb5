#include "StartUpFixture.h"
#include "platform/MemoryBlocks.h"
#include "app/Settings.h"
#include "app/SettingsStore.h"
#include "app/StartCore.h"
#include "app/SubsystemHookup.h"
#include "reading/task/StaveGroupPass.h"
#include "platform/Folders.h"
#include "platform/Messages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

class StartCoreTest : public StartUpFixture
{
protected:
    StartCoreTest() : StartUpFixture("startcore") {}
    void SetUp() override
    {
        StartUpFixture::SetUp();
        StartCoreServices& s = CoreServices();
        s.ask = [this](const char* key) { asked.push_back(key); return answer; };
        s.report = [this](const char* key) { reported.push_back(key); };
        s.endProcess = [this](int) { ended = true; };
        s.freeDiskSpace = [this] { return freeSpace; };
        StartCoreTrace = &trace;
    }
    void TearDown() override
    {
        StartCoreTrace = nullptr;
        StartUpFixture::TearDown();
    }
    fs::path library() { return root / "data" / "Tolvereth" / "ZozerEruro_v5"; }
    bool ran(const char* step) { return std::find(trace.begin(), trace.end(), step) != trace.end(); }

    std::vector<std::string> trace, asked, reported;
    int answer = 2;
    int64_t freeSpace = 0x40000000;
    bool ended = false;
};

TEST_F(StartCoreTest, RunsItsStepsInOrder)
{
    StartCore();
    std::vector<std::string> expected = {"InstallSubsystemHooks", "RegisterFunctionBarDefault", "FlushEvents", "SetUpFolders",
        "ReadGeneralSettings", "InitScoreFontSet", "ReadGlobalSettings", "ResetWindowHandles",
        "AllocateWorkBlocks", "LoadTextDefinitions", "CheckFreeSpace", "ResetTempFolders",
        "InstallLoopTimer", "StartHandwritingSession", "SortPageEntries"};
    EXPECT_EQ(trace, expected);
    EXPECT_FALSE(StartupFailed);
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(fs::is_directory(library()));
    RunShutDownSequence();
}

TEST_F(StartCoreTest, FreeSpaceLimits)
{
    struct Case { int64_t space; const char* message; bool ends; } cases[] = {
        {0x400000, nullptr, false},
        {0x3FFFFF, "ER_discspcr", false},
        {0x100000, "ER_discspcr", false},
        {0xFFFFF, "ER_discspqu", true},
        {-1, "ER_discspunknown", false},   // not measurable is reported, not taken as plenty
    };
    for (const Case& c : cases) {
        reported.clear();
        trace.clear();
        ended = false;
        freeSpace = c.space;
        StartCore();
        EXPECT_EQ(ended, c.ends) << c.space;
        if (c.message)
            EXPECT_EQ(reported, std::vector<std::string>{c.message}) << c.space;
        else
            EXPECT_TRUE(reported.empty()) << c.space;
        EXPECT_EQ(ran("SortPageEntries"), !c.ends) << c.space;
    }
}

TEST_F(StartCoreTest, DeclinedBackupDeletesOnlyTheBackupScore)
{
    SetUpFolders();
    SetUpZozerEruroFolder(false);
    std::ofstream(library() / "BackupScore.zxh") << "x";
    StartCore();
    EXPECT_EQ(asked, std::vector<std::string>{"MGS_shutdwn"});
    EXPECT_TRUE(fs::exists(library() / "BackupScore.zxh"));
    EXPECT_FALSE(ran("RestoreBackupScore"));

    std::ofstream(library() / "_BackupFile_") << "x";
    asked.clear();
    StartCore();
    EXPECT_FALSE(fs::exists(library() / "_BackupFile_"));

    std::ofstream(library() / "_BackupFile_") << "x";
    answer = 1;
    trace.clear();
    StartCore();
    EXPECT_TRUE(fs::exists(library() / "_BackupFile_"));
    EXPECT_TRUE(ran("RestoreBackupScore"));
}

TEST_F(StartCoreTest, FailedStepsSetTheFlagAndStartUpGoesOn)
{
    CoreServices().loadTextDefinitions = [] { return false; };
    CoreServices().allocateBlock = [](void*&, int32_t) { return false; };
    StartCore();
    EXPECT_TRUE(StartupFailed);
    EXPECT_EQ(std::count(reported.begin(), reported.end(), "ER_memload"), kWorkBlockCount);
    EXPECT_TRUE(ran("SortPageEntries"));
}

// Every stave-group step is installed by the start-up; one left empty (here taken out while the
// texts load, after the hooks are in) is said with its message and fails the start-up.
TEST_F(StartCoreTest, AStaveGroupStepLeftEmptyFailsTheStartUp)
{
    StartCore();
    EXPECT_EQ(ReadingStepLeftEmpty(), nullptr);
    EXPECT_FALSE(StartupFailed);
    reported.clear();
    CoreServices().loadTextDefinitions = [] { return InstallStaveGroupStep("FindSlursTiesHairpins", nullptr); };
    StartCore();
    EXPECT_TRUE(StartupFailed);
    EXPECT_EQ(reported, std::vector<std::string>{"ER_readingsteps"});
    EXPECT_STREQ(ReadingStepLeftEmpty(), "FindSlursTiesHairpins");
    EXPECT_TRUE(ran("SortPageEntries"));
}

TEST_F(StartCoreTest, WorkBlocksAreFreedAtShutDownAndNotTakenTwice)
{
    // Every block taken is given back: a second start frees the first start's blocks, and the
    // core's shut-down frees the last ones (the leak checker finds nothing left).
    int taken = 0, freed = 0;
    CoreServices().allocateBlock = [&taken](void*& block, int32_t size) {
        ++taken;
        return Block_Alloc(block, size);
    };
    StartCore();
    for (void* block : WorkBlocks)
        freed += block != nullptr;
    StartCore();
    ShutDownCore();
    for (void* block : WorkBlocks)
        EXPECT_EQ(block, nullptr);
    EXPECT_EQ(taken, 2 * kWorkBlockCount);
    EXPECT_EQ(freed, kWorkBlockCount);   // the first start's, which the second start gave back
}

TEST_F(StartCoreTest, TheRegionTexturesAreFreedInsideTheCoresShutDown)
{
    StartCore();
    trace.clear();
    int freed = 0;
    ShutDownCoreHooks().freeRegionTextures = [&freed] { ++freed; };
    RunShutDownSequence();
    ShutDownCoreHooks() = ShutDownCoreSteps{};
    EXPECT_EQ(freed, 1);
    const auto at = [this](const char* step) { return std::find(trace.begin(), trace.end(), step) - trace.begin(); };
    EXPECT_LT(at("ShutDownCore"), at("FreeRegionTextures"));
    EXPECT_LT(at("FreeRegionTextures"), at("WriteGlobalSettings"));
}

TEST_F(StartCoreTest, CleanShutDownRemovesTheCrashMarkerAndKeepsSettings)
{
    StartCore();
    EXPECT_TRUE(fs::exists(library() / "crash_check.log"));
    Global.showBadTiming = false;
    RunShutDownSequence();
    EXPECT_EQ(CurrentSettingsBackend().readText(u"Show bad timing.").value_or(u""), u"False");
    EXPECT_FALSE(fs::exists(library() / "crash_check.log"));
}

} // namespace
